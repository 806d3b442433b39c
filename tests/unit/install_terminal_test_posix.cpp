// The installation dialog on a terminal: answers typed at its prompts reach
// the model, the search form is a numbered list, and without a terminal
// (or once input ends) nothing is installed.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/data_module.h"
#include "base/files.h"
#include "base/path.h"
#include "db/module_store.h"
#include "install/deployment.h"
#include "install/install_dialog.h"
#include "install/install_dialog_terminal.h"
#include "install_fakes.h"
#include "test_support.h"

namespace dorvex {
namespace {

class TerminalDialogTest : public ::testing::Test {
 protected:
  TerminalDialogTest() {
    db::DataConnection::SetFactoryForTesting(test::FakeServer);
    test::ServerAnswers().clear();
    shell_.programs = JoinPath(root_.path(), "programs");
    shell_.desktop = JoinPath(root_.path(), "desktop");
  }
  ~TerminalDialogTest() override {
    db::DataConnection::SetFactoryForTesting(nullptr);
    if (in_)
      std::fclose(in_);
    if (out_)
      std::fclose(out_);
  }

  // Runs the terminal dialog with `input` typed; returns what it printed.
  std::string Run(const std::string& input, bool interactive = true) {
    in_ = std::tmpfile();
    out_ = std::tmpfile();
    std::fputs(input.c_str(), in_);
    std::rewind(in_);
    TerminalInstallDialog view(dialog_, in_, out_, interactive);
    view.Run();
    std::rewind(out_);
    std::string printed;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0)
      printed.append(buf, n);
    return printed;
  }

  test::TempDir root_;
  test::CapturedLog log_;
  test::ScriptedUi ui_;
  test::InstallSteps steps_;
  TFrm_Data_Inst data_{steps_, CommandLine("Dorvex")};
  test::FakeShell shell_;
  TFrm_SRV_PASSWORD dialog_{data_, "Dorvex", shell_, RealFileSystem()};
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

TEST_F(TerminalDialogTest, WithoutATerminalThePresetIsShownAndNothingInstalled) {
  const std::string printed = Run("1\n", false);
  EXPECT_NE(printed.find("Typ instalace: Standardní"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Bez terminálu nelze údaje zadat: Ukončit program"), std::string::npos);
  EXPECT_TRUE(ui_.terminated);
  EXPECT_TRUE(steps_.calls.empty());
}

TEST_F(TerminalDialogTest, AnswersReachTheFieldsAndEndOfInputEndsTheProgram) {
  const std::string folder = root_.path();
  // Cloud2; server kept; Windows authentication; folder; database cleared;
  // then input ends at the final choice.
  const std::string printed = Run("3\n\na\n" + folder + "\n-\n");
  EXPECT_EQ(dialog_.cxCB_InstalationType().text, "Cloud2");
  EXPECT_EQ(dialog_.E_Server().text, deployment::kHostedServerB);
  EXPECT_TRUE(dialog_.Ch_Autentifikace());
  EXPECT_FALSE(data_.FInstal_user);
  EXPECT_EQ(dialog_.kCestaTavou().text, folder);
  EXPECT_EQ(dialog_.kHlavniDatabaze().text, "");
  // The login fields were shown, not asked.
  EXPECT_NE(printed.find("Správcovské jméno:  (nepoužije se)"), std::string::npos) << printed;
  EXPECT_TRUE(ui_.terminated);
  EXPECT_TRUE(steps_.calls.empty());
}

TEST_F(TerminalDialogTest, DiscoveryAsANumberedListThenInstall) {
  test::ServerAnswers()[store::kDatabaseListSql] = {{"name"}, {{"FIRMA"}, {"JINA"}}};
  for (const char* db : {"FIRMA", "JINA"}) {
    for (const char* t : {"C0000", "T20KFH"})
      test::ServerAnswers()[store::ObjectIdSql(db, t)] = {{""}, {{"1"}}};
  }
  const std::string folder = JoinPath(root_.path(), "Klient");
  ui_.answers = {MsgResult::kYes, MsgResult::kNo};  // make the folder; no desktop link
  const std::string printed = Run("\nsrv\nn\nsa\ntajne heslo\n" + folder + "\n?\n2\n\n1\n");
  EXPECT_NE(printed.find("== Vyhledání databáze =="), std::string::npos) << printed;
  EXPECT_NE(printed.find("  1) FIRMA\n  2) JINA\n"), std::string::npos) << printed;
  // The password is never printed.
  EXPECT_EQ(printed.find("tajne"), std::string::npos);
  EXPECT_EQ(dialog_.kHlavniDatabaze().text, "JINA");
  EXPECT_EQ(data_.FPassword, "tajne heslo");
  EXPECT_TRUE(RealFileSystem().FolderExists(folder));
  ASSERT_EQ(steps_.calls.size(), 2u);
  EXPECT_EQ(steps_.calls[0], "aktualizuj " + folder + " prvni");
  EXPECT_TRUE(ui_.terminated);
}

TEST_F(TerminalDialogTest, AFailedInstallAsksTheFieldsAgain) {
  // A server that refuses the login: the dialog stays; the second round
  // ends the program.
  const std::string printed =
      Run("\nbad\nn\n\n\n" + root_.path() + "\n\n1\n" + "\n\n\n\n\n\n\n" + "2\n");
  EXPECT_EQ(ui_.shown, std::vector<std::string>{install_dialog::kNelzeSePripojit});
  EXPECT_EQ(dialog_.E_Server().text, "bad");
  size_t rounds = 0;
  for (size_t p = printed.find("Typ instalace ["); p != std::string::npos;
       p = printed.find("Typ instalace [", p + 1)) {
    ++rounds;
  }
  EXPECT_EQ(rounds, 2u) << printed;
  EXPECT_TRUE(ui_.terminated);
  EXPECT_TRUE(steps_.calls.empty());
}

}  // namespace
}  // namespace dorvex
