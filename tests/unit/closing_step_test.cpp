// The closing step over scripted processes, a scripted host (the user's
// choices) and pauses that take no time: what is asked, posted, forced and
// waited for, what the notice shows meanwhile, and what goes to the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "common/client_facts.h"
#include "common/host.h"
#include "procctl/client_folder.h"
#include "procctl/closing_notice.h"
#include "procctl/closing_step.h"
#include "procctl/processes.h"
#include "test_support.h"

namespace dorvex {
namespace {

// Everything the step does, in order, as short lines.
using Timeline = std::vector<std::string>;

// What a scripted process does with the requests it gets. A process that
// gives in ends by the next pause, as a real one needs a moment. Processes
// are told apart by their object, not their id: an id can be given to a
// new process once the old one has ended.
struct FakeProcess {
  ProcessId pid = 0;
  std::string exe_name = "TAVO.EXE";
  std::optional<std::vector<std::string>> modules;
  std::vector<WindowInfo> windows;
  bool closes_on_close = true;
  bool ends_on_quit = true;
  // Ends by itself (the user closes it) at the pause after this many
  // answers to the notice; -1: never.
  int ends_after_questions = -1;
  bool running = true;
  bool ending = false;
};

// A held process: requests reach the process it was opened on, and are
// refused, as the system refuses them, once that process has ended or the
// window is no longer one of its own. Every request is on the timeline.
class FakeHeld final : public HeldProcess {
 public:
  FakeHeld(FakeProcess& p, Timeline& timeline) : p_(p), pid_(p.pid), timeline_(timeline) {}
  ProcessId pid() const override { return pid_; }
  std::optional<std::vector<std::string>> ModulePaths() override {
    return p_.running ? p_.modules : std::nullopt;
  }
  std::vector<WindowInfo> TopLevelWindows() override {
    return p_.running ? p_.windows : std::vector<WindowInfo>{};
  }
  bool PostClose(const WindowInfo& w) override {
    if (!Accepts("close " + std::to_string(w.id), w))
      return false;
    if (p_.closes_on_close)
      p_.ending = true;
    return true;
  }
  bool PostQuit(const WindowInfo& w) override {
    if (!Accepts("quit " + std::to_string(w.id), w))
      return false;
    if (p_.ends_on_quit)
      p_.ending = true;
    return true;
  }
  std::error_code ForceEnd() override {
    if (!p_.running) {
      timeline_.push_back("force " + std::to_string(pid_) + " refused");
      return std::make_error_code(std::errc::no_such_process);
    }
    timeline_.push_back("force " + std::to_string(pid_));
    if (force_fails)
      return std::make_error_code(std::errc::operation_not_permitted);
    p_.ending = true;
    return {};
  }
  bool force_fails = false;

 private:
  bool Accepts(const std::string& request, const WindowInfo& w) {
    const bool own =
        p_.running && std::any_of(p_.windows.begin(), p_.windows.end(), [&](const WindowInfo& o) {
          return o.id == w.id && o.class_name == w.class_name;
        });
    timeline_.push_back(own ? request : request + " refused");
    return own;
  }

  FakeProcess& p_;
  ProcessId pid_;
  Timeline& timeline_;
};

class FakeProcesses final : public Processes {
 public:
  explicit FakeProcesses(Timeline& timeline) : timeline_(timeline) {}

  FakeProcess& Add(FakeProcess p) {
    list.push_back(std::move(p));
    return list.back();
  }

  std::optional<std::vector<ProcessInfo>> ListProcesses() override {
    if (snapshot_fails)
      return std::nullopt;
    std::vector<ProcessInfo> out;
    for (const FakeProcess& p : list) {
      if (p.running)
        out.push_back({p.pid, p.exe_name});
    }
    return out;
  }
  // The process that bears the id now.
  std::unique_ptr<HeldProcess> Open(ProcessId pid) override {
    for (FakeProcess& p : list) {
      if (p.pid == pid && p.running) {
        auto held = std::make_unique<FakeHeld>(p, timeline_);
        held->force_fails = force_fails;
        return held;
      }
    }
    return nullptr;
  }

  // A pause: the processes that were told to end, or chose to, are gone.
  void Pause() {
    for (FakeProcess& p : list) {
      if (p.ending || p.ends_after_questions == 0)
        p.running = false;
    }
  }
  void Answered() {
    for (FakeProcess& p : list) {
      if (p.ends_after_questions > 0)
        --p.ends_after_questions;
    }
  }

