// A value asked for on a terminal with the checks of a validating edit:
// the answer must pass what leaving the edit would check (required text,
// numeric normalisation and limits), typed characters follow its case
// rule, and a failed check prints the edit's message and asks again. An
// empty answer takes the preset. The terminal views of the dialogs use it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "controls/k_edit.h"

namespace dorvex::controls {

struct PromptField {
  std::string label;   // UTF-8, printed before the answer
  std::string preset;  // UTF-8, the default answer
  // Sets the edit's properties (EditType, Number, Required, CaseMode...).
  std::function<void(TKEdit&)> configure;
  // Shown as asterisks (the preset is not printed).
  bool password = false;
  // 0: the workstation's decimal separator.
  char16_t decimal_separator = 0;
};

// The checked answer (UTF-8, normalised as the edit leaves it). A terminal
// that is not interactive, and the end of input, give the preset unasked.
std::string PromptValue(const PromptField& field, std::FILE* in, std::FILE* out, bool interactive);

}  // namespace dorvex::controls
