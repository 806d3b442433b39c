// How a run ends, as the program's exit code (the README has the table).
#pragma once

namespace dorvex {

// 0 and 1 are success.
enum class RunExit : int {
  kDone = 0,               // modules replaced; the dialog: the client installed
  kNothingToDo = 1,        // every module was current; the client restarted
  kDatabaseNotOpened = 2,  // the database could not be opened
  kUserGaveUp = 3,         // the user gave up (closing step, locked file), or
                           // ended the dialog without installing
  kPassFailed = 4,         // an error ended the run; the client folder is whole;
                           // the dialog: an installation failed and none was done
  kRowsRefused = 5,        // module names from the server were refused
  kFolderBusy = 6,         // another pass held the client folder (also
                           // for the dialog's installation)
  kClientNotStarted = 7,   // the modules are in place, but the client could
                           // not be started (also after the dialog's
                           // installation)
  kNotAsPublished = 8,     // modules were not what was published (content
                           // hash; with a pinned key, signature or
                           // publication number): nothing changed
  kServerLost = 9,         // the server stayed out of reach or the link kept
                           // failing, after every retry: nothing changed
};

}  // namespace dorvex
