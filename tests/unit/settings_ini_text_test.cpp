#include <gtest/gtest.h>

#include <string>

#include "common/ini_file.h"

namespace dorvex {
namespace {

struct Edit {
  const char* what;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

const Edit kEdits[] = {
    {"new file", "", "SQL", "Server", "srv", "[SQL]\r\nServer=srv\r\n"},
    {"replace in place, other lines untouched",
     "; hlava\r\n[SQL]\r\n  Server = old  \r\nuser=sa\r\n\r\n[B]\r\nx=1\r\n", "sql", "SERVER",
     "new", "; hlava\r\n[SQL]\r\nServer=new\r\nuser=sa\r\n\r\n[B]\r\nx=1\r\n"},
    {"new key after the last key line of its section",
     "[A]\r\nk1=v1\r\n\r\n; pozn\r\n[B]\r\nx=1\r\n", "a", "k2", "v2",
     "[A]\r\nk1=v1\r\nk2=v2\r\n\r\n; pozn\r\n[B]\r\nx=1\r\n"},
    {"new key in a section without keys", "[A]\r\n\r\n[B]\r\nx=1\r\n", "A", "k", "v",
     "[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n"},
    {"new section at the end", "[A]\r\nk1=v1\r\n\r\n", "N", "k", "v",
     "[A]\r\nk1=v1\r\n\r\n[N]\r\nk=v\r\n"},
    {"last line without a line break", "[A]\r\nk1=v1", "A", "k2", "v2",
     "[A]\r\nk1=v1\r\nk2=v2\r\n"},
    {"new section after a last line without a break", "[A]\r\nk1=v1", "B", "k", "v",
     "[A]\r\nk1=v1\r\n[B]\r\nk=v\r\n"},
    {"the file's own line breaks", "[A]\nk1=v1\n", "A", "k2", "v2", "[A]\nk1=v1\nk2=v2\n"},
    {"first of two equal sections", "[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "3",
     "[A]\r\nk=3\r\n[A]\r\nk=2\r\n"},
    {"keys before any section do not count", "k=0\r\n[A]\r\n", "A", "k", "1",
     "k=0\r\n[A]\r\nk=1\r\n"},
    {"empty value stored", "[A]\r\nk=v\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
    {"section header with spaces", " [ A ] \r\nk1=v1\r\n", "A", "k2", "v2",
     " [ A ] \r\nk1=v1\r\nk2=v2\r\n"},
};

class IniEdit : public ::testing::TestWithParam<Edit> {};

TEST_P(IniEdit, ChangesOnlyTheKeyLine) {
  const Edit& e = GetParam();
  IniText text(e.before);
  text.Set(e.section, e.key, e.value);
  EXPECT_EQ(text.bytes(), e.after) << e.what;
  EXPECT_EQ(text.Get(e.section, e.key), e.value) << e.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniEdit, ::testing::ValuesIn(kEdits));

TEST(IniRead, ValuesAreTrimmedUnquotedAndFoundWithoutRegardToCase) {
  const IniText text(
      "top=1\r\n[SQL]\r\n  Server =  srv 1  \r\nq=\"a b\"\r\ns='x'\r\nhalf=\"x\r\n"
      "; k=comment\r\nbare\r\n[upgrade]\r\ntavo.exe=0\r\n");
  EXPECT_EQ(text.Get("sql", "SERVER"), "srv 1");
  EXPECT_EQ(text.Get("SQL", "q"), "a b");
  EXPECT_EQ(text.Get("SQL", "s"), "x");
  EXPECT_EQ(text.Get("SQL", "half"), "\"x");
  EXPECT_EQ(text.Get("SQL", "bare"), "");
  EXPECT_EQ(text.Get("UPGRADE", "TAVO.EXE"), "0");
  EXPECT_FALSE(text.Get("SQL", "; k").has_value());
  EXPECT_FALSE(text.Get("SQL", "top").has_value());
  EXPECT_FALSE(text.Get("Missing", "k").has_value());
}

}  // namespace
}  // namespace dorvex
