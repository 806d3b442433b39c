// The module table as the fake database answers the update pass: the list
// of modules under the statement text the pass sends for it.
#pragma once

#include <string>
#include <vector>

#include "fake_db.h"

namespace dorvex::test {

// Lists `names` as the rows of REI_AKTMODULY (no version, one stamp, ten
// bytes each) and returns the list, for a test to change single values.
inline FakeTable& ListModules(FakeConnection& db, const std::vector<std::string>& names) {
  // The literal text: a change of the statement shows here.
  FakeTable& list = db.results
                        ["select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha) From "
                         "REI_AKTMODULY with(NoLock)"];
  list = {{"SOUBOR", "VERZE", "DATUMCOMPILACE", "Velikost"}, {}};
  for (const std::string& n : names)
    list.rows.push_back({n, "", "202601010000", "10"});
  return list;
}

}  // namespace dorvex::test
