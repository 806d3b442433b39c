#include "sync/swap.h"

#include <set>
#include <stdexcept>
#include <unordered_set>

#include "base/file_error.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/event_log.h"
#include "sync/file_classes.h"
#include "sync/module_names.h"

namespace dorvex {

namespace {

constexpr const char* kOldSuffix = ".old";
constexpr const char* kJournalHeader = "DORVEX-VYMENA 1";
// A journal of 100,000 pairs is far below this; a larger file is not ours.
constexpr size_t kMaxJournalBytes = 64u << 20;

// Where the swap stands: targets are being moved aside (a crash is undone)
// or files have started to move in (a crash is finished).
enum class Phase { kMovingAside, kMovingIn };

// Paths in the journal are relative to the client and staging folders,
// components joined with "/", so the journal does not depend on how the
// folder was spelled on the command line.
bool RelativeTo(const std::string& root, const std::string& path, std::string& rel) {
  std::string prefix = root;
  if (!EndsWithSeparator(prefix))
    prefix += kPathSep;
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
    return false;
  rel = path.substr(prefix.size());
  for (char& c : rel) {
    if (c == '\\' || c == '/')
      c = '/';
  }
  return true;
}

std::string FromRelative(const std::string& root, const std::string& rel) {
  std::string native = rel;
  for (char& c : native) {
    if (c == '/')
      c = kPathSep;
  }
  return AppendToFolder(root, native);
}

// A journal is input like any other file: every component must be a plain
// name, so a damaged or planted journal cannot reach outside the folders.
bool IsSafeRelative(const std::string& rel) {
  if (rel.empty())
    return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos)
      end = rel.size();
    if (!IsPlainModuleName(std::string_view(rel).substr(start, end - start)))
      return false;
    start = end + 1;
  }
  return true;
}

std::string JournalText(Phase phase,
                        const std::vector<SwapPair>& pairs,
                        const std::string& client,
                        const std::string& staging) {
  std::string text = std::string(kJournalHeader) + "\n";
  text += phase == Phase::kMovingAside ? "FAZE ODSUNUTI\n" : "FAZE PRESUN\n";
  for (const SwapPair& p : pairs) {
    std::string staged, target;
    if (!RelativeTo(staging, p.staged, staged) || !RelativeTo(client, p.target, target))
      throw std::logic_error("swap pair outside its folders: " + p.target);
    text += "P " + staged + "\t" + target + "\n";
  }
  text += "KONEC " + std::to_string(pairs.size()) + "\n";
  return text;
}

bool ParseJournal(const std::string& text,
                  const std::string& client,
                  const std::string& staging,
                  Phase& phase,
                  std::vector<SwapPair>& pairs) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      return false;  // every line of a whole journal ends with a break
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.size() < 3 || lines[0] != kJournalHeader)
    return false;
  if (lines[1] == "FAZE ODSUNUTI")
    phase = Phase::kMovingAside;
  else if (lines[1] == "FAZE PRESUN")
    phase = Phase::kMovingIn;
  else
    return false;
  pairs.clear();
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    const size_t tab = l.find('\t');
    if (l.rfind("P ", 0) != 0 || tab == std::string::npos)
      return false;
    const std::string staged = l.substr(2, tab - 2), target = l.substr(tab + 1);
    if (!IsSafeRelative(staged) || !IsSafeRelative(target))
      return false;
    pairs.push_back({FromRelative(staging, staged), FromRelative(client, target)});
  }
  return lines.back() == "KONEC " + std::to_string(pairs.size());
}

// The folders whose entries the swap changes: the client folder and any
// subfolder a packed module's entries go to.
std::set<std::string> TargetFolders(const std::vector<SwapPair>& pairs) {
  std::set<std::string> folders;
  for (const SwapPair& p : pairs)
    folders.insert(FolderOf(p.target));
  return folders;
}

void FlushFolders(FileSystem& files, const std::set<std::string>& folders) {
  for (const std::string& f : folders)
    files.FlushFolder(f);
}

// The journal named as such in the error, with the system's reason.
void WriteJournal(FileSystem& files, const std::string& journal, const std::string& text) {
  try {
    files.WriteFileDurably(journal, text);
  } catch (const FileError& e) {
    throw FileError("Nelze zapsat deník výměny modulů", journal, e.code());
  }
}