  // References stay valid as processes are added.
  std::deque<FakeProcess> list;
  bool snapshot_fails = false;
  bool force_fails = false;

 private:
  Timeline& timeline_;
};

enum class Answer { kPokracovat, kUkoncitTavo, kUkoncitProgram, kEscape, kNobody };

// The notice as it was drawn: label and whether the buttons show.
std::string State(const TFrm_Compile& p) {
  std::string buttons;
  for (const NoticeButton* b : p.Buttons())
    buttons += b->Visible() ? '1' : '0';
  return "[" + p.L_Compile.Caption() + "|" + buttons + "]";
}

class ScriptedHost final : public Host {
 public:
  explicit ScriptedHost(Timeline& timeline) : timeline_(timeline) {}
  void SetCaption(std::string_view c) override { timeline_.push_back("caption " + std::string(c)); }
  void setWindowSize(int w, int h) override {
    timeline_.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OuterSizeForClient(int cw, int ch, int& ow, int& oh) const override {
    ow = cw + 6;
    oh = ch + 25;
  }
  void WindowCenter() override { timeline_.push_back("center"); }
  void* NativeHandle() const override { return nullptr; }
  void SetVisible(bool v) override {
    visible = v;
    timeline_.push_back(v ? "show" : "hide");
  }
  int ShowModal() override {
    TFrm_Compile* panel = Frm_Compile();
    timeline_.push_back(std::string("modal ") + (visible ? "visible " : "hidden ") +
                        (panel ? State(*panel) : "-"));
    if (answers.empty()) {
      ADD_FAILURE() << "a question nobody scripted";
      return kModalResultCancel;
    }
    const Answer a = answers.front();
    answers.pop_front();
    modal_ = true;
    result_ = kModalResultNone;
    switch (a) {
      case Answer::kPokracovat:
        panel->bPokracovat.Click();
        break;
      case Answer::kUkoncitTavo:
        panel->bUkoncitTavo.Click();
        break;
      case Answer::kUkoncitProgram:
        panel->bUkoncitProgram.Click();
        break;
      case Answer::kEscape:
        result_ = kModalResultCancel;
        break;
      case Answer::kNobody:
        break;
    }
    modal_ = false;
    visible = false;
    if (on_answer)
      on_answer();
    return result_;
  }
  // Every result a button sets is kept; like a real host, only one set
  // while modal ends the showing.
  void SetModalResult(int r) override {
    results_set.push_back(r);
    if (modal_)
      result_ = r;
  }

  std::deque<Answer> answers;
  std::function<void()> on_answer;
  std::vector<int> results_set;
  bool visible = true;

 private:
  Timeline& timeline_;
  bool modal_ = false;
  int result_ = kModalResultNone;
};

class RecordingView final : public ClosingNoticeView {
 public:
  explicit RecordingView(Timeline& timeline) : timeline_(timeline) {}
  void Show(TFrm_Compile& p) override { timeline_.push_back("panel shown " + State(p)); }
  void Update(const TFrm_Compile&) override {}
  void Repaint(const TFrm_Compile& p) override { timeline_.push_back("repaint " + State(p)); }

 private:
  Timeline& timeline_;
};

class PumpUi final : public Ui {
 public:
  explicit PumpUi(Timeline& timeline) : timeline_(timeline) {}
  MsgResult ShowMessage(std::string_view, std::string_view, MsgIcon, MsgButtons) override {
    ADD_FAILURE() << "no message box in this step";
    return MsgResult::kCancel;
  }
  void ProcessMessages() override {
    timeline_.push_back("pump");
    if (close_host_on_pump)
      terminated = true;
  }
  void Terminate() override { terminated = true; }
  bool Terminated() const override { return terminated; }
  void SetSqlWaitCursor(bool) override {}
  bool terminated = false;
  bool close_host_on_pump = false;

 private:
  Timeline& timeline_;
};

// Windows names folders in upper case and compares them ignoring case;
// Linux compares them exactly.
constexpr bool kWindows = kPathSep == '\\';

const std::string kZaviram = std::string("[") + kTextZaviram;
const std::string kStrpeni = std::string("[") + kTextStrpeni;

class ClosingStepTest : public ::testing::Test {
 protected:
  ClosingStepTest() {
    host_.on_answer = [this] { processes_.Answered(); };
  }
  ~ClosingStepTest() override { ReleaseClosingNotice(); }

