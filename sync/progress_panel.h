// The progress panel shown in the host during an update pass: what is being
// done, the current module, its size, the transfer speed and a bar over the
// module table. It also measures each transfer. The model holds the texts;
// a thin view per platform draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dorvex {

class Clock;
class Host;
class TFrm_Reinstalace;

// Outer size the host is given while the panel is shown.
inline constexpr int kPanelWidth = 617;
inline constexpr int kPanelHeight = 104;

// Window class of the Win32 view and the control IDs of its child windows
// (tests look them up).
inline constexpr wchar_t kPanelWindowClass[] = L"DorvexProgressPanel";
enum PanelControlId : int {
  kIdL_Sablona = 101,
  kIdL_Soubor,
  kIdL_Verze,
  kIdLabel1,
  kIdL_Velikost,
  kIdLabel2,
  kIdL_Rychlost,
  kIdPrgC,
};

class ProgressPanelView {
 public:
  virtual ~ProgressPanelView() = default;
  // Embeds the panel in the host and shows it.
  virtual void Show(const TFrm_Reinstalace& panel) = 0;
  // Takes over the current texts; they are drawn with the next paint.
  virtual void Update(const TFrm_Reinstalace& panel) = 0;
  // Takes over the current texts and draws them at once: the caller holds
  // the UI thread and will not pump messages for a while.
  virtual void Repaint(const TFrm_Reinstalace& panel) = 0;
  // The same, drawing only what changed since the last drawing where the
  // view can tell.
  virtual void RepaintChanged(const TFrm_Reinstalace& panel) { Repaint(panel); }
};

// The Win32 view (a child of host.NativeHandle()) or the terminal view.
std::unique_ptr<ProgressPanelView> CreateProgressPanelView(Host& host);

// The workstation's decimal separator: the user locale's on Windows, the C
// library locale's elsewhere.
std::string WorkstationDecimalSeparator();

// "0.#": at least one integer digit, at most one decimal digit (rounded
// half away from zero), no decimal digit when it would be zero.
std::string FormatMegabytes(int64_t bytes, std::string_view decimal_separator);

// A label of the panel: its caption, and the panel to tell when it changes.
class PanelLabel {
 public:
  PanelLabel(TFrm_Reinstalace& owner, std::string caption)
      : owner_(owner), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

 private:
  TFrm_Reinstalace& owner_;
  std::string caption_;
};

class PanelProgressBar {
 public:
  explicit PanelProgressBar(TFrm_Reinstalace& owner) : owner_(owner) {}
  int Min() const { return 0; }
  int Max() const { return 100; }
  int Position() const { return position_; }
  // Clamped to 0..100.
  void SetPosition(int position);

 private:
  TFrm_Reinstalace& owner_;
  int position_ = 0;
};

class TFrm_Reinstalace {
 public:
  // `view` may be null (no drawing); `decimal_separator` defaults to the
  // workstation's.
  TFrm_Reinstalace(Clock& clock,
                   std::unique_ptr<ProgressPanelView> view,
                   std::string decimal_separator = WorkstationDecimalSeparator());
  TFrm_Reinstalace(const TFrm_Reinstalace&) = delete;
  TFrm_Reinstalace& operator=(const TFrm_Reinstalace&) = delete;

  static constexpr const char* kCaption = "TAVO - reinstalace";

  PanelLabel L_Sablona{*this, ""};
  PanelLabel L_Soubor{*this, ""};
  PanelLabel L_Verze{*this, ""};
  PanelLabel Label1{*this, "Stahuji soubor"};
  PanelLabel L_Velikost{*this, "0 MB"};
  PanelLabel Label2{*this, "Rychlost"};
  PanelLabel L_Rychlost{*this, "0 MB/s"};
  PanelProgressBar PrgC{*this};

  int32_t Velikost() const { return Fvelikost; }
  void SetVelikost(int32_t value);
  int32_t VelikostZaSekundu() const { return FVelikostZaSekundu; }
  void SetVelikostZaSekundu(int32_t value);
  const std::string& Soubor() const { return FSoubor; }
  void SetSoubor(const std::string& value);
  const std::string& verze() const { return Fverze; }
  void Setverze(const std::string& value);
  bool Zapnuto() const { return FZapnuto; }

  // Starts and ends the measurement of one transfer. Zapni first draws the
  // module about to be fetched (DrawModule).
  void Zapni();
  void vypni();
  // The same at times the transfer's own thread took from clock(): the
  // interface thread hears of a transfer after it started, or ended.
  void StartMeasurementAt(int64_t ms);
  void StopMeasurementAt(int64_t ms);
  Clock& clock() const { return clock_; }

  // While a Batch lives, changes are only collected; when it goes, what
  // changed is drawn once (as Repaint draws). With no repaint interval
  // every change is drawn as it comes, as without a batch.
  class Batch {
   public:
    explicit Batch(TFrm_Reinstalace& panel) : panel_(panel) { ++panel_.batch_; }
    ~Batch() {
      if (--panel_.batch_ == 0 && panel_.batch_pending_) {
        panel_.batch_pending_ = false;
        panel_.Repaint();
      }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    TFrm_Reinstalace& panel_;
  };
  // Whole seconds of the time-of-day part of a span given in milliseconds:
  // whole days and the milliseconds do not count.
  static int PocetSekund(int64_t span_ms);
  void ZapisRychlost();
  void FormCreate();

  // Shows the panel through the view; repaints it at once.
  void Show();
  // Draws the current texts at once, unless the last drawing is younger
  // than the repaint interval: then the view only takes the texts over (a
  // window paints them with its next paint) and Flush draws them later.
  void Repaint();
  // Draws what a throttled repaint left undrawn.
  void Flush();
  // Draws at once, whatever the repaint interval, when the current module's
  // name, compile date or size changed since the last drawing: a transfer
  // holds the interface thread, and its first speed update comes a wait
  // slice later.
  void DrawModule();
  // At most one drawing in `ms` milliseconds; 0 (the default) draws at
  // every repaint. A pass of thousands of small modules would otherwise
  // spend more on drawing than on the modules.
  void SetRepaintInterval(int ms) { repaint_ms_ = ms; }
  // Called by the labels (`label`) and the bar (nullptr) when they change.
  void Changed(const PanelLabel* label = nullptr);

 private:
  std::string Megabytes(int64_t bytes) const { return FormatMegabytes(bytes, decimal_); }
  // The view has drawn everything at `now`.
  void Drawn(int64_t now);

  Clock& clock_;
  std::unique_ptr<ProgressPanelView> view_;
  std::string decimal_;

  int64_t FStart = 0;  // NowMs of the clock
  int64_t FStop = 0;
  std::string Fverze;
  std::string FSoubor;
  int32_t Fvelikost = 0;
  int32_t FVelikostZaSekundu = 0;
  bool FZapnuto = false;
  int repaint_ms_ = 0;
  bool painted_ = false;  // drawn at least once, at painted_ms_
  int64_t painted_ms_ = 0;
  bool pending_ = false;         // texts changed since the last drawing
  bool module_pending_ = false;  // of them, the module's name, date or size
  int batch_ = 0;                // Batch objects alive
  bool batch_pending_ = false;   // something changed under a batch
};

}  // namespace dorvex
