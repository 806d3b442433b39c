#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/clock.h"
#include "sync/progress_panel.h"
#include "test_support.h"
#ifndef _WIN32
#include "sync/progress_panel_view_terminal.h"
#endif

namespace dorvex {
namespace {

struct ViewLog {
  int shows = 0, updates = 0, repaints = 0;
  // The texts as the view saw them at its last repaint.
  std::string last_speed, last_name, last_date, last_size;
};

class RecordingView : public ProgressPanelView {
 public:
  explicit RecordingView(ViewLog& log) : log_(log) {}
  void Show(const TFrm_Reinstalace&) override { ++log_.shows; }
  void Update(const TFrm_Reinstalace&) override { ++log_.updates; }
  void Repaint(const TFrm_Reinstalace& p) override {
    ++log_.repaints;
    log_.last_speed = p.L_Rychlost.Caption();
    log_.last_name = p.L_Soubor.Caption();
    log_.last_date = p.L_Verze.Caption();
    log_.last_size = p.L_Velikost.Caption();
  }

 private:
  ViewLog& log_;
};

class PanelTest : public ::testing::Test {
 protected:
  test::FixedClock clock_;
  ViewLog log_;
  TFrm_Reinstalace panel_{clock_, std::make_unique<RecordingView>(log_), "."};

  // One measured transfer of `bytes` lasting `ms`.
  void Transfer(int32_t bytes, int64_t ms) {
    panel_.SetVelikost(bytes);
    panel_.Zapni();
    clock_.Advance(ms);
    panel_.vypni();
  }
};

TEST(PanelFormat, MegabytesWithOneOptionalDecimal) {
  const std::tuple<int64_t, const char*, const char*> cases[] = {
      {0, ".", "0"},           {1048576, ".", "1"},  {1572864, ".", "1.5"},
      {1572864, ",", "1,5"},   {100000, ".", "0.1"}, {52428, ".", "0"},
      {52429, ".", "0.1"},     {1048575, ".", "1"},  {2147483647, ".", "2048"},
      {-1572864, ".", "-1.5"}, {-1, ".", "0"},
  };
  for (const auto& [bytes, sep, text] : cases) {
    EXPECT_EQ(FormatMegabytes(bytes, sep), text) << bytes;
  }
}

TEST_F(PanelTest, StartsWithDesignTexts) {
  EXPECT_EQ(panel_.Label1.Caption(), "Stahuji soubor");
  EXPECT_EQ(panel_.Label2.Caption(), "Rychlost");
  EXPECT_EQ(panel_.L_Velikost.Caption(), "0 MB");
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "0 MB/s");
  EXPECT_EQ(panel_.VelikostZaSekundu(), 0);
  EXPECT_FALSE(panel_.Zapnuto());
  EXPECT_EQ(panel_.PrgC.Position(), 0);
}

TEST_F(PanelTest, VelikostShowsMegabytesAndRepaintsAtOnce) {
  const int before = log_.repaints;
  panel_.SetVelikost(1572864);
  EXPECT_EQ(panel_.Velikost(), 1572864);
  EXPECT_EQ(panel_.L_Velikost.Caption(), "1.5 MB");
  EXPECT_EQ(log_.repaints, before + 1);
  panel_.SetVelikost(0);
  EXPECT_EQ(panel_.L_Velikost.Caption(), "0 MB");
}

TEST_F(PanelTest, DecimalSeparatorIsTheWorkstations) {
  TFrm_Reinstalace czech(clock_, nullptr, ",");
  czech.SetVelikost(1572864);
  EXPECT_EQ(czech.L_Velikost.Caption(), "1,5 MB");
}

TEST_F(PanelTest, SpeedCountsWholeSecondsOfTheTransfer) {
  Transfer(3145728, 2900);  // s = 2
  EXPECT_EQ(panel_.VelikostZaSekundu(), 1572864);
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "1.5 MB/s");
  EXPECT_EQ(log_.last_speed, "1.5 MB/s") << "shown by a repaint";