void RemoveJournal(FileSystem& files, const std::string& journal) {
  files.Delete(journal);
  files.FlushFolder(FolderOf(journal));
}

struct Renamed {
  std::string target;
  std::string old;
};

void RenameBack(FileSystem& files, const std::vector<Renamed>& renamed) {
  for (const Renamed& r : renamed)
    files.Move(r.old, r.target);
}

// An ".old" file beside its target. With the target present the ".old" is
// a leftover copy and goes; without it, it is the only copy of the module
// and is put back.
void SettleOld(FileSystem& files, const std::string& target) {
  const std::string old = target + kOldSuffix;
  if (!files.FileExists(old))
    return;
  if (files.FileExists(target)) {
    files.Delete(old);
  } else if (files.Move(old, target)) {
    ZapisDoLogu("Soubor " + target + " obnoven z " + old);
  }
}

void UndoSwap(FileSystem& files, const std::vector<SwapPair>& pairs) {
  for (const SwapPair& p : pairs)
    SettleOld(files, p.target);
  FlushFolders(files, TargetFolders(pairs));
}

void FinishSwap(FileSystem& files, const std::vector<SwapPair>& pairs) {
  for (const SwapPair& p : pairs) {
    const std::string old = p.target + kOldSuffix;
    if (files.FileExists(p.staged)) {
      // Not moved in yet. Whatever stands at the target is moved aside
      // first, keeping one copy of the module at every moment.
      if (files.FileExists(p.target)) {
        if (files.FileExists(old))
          files.Delete(old);
        files.Move(p.target, old);
      }
      files.CreateFolders(FolderOf(p.target));
      if (files.Move(p.staged, p.target))
        ZapisDoLogu("Soubor " + p.target + " dokončen ze staženého " + p.staged);
    }
    SettleOld(files, p.target);
  }
  FlushFolders(files, TargetFolders(pairs));
}

}  // namespace

std::string StagingFolder(const std::string& cesta_klienta) {
  return AppendToFolder(cesta_klienta, kStagingName);
}

SwapOutcome ProvedVymenu(FileSystem& files,
                         Ui& ui,
                         const std::string& client_folder,
                         const std::string& staging,
                         const std::vector<SwapPair>& all_pairs,
                         bool staged_durable) {
  // A staged file that is not there cannot replace anything: its target
  // keeps the module it has.
  std::vector<SwapPair> pairs;
  std::vector<std::string> staged;
  for (const SwapPair& p : all_pairs) {
    if (files.FileExists(p.staged)) {
      pairs.push_back(p);
      staged.push_back(p.staged);
    } else {
      ZapisDoLogu("Soubor " + p.target + " nebyl nahrazen, ponechána původní verze");
    }
  }
  if (pairs.empty())
    return SwapOutcome::kSwapped;
  // Only files that are safely on the disk may replace the client's: the
  // journal would otherwise finish a swap with files a power cut emptied.
  if (!staged_durable)
    files.FlushFiles(staged);
  const std::string journal = JoinPath(staging, kSwapJournalName);
  WriteJournal(files, journal, JournalText(Phase::kMovingAside, pairs, client_folder, staging));

  // What the pass logged so far is in the file before the first rename.
  FlushEventLog();
  std::vector<Renamed> renamed;
  for (;;) {
    renamed.clear();
    std::string locked;
    for (const SwapPair& p : pairs) {
      SettleOld(files, p.target);
      if (!files.FileExists(p.target))
        continue;  // a module new to this workstation
      const std::string old = p.target + kOldSuffix;
      // A leftover copy that could not be deleted stands where the target
      // must go: that copy is what the user has to release, not the target.
      const std::string& blocking = files.FileExists(old) ? old : p.target;
      if (&blocking == &p.target && files.Move(p.target, old)) {
        renamed.push_back({p.target, old});
      } else {
        ZapisDoLogu("Soubor " + blocking + " je blokován ");
        locked = blocking;
        break;
      }
    }
    if (locked.empty())
      break;
    RenameBack(files, renamed);
    const MsgResult answer = ui.ShowMessage(
        "Soubor " + locked +
            " je blokován. Po uvolnění souboru pokračujte nebo reinstalaci klienta ukončete. "
            "Pokračovat? ",
        "Chyba", MsgIcon::kError, MsgButtons::kYesNo);
    if (answer != MsgResult::kYes) {
      RemoveJournal(files, journal);
      return SwapOutcome::kGaveUp;
    }
  }

  // The program is ending (the host was closed during a transfer): the
  // targets get their names back and the staged files wait for the next
  // pass.
  if (ui.Terminated()) {
    RenameBack(files, renamed);
    RemoveJournal(files, journal);
    return SwapOutcome::kTerminated;
  }

  const std::set<std::string> folders = TargetFolders(pairs);
  FlushFolders(files, folders);
  try {
    WriteJournal(files, journal, JournalText(Phase::kMovingIn, pairs, client_folder, staging));
  } catch (const FileError&) {
    RenameBack(files, renamed);
    RemoveJournal(files, journal);
    throw;
  }

  for (const std::string& folder : folders)
    files.CreateFolders(folder);
  std::unordered_set<std::string> received;
  for (const SwapPair& p : pairs) {
    if (files.Move(p.staged, p.target))
      received.insert(p.target);
    else
      files.Delete(p.staged);
  }
  std::unordered_set<std::string> moved_aside;
  for (const Renamed& r : renamed) {
    moved_aside.insert(r.target);
    if (received.count(r.target)) {
      files.Delete(r.old);
    } else {
      // No new file arrived (its row vanished, or the move failed): the
      // workstation keeps the module it had.
      files.Move(r.old, r.target);
      ZapisDoLogu("Soubor " + r.target + " nebyl nahrazen, ponechána původní verze");
    }
  }
  for (const SwapPair& p : pairs) {
    if (!received.count(p.target) && !moved_aside.count(p.target))
      ZapisDoLogu("Soubor " + p.target + " nebyl nainstalován");
  }
  FlushFolders(files, folders);
  RemoveJournal(files, journal);
  return SwapOutcome::kSwapped;
}

