// The terminal prompt for a value: the validating edit's checks applied to a
// typed answer, asked again after a failed check, the preset as default.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "controls/value_prompt.h"

namespace dorvex::controls {
namespace {

TEST(ValuePrompt, AppliesTheChecksAndAsksAgain) {
  struct Case {
    const char* input;
    bool interactive;
    const char* preset;
    std::function<void(TKEdit&)> configure;
    const char* answer;
    const char* printed;  // a part of what the terminal shows
  } cases[] = {
      {"abc\n150\n12.5\n", true, "",
       [](TKEdit& e) {
         e.Number().Valid = true;
         e.Number().ValueMax = 100;
         e.SetEditType(TTypeEdit::teCurrency);
       },
       "12,50", "Maximální číselná hodnota je \"100\""},
      {"abc\n7\n", true, "", [](TKEdit& e) { e.SetEditType(TTypeEdit::teInteger); }, "7",
       "Zadaná číselná hodnota \"abc\" není číslo !"},
      {"\nx\n", true, "", [](TKEdit& e) { e.SetRequired(true); }, "x",
       "Zadání položky je povinné !"},
      {"jan novak\n", true, "", [](TKEdit& e) { e.CaseMode = TCaseMode::cmProperCase; },
       "Jan Novak", "Name"},
      {"\n", true, "C:\\quenta\\TAVO", nullptr, "C:\\quenta\\TAVO", "[C:\\quenta\\TAVO]"},
      {"", true, "preset", nullptr, "preset", ""},
      {"typed\n", false, "preset", nullptr, "preset", ""},
  };
  for (const Case& c : cases) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fputs(c.input, in);
    std::rewind(in);
    char* out_buf = nullptr;
    size_t out_size = 0;
    std::FILE* out = open_memstream(&out_buf, &out_size);
    PromptField field{"Name", c.preset, c.configure, false, u','};
    const std::string answer = PromptValue(field, in, out, c.interactive);
    std::fclose(out);
    std::fclose(in);
    const std::string printed(out_buf, out_size);
    free(out_buf);
    EXPECT_EQ(answer, c.answer) << c.input;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace dorvex::controls
