#include "sync/progress_panel.h"

#include <algorithm>

#include "base/clock.h"

namespace dorvex {

namespace {
constexpr int64_t kMegabyte = 1024 * 1024;
constexpr int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
}  // namespace

std::string FormatMegabytes(int64_t bytes, std::string_view decimal_separator) {
  // Integer arithmetic keeps the rounding of halves exact.
  const bool negative = bytes < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(bytes) : bytes;
  const uint64_t tenths = (magnitude * 10 + kMegabyte / 2) / kMegabyte;
  std::string r = negative && tenths ? "-" : "";
  r += std::to_string(tenths / 10);
  if (tenths % 10) {
    r += decimal_separator;
    r += static_cast<char>('0' + tenths % 10);
  }
  return r;
}

void PanelLabel::SetCaption(std::string caption) {
  if (caption == caption_)
    return;
  caption_ = std::move(caption);
  owner_.Changed(this);
}

void PanelProgressBar::SetPosition(int position) {
  position = std::clamp(position, Min(), Max());
  if (position == position_)
    return;
  position_ = position;
  owner_.Changed();
}

TFrm_Reinstalace::TFrm_Reinstalace(Clock& clock,
                                   std::unique_ptr<ProgressPanelView> view,
                                   std::string decimal_separator)
    : clock_(clock), view_(std::move(view)), decimal_(std::move(decimal_separator)) {
  FormCreate();
}

void TFrm_Reinstalace::FormCreate() {
  SetVelikostZaSekundu(0);
  FZapnuto = false;
}

void TFrm_Reinstalace::SetVelikost(int32_t value) {
  Fvelikost = value;
  L_Velikost.SetCaption(Megabytes(value) + " MB");
  Repaint();
}

void TFrm_Reinstalace::SetVelikostZaSekundu(int32_t value) {
  FVelikostZaSekundu = value;
  ZapisRychlost();
}

void TFrm_Reinstalace::SetSoubor(const std::string& value) {
  FSoubor = value;
  L_Soubor.SetCaption(value);
}

void TFrm_Reinstalace::Setverze(const std::string& value) {
  Fverze = value;
  L_Verze.SetCaption(value);
}

void TFrm_Reinstalace::Zapni() {
  // Before the clock starts: the drawing is no part of the transfer.
  DrawModule();
  StartMeasurementAt(clock_.NowMs());
}

void TFrm_Reinstalace::StartMeasurementAt(int64_t ms) {
  FStart = ms;
  FZapnuto = true;
}

void TFrm_Reinstalace::vypni() {
  StopMeasurementAt(clock_.NowMs());
}

void TFrm_Reinstalace::StopMeasurementAt(int64_t ms) {
  FZapnuto = false;
  FStop = ms;
  if (FStart >= FStop)
    return;
  const int s = PocetSekund(FStop - FStart);
  // Under one second counts as one second.
  SetVelikostZaSekundu(s > 0 ? Fvelikost / s : Fvelikost);
}

int TFrm_Reinstalace::PocetSekund(int64_t span_ms) {
  const int64_t time_of_day = (span_ms < 0 ? -span_ms : span_ms) % kMsPerDay;
  return static_cast<int>(time_of_day / 1000);
}

void TFrm_Reinstalace::ZapisRychlost() {
  std::string suffix;
  if (FZapnuto) {
    const int32_t n = FVelikostZaSekundu > 0 ? Fvelikost / FVelikostZaSekundu : 99;
    suffix = "Staženo za " + std::to_string(n) + " s";
  }
  L_Rychlost.SetCaption(Megabytes(FVelikostZaSekundu) + " MB/s" + suffix);
  Repaint();
}

void TFrm_Reinstalace::Show() {
  if (view_)
    view_->Show(*this);
  painted_ = false;
  Repaint();
}

void TFrm_Reinstalace::Repaint() {
  if (!view_)
    return;
  if (batch_ > 0 && repaint_ms_ > 0) {
    batch_pending_ = true;
    return;
  }
  const int64_t now = clock_.NowMs();
  // A clock that went back does not hold the drawing off.
  if (repaint_ms_ > 0 && painted_ && now >= painted_ms_ && now - painted_ms_ < repaint_ms_) {
    view_->Update(*this);
    pending_ = true;
    return;
  }
  view_->Repaint(*this);
  Drawn(now);
}

void TFrm_Reinstalace::Flush() {
  if (!view_ || !pending_)
    return;
  view_->Repaint(*this);
  Drawn(clock_.NowMs());
}

void TFrm_Reinstalace::DrawModule() {
  if (!view_ || !module_pending_)
    return;
  view_->RepaintChanged(*this);
  Drawn(clock_.NowMs());
}

void TFrm_Reinstalace::Drawn(int64_t now) {
  painted_ = true;
  painted_ms_ = now;
  pending_ = false;
  module_pending_ = false;
}

void TFrm_Reinstalace::Changed(const PanelLabel* label) {
  if (label == &L_Soubor || label == &L_Verze || label == &L_Velikost)
    module_pending_ = true;
  if (batch_ > 0 && repaint_ms_ > 0) {
    batch_pending_ = true;
    return;
  }
  if (view_)
    view_->Update(*this);
}

}  // namespace dorvex
