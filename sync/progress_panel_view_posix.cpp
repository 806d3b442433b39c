// The terminal view of the progress panel.
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <sstream>

#include "sync/progress_panel.h"
#include "sync/progress_panel_view_terminal.h"

namespace dorvex {

namespace {

constexpr int kBarWidth = 40;

std::string Bar(int position) {
  const int filled = position * kBarWidth / 100;
  std::string r = "[";
  r.append(static_cast<size_t>(filled), '#');
  r.append(static_cast<size_t>(kBarWidth - filled), '.');
  r += "] ";
  r += std::to_string(position);
  r += " %";
  return r;
}

class TerminalPanelView final : public ProgressPanelView {
 public:
  TerminalPanelView(std::ostream& out, bool tty) : out_(out), tty_(tty) {}

  void Show(const TFrm_Reinstalace& panel) override {
    shown_ = true;
    Repaint(panel);
  }
  // A terminal has no deferred paint: whatever changed is written with the
  // next repaint.
  void Update(const TFrm_Reinstalace&) override {}
  void Repaint(const TFrm_Reinstalace& panel) override {
    if (!shown_)
      return;
    if (tty_) {
      RedrawInPlace(panel);
    } else {
      PrintIfChanged(panel);
    }
  }

 private:
  static std::string Heading(const TFrm_Reinstalace& p) {
    std::string r = p.L_Sablona.Caption();
    for (const PanelLabel* l : {&p.L_Soubor, &p.L_Verze}) {
      if (l->Caption().empty())
        continue;
      if (!r.empty())
        r += "  ";
      r += l->Caption();
    }
    return r;
  }

  void RedrawInPlace(const TFrm_Reinstalace& p) {
    std::ostringstream s;
    // Back to the first line of the previous drawing, then clear below.
    if (lines_)
      s << "\x1b[" << lines_ << "F";
    s << "\x1b[J";
    s << Heading(p) << '\n';
    s << p.Label1.Caption() << ' ' << p.L_Velikost.Caption() << '\n';
    s << p.Label2.Caption() << ' ' << p.L_Rychlost.Caption() << '\n';
    s << Bar(p.PrgC.Position()) << '\n';
    lines_ = 4;
    out_ << s.str() << std::flush;
  }

  void PrintIfChanged(const TFrm_Reinstalace& p) {
    std::string line = Heading(p);
    line += " | " + p.Label1.Caption() + ' ' + p.L_Velikost.Caption();
    line += " | " + p.Label2.Caption() + ' ' + p.L_Rychlost.Caption();
    line += " | " + std::to_string(p.PrgC.Position()) + " %";
    if (line == last_)
      return;
    last_ = line;
    out_ << line << '\n' << std::flush;
  }

  std::ostream& out_;
  bool tty_;
  bool shown_ = false;
  int lines_ = 0;
  std::string last_;
};

}  // namespace

std::unique_ptr<ProgressPanelView> CreateTerminalPanelView(std::ostream& out, bool tty) {
  return std::make_unique<TerminalPanelView>(out, tty);
}

std::unique_ptr<ProgressPanelView> CreateProgressPanelView(Host&) {
  return CreateTerminalPanelView(std::cout, isatty(STDOUT_FILENO) != 0);
}

std::string WorkstationDecimalSeparator() {
  const std::lconv* lc = std::localeconv();
  return lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
}

}  // namespace dorvex
