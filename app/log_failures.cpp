#include "app/log_failures.h"

#include <string>

#include "base/ui.h"
#include "common/event_log.h"

namespace dorvex {

void ShowLogFailuresToUser() {
  SetLogFailureReporter([](const std::string& text) {
    CurrentUi().ShowMessage(text, "", MsgIcon::kNone, MsgButtons::kOk);
  });
}

}  // namespace dorvex