  Transfer(500000, 400);  // under a second counts as one
  EXPECT_EQ(panel_.VelikostZaSekundu(), 500000);
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "0.5 MB/s");
}

TEST_F(PanelTest, StopWithoutAClockTickChangesNothing) {
  Transfer(2000000, 1000);
  const int repaints = log_.repaints;
  panel_.SetVelikost(9999999);
  panel_.Zapni();
  panel_.vypni();
  EXPECT_EQ(panel_.VelikostZaSekundu(), 2000000);
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "1.9 MB/s");
  EXPECT_EQ(log_.repaints, repaints + 1) << "only the size repainted";
  EXPECT_FALSE(panel_.Zapnuto());
}

TEST_F(PanelTest, RunningTransferShowsSecondsNeededAtTheLastSpeed) {
  panel_.SetVelikost(5000000);
  panel_.Zapni();
  panel_.ZapisRychlost();
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "0 MB/sStaženo za 99 s");

  clock_.Advance(5000);
  panel_.vypni();  // 1,000,000 bytes per second
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "1 MB/s");

  panel_.SetVelikost(5000000);
  panel_.Zapni();
  clock_.Advance(1000);
  panel_.ZapisRychlost();
  EXPECT_EQ(panel_.L_Rychlost.Caption(), "1 MB/sStaženo za 5 s");
}

