// Win32 only. The program's fonts: one HFONT per description and DPI,
// made on first use and kept until the program ends. Windows take their
// fonts from here and never own one, so a font can be handed to any number
// of controls, and a window moved to a screen of another DPI finds the
// same face and size again at the new DPI (`FontCache::Find` tells which
// description a font was made for).
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "base/scoped_handle_win.h"

namespace dorvex::win {

// A font by face and character height in design pixels (the height a form
// designer states, at 96 DPI; negative lfHeight).
struct FontDesc {
  std::wstring face = L"Tahoma";
  int height = 11;
  bool bold = false;
  BYTE charset = DEFAULT_CHARSET;
  bool italic = false;
  bool underline = false;
  bool operator<(const FontDesc& o) const;
};

class FontCache {
 public:
  FontCache() = default;
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The font of `desc` at `dpi`; nullptr only when the system cannot make
  // it.
  HFONT Get(const FontDesc& desc, UINT dpi);
  // The description and DPI `font` was made for; false for a font that
  // did not come from this cache.
  bool Find(HFONT font, FontDesc& desc, UINT& dpi) const;

 private:
  std::map<std::pair<FontDesc, UINT>, ScopedFont> fonts_;
  std::map<HFONT, std::pair<FontDesc, UINT>> described_;
};

// The process-wide cache (interface thread only).
FontCache& Fonts();

// The font a window shows its text in moved to `dpi`, when it is a font of
// the cache; a font from elsewhere is left alone. `redraw` as WM_SETFONT.
void RefontForDpi(HWND window, UINT dpi, bool redraw = false);

}  // namespace dorvex::win