  // The client folder as a workstation has it, and the compared form.
  std::string ClientFile(const std::string& name = "TAVO.EXE") const {
    return JoinPath(JoinPath(root_, "Klient"), name);
  }
  std::string Folder() const {
    const std::string folder = JoinPath(root_, "Klient") + kPathSep;
    return kWindows ? UpperAscii(folder) : folder;
  }

  // A client running from the client folder with an application window
  // first and its main window second.
  FakeProcess& Client(ProcessId pid) {
    FakeProcess p;
    p.pid = pid;
    p.modules = std::vector<std::string>{ClientFile(), JoinPath(root_, "ntdll.dll")};
    p.windows = {{pid * 10, "TApplication"}, {pid * 10 + 1, "TFRM_MAIN_TAVO"}};
    return processes_.Add(std::move(p));
  }

  bool Run() {
    ClosingContext ctx{host_,
                       processes_,
                       ui_,
                       [this](int ms) {
                         clock_.Advance(ms);
                         pauses_.push_back(ms);
                         timeline_.push_back("wait " + std::to_string(ms));
                         processes_.Pause();
                       },
                       folder_.empty() ? Folder() : folder_,
                       [this](Host&) { return std::make_unique<RecordingView>(timeline_); }};
    const int64_t start = clock_.NowMs();
    const bool r = ZavriBeziciKlienty(ctx);
    waited_ms_ = clock_.NowMs() - start;
    return r;
  }

  // The timeline without the embedding at its start.
  Timeline AfterEmbedding() const {
    auto shown = std::find_if(timeline_.begin(), timeline_.end(),
                              [](const std::string& s) { return s.rfind("panel shown", 0) == 0; });
    return Timeline(shown == timeline_.end() ? shown : shown + 1, timeline_.end());
  }

  std::vector<std::string> Log() const { return log_.Messages(); }
  std::string Line(const std::string& text, ProcessId pid) const {
    return text + "klient TAVO.EXE (proces " + std::to_string(pid) + ")";
  }

  const std::string root_ = kPathSep == '/' ? "/srv/tavo" : "C:\\Tavo";
  // The folder searched when not Folder().
  std::string folder_;
  Timeline timeline_;
  FakeProcesses processes_{timeline_};
  ScriptedHost host_{timeline_};
  PumpUi ui_{timeline_};
  test::FixedClock clock_;
  test::CapturedLog log_;
  std::vector<int> pauses_;
  int64_t waited_ms_ = 0;
};

TEST_F(ClosingStepTest, NoClientGoesOnAtOnceWithTheButtonsVisible) {
  FakeProcess other;
  other.pid = 7;
  other.exe_name = "explorer.exe";
  other.modules = std::vector<std::string>{JoinPath(root_, "explorer.exe")};
  processes_.Add(other);

  EXPECT_TRUE(Run());
  const int w = TFrm_Compile::kClientWidth + 6, h = TFrm_Compile::kClientHeight + 25;
  EXPECT_EQ(timeline_, (Timeline{"size " + std::to_string(w) + "x" + std::to_string(h), "center",
                                 "caption Dorvex", "repaint " + kZaviram + "|000]",
                                 "panel shown " + kZaviram + "|000]"}));
  ASSERT_NE(Frm_Compile(), nullptr);
  EXPECT_EQ(State(*Frm_Compile()), kZaviram + "|111]");
  EXPECT_EQ(waited_ms_, 0);
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"Zavírání spuštěných klientů TAVO.EXE ve složce " + Folder(),
                                      "Ve složce " + Folder() +
                                          " neběží žádný klient TAVO.EXE: reinstalace "
                                          "pokračuje"}));
}

TEST_F(ClosingStepTest, NoProcessListCountsAsNoClient) {
  Client(1);
  processes_.snapshot_fails = true;
  EXPECT_TRUE(Run());
  EXPECT_EQ(waited_ms_, 0);
  EXPECT_EQ(AfterEmbedding(), Timeline{});
}