bool ObnovPrerusenouVymenu(FileSystem& files, const std::string& client_folder) {
  const std::string staging = StagingFolder(client_folder);
  const std::string journal = JoinPath(staging, kSwapJournalName);
  bool repaired = false;
  std::string text;
  if (ReadSmallRegularFile(journal, kMaxJournalBytes, text) == SmallFileRead::kOk) {
    Phase phase;
    std::vector<SwapPair> pairs;
    if (ParseJournal(text, client_folder, staging, phase, pairs)) {
      ZapisDoLogu("Nalezena přerušená výměna modulů: " + journal);
      if (phase == Phase::kMovingAside) {
        UndoSwap(files, pairs);
        ZapisDoLogu("Přerušená výměna vrácena, klient má původní moduly");
      } else {
        FinishSwap(files, pairs);
        ZapisDoLogu("Přerušená výměna dokončena, klient má nové moduly");
      }
    } else {
      ZapisDoLogu("Deník výměny modulů " + journal + " je poškozený a nebyl použit");
    }
    RemoveJournal(files, journal);
    repaired = true;
  }
  // An ".old" beside a handled module is what an interrupted pass left:
  // with its module missing it is the only copy and is put back, never
  // deleted; with the module present it is a stale copy and goes.
  for (const std::string& name : files.FindFiles(client_folder, "*.old", kAttrAnyFile)) {
    if (!EndsWith(UpperAscii(name), ".OLD"))
      continue;
    const std::string base = name.substr(0, name.size() - 4);
    if (!IsPlainModuleName(base) || !PatriDoAktualizace(base))
      continue;
    const std::string target = JoinPath(client_folder, base);
    const std::string old = JoinPath(client_folder, name);
    if (files.FileExists(target)) {
      if (files.Delete(old))
        ZapisDoLogu("Soubor " + old + " zbyl z přerušené reinstalace, odstraněn");
    } else if (files.Move(old, target)) {
      ZapisDoLogu("Soubor " + target + " obnoven z " + old);
    }
    repaired = true;
  }
  if (repaired)
    files.FlushFolder(client_folder);
  return repaired;
}

}  // namespace dorvex