TEST(PanelSeconds, TimeOfDayOfTheSpan) {
  const std::pair<int64_t, int> cases[] = {
      {0, 0},
      {999, 0},
      {1000, 1},
      {2900, 2},
      {61'500, 61},
      {25LL * 3600 * 1000, 3600},  // whole days do not count
      {24LL * 3600 * 1000, 0},
      {24LL * 3600 * 1000 - 1, 86399},
  };
  for (const auto& [ms, seconds] : cases)
    EXPECT_EQ(TFrm_Reinstalace::PocetSekund(ms), seconds) << ms;
}

TEST_F(PanelTest, TwentyFiveHourTransferCountsAsOneHour) {
  Transfer(7200000, 25LL * 3600 * 1000);
  EXPECT_EQ(panel_.VelikostZaSekundu(), 2000);
}

TEST_F(PanelTest, TextsAndBarReachTheView) {
  const int updates = log_.updates;
  panel_.SetSoubor("MODUL.DLL");
  panel_.Setverze("1.2.3.4");
  panel_.L_Sablona.SetCaption("Reinstalace");
  panel_.PrgC.SetPosition(150);
  EXPECT_EQ(panel_.L_Soubor.Caption(), "MODUL.DLL");
  EXPECT_EQ(panel_.Soubor(), "MODUL.DLL");
  EXPECT_EQ(panel_.L_Verze.Caption(), "1.2.3.4");
  EXPECT_EQ(panel_.PrgC.Position(), 100);
  EXPECT_EQ(log_.updates, updates + 4);
  panel_.Show();
  EXPECT_EQ(log_.shows, 1);
}

TEST_F(PanelTest, RepaintsWithinTheIntervalWaitForTheNextOneOrAFlush) {
  panel_.SetRepaintInterval(100);
  panel_.Show();
  const int repaints = log_.repaints;
  panel_.SetVelikost(1048576);
  panel_.PrgC.SetPosition(40);
  panel_.Repaint();
  EXPECT_EQ(log_.repaints, repaints) << "drawn again within 100 ms";
  clock_.Advance(100);
  panel_.PrgC.SetPosition(60);
  panel_.Repaint();
  EXPECT_EQ(log_.repaints, repaints + 1);
  panel_.Flush();
  EXPECT_EQ(log_.repaints, repaints + 1) << "nothing left to draw";
  clock_.Advance(10);
  panel_.SetVelikostZaSekundu(2097152);
  EXPECT_EQ(log_.repaints, repaints + 1);
  panel_.Flush();
  EXPECT_EQ(log_.repaints, repaints + 2);
  EXPECT_EQ(log_.last_speed, "2 MB/s") << "the flush draws the last texts";
}

// A transfer holds the interface thread for as long as it takes: the module
// it fetches is drawn when it starts, whatever the repaint interval held
// back, while the speed updates keep to the interval.
TEST_F(PanelTest, ModuleIsDrawnWhenItsTransferStartsWhateverTheInterval) {
  panel_.SetRepaintInterval(100);
  panel_.Show();
  int repaints = log_.repaints;
  // The pass names the module and its size within the interval.
  panel_.SetSoubor("VELKY.BPL");
  panel_.Setverze("Zkompilováno dne:202601011200");
  panel_.SetVelikost(50 * 1048576);
  panel_.Repaint();
  ASSERT_EQ(log_.repaints, repaints) << "held back by the interval";
  panel_.Zapni();
  EXPECT_EQ(log_.repaints, repaints + 1);
  EXPECT_EQ(log_.last_name, "VELKY.BPL");
  EXPECT_EQ(log_.last_date, "Zkompilováno dne:202601011200");
  EXPECT_EQ(log_.last_size, "50 MB");
  clock_.Advance(10);
  panel_.ZapisRychlost();
  EXPECT_EQ(log_.repaints, repaints + 1) << "the speed keeps to the interval";
  clock_.Advance(10);
  panel_.vypni();
  EXPECT_EQ(log_.repaints, repaints + 1);

  // Each of the module's texts alone is enough; a start with nothing new
  // of the module draws nothing.
  const std::function<void()> changes[] = {
      [this] { panel_.SetSoubor("DALSI.BPL"); },
      [this] { panel_.Setverze("Zkompilováno dne:202602021200"); },
      [this] { panel_.SetVelikost(1048576); },
  };
  for (const auto& change : changes) {
    repaints = log_.repaints;
    clock_.Advance(10);
    panel_.Zapni();
    panel_.vypni();
    EXPECT_EQ(log_.repaints, repaints) << "nothing new";
    change();
    panel_.Zapni();
    EXPECT_EQ(log_.repaints, repaints + 1);
    panel_.vypni();
  }
  EXPECT_EQ(log_.last_name, "DALSI.BPL");
  EXPECT_EQ(log_.last_size, "1 MB");
}

#ifndef _WIN32
TEST(PanelTerminal, PipePrintsALineOnlyWhenTheTextChanges) {
  test::FixedClock clock;
  std::ostringstream out;
  TFrm_Reinstalace panel(clock, CreateTerminalPanelView(out, false), ".");
  EXPECT_EQ(out.str(), "") << "nothing before the panel is shown";
  panel.L_Sablona.SetCaption("Reinstalace");
  panel.SetSoubor("A.DLL");
  panel.Show();
  panel.SetVelikost(1048576);
  panel.ZapisRychlost();  // same text: no new line
  panel.PrgC.SetPosition(50);
  panel.Repaint();
  EXPECT_EQ(out.str(),
            "Reinstalace  A.DLL | Stahuji soubor 0 MB | Rychlost 0 MB/s | 0 %\n"
            "Reinstalace  A.DLL | Stahuji soubor 1 MB | Rychlost 0 MB/s | 0 %\n"
            "Reinstalace  A.DLL | Stahuji soubor 1 MB | Rychlost 0 MB/s | 50 %\n");
}

TEST(PanelTerminal, TtyRedrawsInPlace) {
  test::FixedClock clock;
  std::ostringstream out;
  TFrm_Reinstalace panel(clock, CreateTerminalPanelView(out, true), ".");
  panel.Show();
  const std::string first = out.str();
  EXPECT_EQ(first.rfind("\x1b[J", 0), 0u);
  EXPECT_NE(first.find("Rychlost 0 MB/s\n"), std::string::npos);
  panel.SetVelikost(1572864);
  const std::string second = out.str().substr(first.size());
  EXPECT_EQ(second.rfind("\x1b[4F\x1b[J", 0), 0u) << "back over the four lines";
  EXPECT_NE(second.find("Stahuji soubor 1.5 MB\n"), std::string::npos);
}
#endif

}  // namespace
}  // namespace dorvex