TEST_F(ClosingStepTest, ClientThatClosesOnTheQuietRequest) {
  FakeProcess& c = Client(4);
  // Class names compare trimmed and upper-cased.
  c.windows[1].class_name = " tFrm_Main_Tavo ";
  EXPECT_TRUE(Run());
  EXPECT_EQ(AfterEmbedding(),
            (Timeline{"close 41", "pump", "repaint " + kStrpeni + "|000]", "wait 10000"}));
  EXPECT_EQ(pauses_, std::vector<int>{kQuietPauseMs});
  EXPECT_EQ(State(*Frm_Compile()), kStrpeni + "|111]");
  const auto log = Log();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{
                Line("Žádost o zavření: ", 4), Line("Zavřen: ", 4),
                "Ve složce " + Folder() + " neběží žádný klient TAVO.EXE: reinstalace pokračuje"}));
}

TEST_F(ClosingStepTest, ClientThatStaysAndEachChoice) {
  struct Case {
    const char* name;
    Answer answer;
    bool goes_on;
    Timeline after_question;
    std::string log_line;
  } cases[] = {
      // The user closes the client after "Pokračovat"; the next look after
      // 5 s finds it gone.
      {"Pokracovat",
       Answer::kPokracovat,
       true,
       {"show", "repaint " + kStrpeni + "|000]", "wait 5000"},
       "Volba Pokračovat: čeká se na zavření, "},
      {"UkoncitTavo",
       Answer::kUkoncitTavo,
       true,
       {"show", "quit 21", "pump", "repaint " + kStrpeni + "|000]", "wait 5000"},
       "Volba Ukončit program TAVO: vynucené ukončení, "},
      {"UkoncitProgram",
       Answer::kUkoncitProgram,
       false,
       {"repaint " + kStrpeni + "|000]"},
       "Volba Ukončit update TAVOu: update TAVOu ukončen, nic se nemění, "},
      {"Escape",
       Answer::kEscape,
       false,
       {"repaint " + kStrpeni + "|000]"},
       "Volba Ukončit update TAVOu: update TAVOu ukončen, nic se nemění, "},
      {"Nobody",
       Answer::kNobody,
       false,
       {"repaint " + kStrpeni + "|000]"},
       "Na dotaz nemá kdo odpovědět (běh bez obsluhy): update TAVOu ukončen, nic se nemění, "},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    timeline_.clear();
    processes_.list.clear();
    pauses_.clear();
    ReleaseClosingNotice();
    test::CapturedLog log;
    FakeProcess& c = Client(2);
    c.closes_on_close = false;
    c.ends_after_questions = 1;
    c.ends_on_quit = true;
    if (t.answer == Answer::kUkoncitTavo)
      c.ends_after_questions = -1;
    host_.answers = {t.answer};

    EXPECT_EQ(Run(), t.goes_on);
    Timeline expected = {"close 21",   "pump", "repaint " + kStrpeni + "|000]",
                         "wait 10000", "hide", "modal hidden " + kZaviram + "|111]"};
    expected.insert(expected.end(), t.after_question.begin(), t.after_question.end());
    EXPECT_EQ(AfterEmbedding(), expected);
    EXPECT_TRUE(host_.answers.empty());
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Dotaz na ukončení: ", 2)), lines.end());
    const std::string decision = t.goes_on
                                     ? Line(t.log_line, 2)
                                     : t.log_line + "klient TAVO.EXE (proces 2) zůstává spuštěný";
    EXPECT_NE(std::find(lines.begin(), lines.end(), decision), lines.end()) << decision;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), Line("Zavřen: ", 2)) != lines.end(), t.goes_on);
    // A client left running is never told to quit.
    if (!t.goes_on) {
      EXPECT_EQ(std::count(timeline_.begin(), timeline_.end(), "quit 21"), 0);
      EXPECT_TRUE(processes_.list.front().running);
    }
  }
}

TEST_F(ClosingStepTest, PokracovatAsksAgainAfterFiveSecondsWhileTheClientRuns) {
  FakeProcess& c = Client(3);
  c.closes_on_close = false;
  c.ends_after_questions = 2;
  host_.answers = {Answer::kPokracovat, Answer::kPokracovat};
  EXPECT_TRUE(Run());
  EXPECT_EQ(pauses_, (std::vector<int>{kQuietPauseMs, kRecheckPauseMs, kRecheckPauseMs}));
  EXPECT_EQ(std::count_if(timeline_.begin(), timeline_.end(),
                          [](const std::string& s) { return s.rfind("modal", 0) == 0; }),
            2);
}

