// What the user sees when the event log cannot be written: the box the
// program has always shown, now decided here rather than by the log.
#pragma once

namespace dorvex {

// From now on, a line the log cannot write shows "Chyba zápisu do logu "
// with the system's code in a message box through the current Ui.
void ShowLogFailuresToUser();

}  // namespace dorvex
