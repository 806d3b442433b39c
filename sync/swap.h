// The swap of a reinstallation: every target is moved aside to ".old", a
// locked one rolls the attempt back and asks the user, then the staged
// files move in and the ".old" files go. A journal in the staging folder,
// written durably before the first rename, lets the next start finish or
// undo a swap that a crash or a power cut interrupted, so the client folder
// is always all-old or all-new.
#pragma once

#include <string>
#include <vector>

namespace dorvex {

class FileSystem;
class Ui;

// One module file: where it was staged and where it goes.
struct SwapPair {
  std::string staged;
  std::string target;
};

enum class SwapOutcome {
  kSwapped,     // every pair went through (a pair whose file could not move in
                // kept its old module, and was logged)
  kGaveUp,      // the user answered No at a locked file; the folder is as before
  kTerminated,  // the program is ending; the folder is as before
};

// The staging folder under a client folder: where a reinstallation puts
// the modules it fetched until the swap moves them in.
inline constexpr const char* kStagingName = "reinstalaceKlient";
std::string StagingFolder(const std::string& cesta_klienta);

// The journal's name inside the staging folder.
inline constexpr const char* kSwapJournalName = "reinstalace.journal";

// Runs the swap for pairs under `client_folder` and `staging`. The staged
// files are flushed to disk first. Raises FileError (the file and the
// system's reason) with the client folder as it was when the staged files
// or the journal cannot be made durable.
// `staged_durable`: the staged files were made durable as they were
// written (Windows), so the swap does not flush them again.
SwapOutcome ProvedVymenu(FileSystem& files,
                         Ui& ui,
                         const std::string& client_folder,
                         const std::string& staging,
                         const std::vector<SwapPair>& pairs,
                         bool staged_durable = false);

// Repairs what an interrupted pass left in `client_folder`: a swap its
// journal shows was under way is undone (while targets were being moved
// aside) or finished (once files had started to move in); then an ".old"
// of a handled module is put back when the module is missing, and deleted
// when the module is there. Writes
// each repair to the event log; true when anything was repaired. Needs no
// database, so it runs before one is opened.
bool ObnovPrerusenouVymenu(FileSystem& files, const std::string& client_folder);

}  // namespace dorvex