TEST_F(ClosingStepTest, TwoClientsOneQuestionEachPerLook) {
  FakeProcess& a = Client(5);
  a.closes_on_close = false;
  a.ends_on_quit = true;
  FakeProcess& b = Client(6);
  b.closes_on_close = false;
  host_.answers = {Answer::kPokracovat, Answer::kUkoncitTavo, Answer::kUkoncitTavo};
  EXPECT_TRUE(Run());
  EXPECT_EQ(AfterEmbedding(),
            (Timeline{"close 51", "pump", "close 61", "pump", "repaint " + kStrpeni + "|000]",
                      "wait 10000",
                      // First look: one question per client.
                      "hide", "modal hidden " + kZaviram + "|111]", "show", "hide",
                      "modal hidden " + kZaviram + "|111]", "show", "quit 61", "pump",
                      "repaint " + kStrpeni + "|000]", "wait 5000",
                      // Second look: only the first is left.
                      "hide", "modal hidden " + kZaviram + "|111]", "show", "quit 51", "pump",
                      "repaint " + kStrpeni + "|000]", "wait 5000"}));
}

TEST_F(ClosingStepTest, GivingUpAtTheFirstOfTwoClientsAsksNothingMore) {
  FakeProcess& a = Client(5);
  a.closes_on_close = false;
  FakeProcess& b = Client(6);
  b.closes_on_close = false;
  host_.answers = {Answer::kUkoncitProgram};
  EXPECT_FALSE(Run());
  EXPECT_EQ(std::count_if(timeline_.begin(), timeline_.end(),
                          [](const std::string& s) { return s.rfind("modal", 0) == 0; }),
            1);
  EXPECT_TRUE(processes_.list[0].running);
  EXPECT_TRUE(processes_.list[1].running);
}

TEST_F(ClosingStepTest, ClientsFromElsewhereAreNeitherCountedNorTouched) {
  auto add = [&](ProcessId pid, const std::string& exe,
                 std::optional<std::vector<std::string>> modules) {
    FakeProcess p;
    p.pid = pid;
    p.exe_name = exe;
    p.modules = std::move(modules);
    p.windows = {{pid * 10 + 1, "TFRM_MAIN_TAVO"}};
    processes_.Add(std::move(p));
  };
  // Another folder; a folder whose name only begins like the client's.
  add(11, "TAVO.EXE", std::vector<std::string>{JoinPath(JoinPath(root_, "Jinde"), "TAVO.EXE")});
  add(12, "TAVO.EXE", std::vector<std::string>{JoinPath(JoinPath(root_, "Klient2"), "TAVO.EXE")});
  // Modules that cannot be read (another user's process).
  add(13, "TAVO.EXE", std::nullopt);
  // Only the first module of the client's name decides.
  add(14, "tavo.exe",
      std::vector<std::string>{JoinPath(JoinPath(root_, "Jinde"), "TAVO.EXE"), ClientFile()});
  // Another program that has the client's file loaded.
  add(15, "LOADER.EXE", std::vector<std::string>{ClientFile("LOADER.EXE"), ClientFile()});
  EXPECT_TRUE(Run());
  EXPECT_EQ(AfterEmbedding(), Timeline{});
}

TEST_F(ClosingStepTest, TheFolderComparesAsTheFileSystemDoes) {
  const std::string sep(1, kPathSep);
  const struct Case {
    std::string program;
    std::string folder;
    bool client_on_windows;
    bool client_on_linux;
  } cases[] = {
      {root_ + sep + "Klient" + sep + "TAVO.EXE", root_ + sep + "Klient" + sep, true, true},
      {root_ + sep + "tavo" + sep + "TAVO.EXE", root_ + sep + "TAVO" + sep, true, false},
      {root_ + sep + "TAVO" + sep + "TAVO.EXE", root_ + sep + "tavo" + sep, true, false},
      {root_ + sep + "klient č" + sep + "TAVO.EXE", root_ + sep + "KLIENT Č" + sep, true, false},
      {root_ + sep + "Klient" + sep + "TAVO.EXE", root_ + sep + "Klient2" + sep, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.program + " in " + t.folder);
    timeline_.clear();
    processes_.list.clear();
    ReleaseClosingNotice();
    FakeProcess& c = Client(8);
    c.modules = std::vector<std::string>{t.program};
    folder_ = t.folder;
    EXPECT_TRUE(Run());
    const bool client = kWindows ? t.client_on_windows : t.client_on_linux;
    const Timeline closed = {"close 81", "pump", "repaint " + kStrpeni + "|000]", "wait 10000"};
    EXPECT_EQ(AfterEmbedding(), client ? closed : Timeline{});
  }
}

