// The terminal view of the progress panel, for the native build.
#pragma once

#include <memory>
#include <ostream>

#include "sync/progress_panel.h"

namespace dorvex {

// On a TTY the panel is redrawn in place; otherwise a line is printed only
// when its text changes.
std::unique_ptr<ProgressPanelView> CreateTerminalPanelView(std::ostream& out, bool tty);

}  // namespace dorvex
