// Win32 only. The font cache.
#include "base/font_cache_win.h"

#include <tuple>

namespace dorvex::win {

bool FontDesc::operator<(const FontDesc& o) const {
  return std::tie(face, height, bold, charset, italic, underline) <
         std::tie(o.face, o.height, o.bold, o.charset, o.italic, o.underline);
}

HFONT FontCache::Get(const FontDesc& desc, UINT dpi) {
  const auto key = std::make_pair(desc, dpi);
  if (auto it = fonts_.find(key); it != fonts_.end())
    return it->second.Get();
  ScopedFont font(CreateFontW(-MulDiv(desc.height, static_cast<int>(dpi), 96), 0, 0, 0,
                              desc.bold ? FW_BOLD : FW_NORMAL, desc.italic ? TRUE : FALSE,
                              desc.underline ? TRUE : FALSE, FALSE, desc.charset,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_SWISS, desc.face.c_str()));
  HFONT handle = font.Get();
  if (!handle)
    return nullptr;
  described_[handle] = key;
  fonts_.emplace(key, std::move(font));
  return handle;
}

bool FontCache::Find(HFONT font, FontDesc& desc, UINT& dpi) const {
  auto it = described_.find(font);
  if (it == described_.end())
    return false;
  desc = it->second.first;
  dpi = it->second.second;
  return true;
}

FontCache& Fonts() {
  static FontCache cache;
  return cache;
}

void RefontForDpi(HWND window, UINT dpi, bool redraw) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  FontDesc desc;
  UINT made_for = 0;
  if (!font || !Fonts().Find(font, desc, made_for) || made_for == dpi)
    return;
  if (HFONT scaled = Fonts().Get(desc, dpi))
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(scaled), redraw ? TRUE : FALSE);
}

}  // namespace dorvex::win