// A question can stay on screen for minutes. Meanwhile the client may end
// and its id go to another process, with a window of the same handle and
// class even, or a Linux client may go on as another program: the answer
// then sends nothing to anybody.
TEST_F(ClosingStepTest, TheAnswerReachesOnlyTheClientItWasAskedAbout) {
  const std::string jinde = JoinPath(root_, "Jinde");
  // Another process that is given the client's id.
  auto reused = [&](FakeProcess& c, const std::string& exe, bool with_windows) {
    c.running = false;
    FakeProcess p;
    p.pid = c.pid;
    p.exe_name = exe;
    p.modules = std::vector<std::string>{JoinPath(jinde, exe)};
    if (with_windows)
      p.windows = c.windows;
    p.closes_on_close = false;
    processes_.Add(std::move(p));
  };
  const struct Case {
    const char* name;
    bool main_window;
    std::function<void(FakeProcess&)> meanwhile;
  } cases[] = {
      {"ended, its id another program's", true,
       [&](FakeProcess& c) { reused(c, "NOTEPAD.EXE", true); }},
      {"ended, its id a client's of another folder", true,
       [&](FakeProcess& c) { reused(c, "TAVO.EXE", true); }},
      {"went on as the client of another folder", true,
       [&](FakeProcess& c) { c.modules = std::vector<std::string>{JoinPath(jinde, "TAVO.EXE")}; }},
      {"without a window, ended, its id another program's", false,
       [&](FakeProcess& c) { reused(c, "NOTEPAD.EXE", false); }},
      {"without a window, went on as another program", false,
       [&](FakeProcess& c) { c.modules = std::vector<std::string>{JoinPath(jinde, "SLEEP")}; }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    timeline_.clear();
    processes_.list.clear();
    ReleaseClosingNotice();
    test::CapturedLog log;
    FakeProcess& c = Client(2);
    c.closes_on_close = false;
    if (!t.main_window)
      c.windows = {{20, "TApplication"}};
    host_.answers = {Answer::kUkoncitTavo};
    host_.on_answer = [&] { t.meanwhile(c); };

    EXPECT_TRUE(Run());
    for (const std::string& step : timeline_) {
      EXPECT_NE(step.rfind("quit", 0), 0u) << step;
      EXPECT_NE(step.rfind("force", 0), 0u) << step;
    }
    for (const FakeProcess& p : processes_.list) {
      if (&p != &c) {
        EXPECT_TRUE(p.running && !p.ending);
      }
    }
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Volba Ukončit program TAVO: proces mezitím skončil nebo už není klientem "
                        "ve složce, nic se neposílá, klient TAVO.EXE (proces 2)"),
              lines.end());
  }
}

TEST_F(ClosingStepTest, AMainWindowGoneMeanwhileGetsNothingAndTheClientIsAskedAgain) {
  FakeProcess& c = Client(3);
  c.closes_on_close = false;
  host_.answers = {Answer::kUkoncitTavo, Answer::kUkoncitTavo};
  // While the first question is on screen the client makes its main window
  // anew: the handle that was found belongs to nobody of it any more.
  host_.on_answer = [&] { c.windows[1].id = 35; };
  EXPECT_TRUE(Run());
  EXPECT_EQ(AfterEmbedding(),
            (Timeline{"close 31", "pump", "repaint " + kStrpeni + "|000]", "wait 10000", "hide",
                      "modal hidden " + kZaviram + "|111]", "show", "quit 31 refused",
                      "repaint " + kStrpeni + "|000]", "wait 5000", "hide",
                      "modal hidden " + kZaviram + "|111]", "show", "quit 35", "pump",
                      "repaint " + kStrpeni + "|000]", "wait 5000"}));
  const auto lines = Log();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Volba Ukončit program TAVO: hlavní okno už procesu nepatří, nic se "
                      "neposílá, klient TAVO.EXE (proces 3)"),
            lines.end());
}

TEST_F(ClosingStepTest, ClientWithoutMainWindowGetsNoRequestButTheSameChoices) {
  struct Case {
    const char* name;
    std::deque<Answer> answers;
    bool goes_on;
    Timeline tail;
    std::string log_line;
  } cases[] = {
      {"forced after waiting once",
       {Answer::kPokracovat, Answer::kUkoncitTavo},
       true,
       {"show", "repaint " + kStrpeni + "|000]", "wait 5000", "hide",
        "modal hidden " + kZaviram + "|111]", "show", "force 9", "repaint " + kStrpeni + "|000]",
        "wait 5000"},
       "Volba Ukončit program TAVO: proces ukončen násilně, klient TAVO.EXE (proces 9)"},
      {"given up",
       {Answer::kUkoncitProgram},
       false,
       {"repaint " + kStrpeni + "|000]"},
       "Volba Ukončit update TAVOu: update TAVOu ukončen, nic se nemění, klient TAVO.EXE (proces "
       "9) zůstává spuštěný"},
      // Nobody to answer: the wait ends at the first question.
      {"nobody",
       {Answer::kNobody},
       false,
       {"repaint " + kStrpeni + "|000]"},
       "Na dotaz nemá kdo odpovědět (běh bez obsluhy): update TAVOu ukončen, nic se nemění, "
       "klient TAVO.EXE (proces 9) zůstává spuštěný"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    timeline_.clear();
    processes_.list.clear();
    ReleaseClosingNotice();
    test::CapturedLog log;
    FakeProcess& c = Client(9);
    c.windows = {{91, "TApplication"}};
    host_.answers = t.answers;
    EXPECT_EQ(Run(), t.goes_on);
    Timeline expected = {"repaint " + kStrpeni + "|000]", "wait 10000", "hide",
                         "modal hidden " + kZaviram + "|111]"};
    expected.insert(expected.end(), t.tail.begin(), t.tail.end());
    EXPECT_EQ(AfterEmbedding(), expected);
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Bez hlavního okna TFRM_MAIN_TAVO, žádost o zavření nelze poslat: klient "
                        "TAVO.EXE (proces 9)"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        Line("Dotaz na ukončení: ", 9) + " bez hlavního okna"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), t.log_line), lines.end()) << t.log_line;
  }
}

TEST_F(ClosingStepTest, AFailedForcedEndIsLoggedAndAskedAgain) {
  FakeProcess& c = Client(9);
  c.windows = {};
  c.ends_after_questions = 2;
  processes_.force_fails = true;
  host_.answers = {Answer::kUkoncitTavo, Answer::kPokracovat};
  EXPECT_TRUE(Run());
  const auto lines = Log();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Volba Ukončit program TAVO: proces nelze ukončit (chyba " +
                          std::to_string(static_cast<int>(std::errc::operation_not_permitted)) +
                          "), klient TAVO.EXE (proces 9)"),
            lines.end());
}

TEST_F(ClosingStepTest, ClosingTheProgramMeanwhileGivesUpWithoutAQuestion) {
  FakeProcess& c = Client(4);
  c.closes_on_close = true;  // it even closes: the run still stops
  ui_.close_host_on_pump = true;
  EXPECT_FALSE(Run());
  EXPECT_TRUE(host_.answers.empty());
  const auto lines = Log();
  EXPECT_EQ(lines.back(), "Program se zavírá: update TAVOu ukončen, nic se nemění");
}

TEST(ClosingNotice, DesignAndTheResultEachButtonSets) {
  Timeline timeline;
  ScriptedHost host(timeline);
  TFrm_Compile panel(host, nullptr);
  EXPECT_EQ(panel.L_Compile.Caption(), "");
  EXPECT_STREQ(TFrm_Compile::kCaption, "Zavírání programu tavo");
  struct Expect {
    const NoticeButton* button;
    const char* caption;
    int left;
    int tab;
    int result;
  } expected[] = {{&panel.bUkoncitTavo, "Ukončit program TAVO", 305, 0, 5},
                  {&panel.bUkoncitProgram, "Ukončit update TAVOu", 530, 1, 2},
                  {&panel.bPokracovat, "Pokračovat", 80, 2, 1}};
  for (int i = 0; i < 3; ++i) {
    const Expect& e = expected[i];
    SCOPED_TRACE(e.caption);
    EXPECT_EQ(panel.Buttons()[static_cast<size_t>(i)], e.button);
    EXPECT_EQ(e.button->Caption(), e.caption);
    EXPECT_EQ(e.button->Left(), e.left);
    EXPECT_EQ(e.button->TabOrder(), e.tab);
    EXPECT_FALSE(e.button->Visible());
    // Whether a result set outside a modal showing is ignored is the
    // host's part (tested with the real hosts); the panel always sets it.
    host.results_set.clear();
    panel.Buttons()[static_cast<size_t>(i)]->Click();
    EXPECT_EQ(host.results_set, std::vector<int>{e.result});
  }
  EXPECT_EQ(timeline, Timeline{});
}

TEST(ClosingNotice, TypedAnswersPressTheButtons) {
  Timeline timeline;
  ScriptedHost host(timeline);
  TFrm_Compile panel(host, nullptr);
  const std::pair<const char*, const NoticeButton*> cases[] = {
      {"p", &panel.bPokracovat},
      {" 1 ", &panel.bPokracovat},
      {"Pokračovat", &panel.bPokracovat},
      {"t", &panel.bUkoncitTavo},
      {"2", &panel.bUkoncitTavo},
      {"ukončit program tavo", &panel.bUkoncitTavo},
      {"u", &panel.bUkoncitProgram},
      {"3", &panel.bUkoncitProgram},
      {"", nullptr},
      {"x", nullptr},
      {"4", nullptr}};
  for (const auto& [answer, button] : cases)
    EXPECT_EQ(ButtonForAnswer(panel, answer), button) << answer;
  EXPECT_EQ(ChoicesPrompt(panel), "");
  panel.SetButtonsVisible(true);
  EXPECT_EQ(ChoicesPrompt(panel),
            "[p] Pokračovat  [t] Ukončit program TAVO  [u] Ukončit update TAVOu");
}

TEST(ClosingFolder, FullPathWithOneTrailingSeparatorInTheFileSystemsCase) {
  test::TempDir dir;
  // The temporary folder itself is plain ASCII on both platforms.
  const std::string base = kWindows ? UpperAscii(dir.path())
                                    : FromFsPath(std::filesystem::canonical(ToFsPath(dir.path())));
  const std::string given = JoinPath(dir.path(), "Klient Tavo č");
  std::filesystem::create_directory(ToFsPath(given));
  const std::string expected = kWindows ? base + "\\KLIENT TAVO Č\\" : base + "/Klient Tavo č/";
  EXPECT_EQ(ClosingFolder(given), expected);
  EXPECT_EQ(ClosingFolder(" " + given + std::string(1, kPathSep) + " "), expected);
  // Blank: this program's own folder.
  std::string own = ProgramFolder();
  if (!EndsWith(own, std::string(1, kPathSep)))
    own += kPathSep;
  EXPECT_EQ(ClosingFolder(""), kWindows ? UpperAscii(own) : own);
  EXPECT_EQ(ClosingFolder("  "), kWindows ? UpperAscii(own) : own);
  // Relative: against the current directory.
  const std::string cwd = FromFsPath(std::filesystem::current_path());
  EXPECT_EQ(ClosingFolder("klient"), kWindows ? UpperAscii(cwd) + "\\KLIENT\\" : cwd + "/klient/");
}

TEST(ClosingFolder, PathsCompareAsTheFileSystemDoes) {
  const struct {
    const char* a;
    const char* b;
    bool same_on_windows;
    bool same_on_linux;
  } cases[] = {
      {"/x/tavo/", "/x/tavo/", true, true},          {"/x/tavo/", "/x/TAVO/", true, false},
      {"/x/klient č/", "/X/KLIENT Č/", true, false}, {"/x/tavo/", "/x/tavo2/", false, false},
      {"/x/tavo/", "/x/tavo", false, false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(SamePathText(t.a, t.b), kWindows ? t.same_on_windows : t.same_on_linux)
        << t.a << " " << t.b;
  }
}

TEST(ClosingFolder, FolderPartKeepsItsSeparator) {
  const std::string sep(1, kPathSep);
  EXPECT_EQ(FolderWithSeparator("a" + sep + "b" + sep + "TAVO.EXE"), "a" + sep + "b" + sep);
  EXPECT_EQ(FolderWithSeparator(sep + "TAVO.EXE"), sep);
  EXPECT_EQ(FolderWithSeparator("TAVO.EXE"), "");
}

}  // namespace
}  // namespace dorvex
