#include "tools/modstore/plan_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "common/settings_file.h"
#include "db/connection.h"
#include "db/module_store.h"
#include "sync/module_decision.h"
#include "sync/module_names.h"
#include "sync/module_signature.h"

namespace dorvex::modstore {
namespace {

// Characters, not bytes, so that columns line up with Czech names.
size_t Width(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Quoted(const std::string& s) {
  if (s.empty())
    return "(none)";
  std::string r = "\"";
  r += Printable(s);
  r += '"';
  return r;
}

std::string Why(const ModuleDecision& d,
                const std::string& soubor,
                const std::string& verze,
                const std::string& datum,
                std::optional<int64_t> velikost) {
  switch (d.action) {
    case ModuleAction::kKeep:
      if (verze.empty() && datum.empty())
        return "the server gives no version or stamp to compare";
      if (verze.empty())
        return "stamp as on the server (the server gives no version)";
      if (datum.empty())
        return "version as on the server (the server gives no stamp)";
      return "version and stamp as on the server";
    case ModuleAction::kReplace: {
      std::string r;
      if (d.version_differs)
        r = "version " + Quoted(d.local_version) + " here, " + Quoted(verze) + " on the server";
      if (d.stamp_differs) {
        if (!r.empty())
          r += "; ";
        r += "stamp " + Quoted(d.local_stamp) + " here, " + Quoted(datum) + " on the server";
      }
      return r;
    }
    case ModuleAction::kNew:
      return "not on the workstation" +
             (velikost ? ", " + std::to_string(*velikost) + " bytes to download" : std::string());
    case ModuleAction::kPassedOver:
    case ModuleAction::kOptedOut:
    case ModuleAction::kNameRefused:
      return NotHandledReason(d.action, soubor, d.name_problem);
  }
  return {};
}

const char* Word(ModuleAction a) {
  switch (a) {
    case ModuleAction::kKeep:
      return "kept";
    case ModuleAction::kReplace:
      return "replaced";
    case ModuleAction::kNew:
      return "new";
    case ModuleAction::kPassedOver:
      return "passed over";
    case ModuleAction::kOptedOut:
      return "opted out";
    case ModuleAction::kNameRefused:
      return "refused";
  }
  return "";
}

void Describe(const std::string& settings_file,
              const UpgradeOptOuts& opt_outs,
              const std::string& problem,
              FileSystem& files,
              std::ostream& out) {
  out << "settings file: ";
  if (IsBlank(settings_file)) {
    out << "none given, so nothing is opted out\n";
  } else if (!problem.empty()) {
    out << settings_file << ": " << problem << '\n';
  } else if (!files.FileExists(settings_file)) {
    out << settings_file << " does not exist, so nothing is opted out\n";
  } else {
    out << settings_file << " (opts out " << opt_outs.size() << " module"
        << (opt_outs.size() == 1 ? "" : "s") << ")\n";
  }
}

}  // namespace

std::string Printable(const std::string& s) {
  std::string r;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      r += buf;
    } else {
      r += c;
    }
  }
  return r;
}

void WriteReportLines(const std::vector<ReportLine>& lines, std::ostream& out) {
  size_t name_width = 0;
  for (const ReportLine& l : lines)
    name_width = std::max(name_width, Width(l.name));
  name_width = std::min<size_t>(name_width, 32);
  for (const ReportLine& l : lines) {
    out << l.word << std::string(12 - std::min<size_t>(l.word.size(), 11), ' ') << l.name
        << std::string(name_width - std::min(name_width, Width(l.name)), ' ') << "  " << l.why
        << '\n';
  }
}

std::string NotHandledReason(ModuleAction action,
                             const std::string& soubor,
                             const std::string& name_problem) {
  switch (action) {
    case ModuleAction::kPassedOver:
      return "not of a file class the update handles";
    case ModuleAction::kOptedOut:
      return "the settings file keeps the workstation's own (UPGRADE " +
             Printable(UpperAscii(soubor)) + "=0)";
    case ModuleAction::kNameRefused:
      return "name refused: " + name_problem;
    default:
      return {};
  }
}

std::string KeyRefusal(const PublicKey& key,
                       const PublicationState& accepted,
                       const std::string& soubor,
                       const std::string& verze,
                       const std::string& datum,
                       uint64_t size,
                       const std::string& otisk,
                       const std::string& podpis,
                       std::optional<int64_t> publikace) {
  PublishedModule m;
  m.name = soubor;
  m.version = verze;
  m.stamp = datum;
  m.size = size;
  m.hash = Trim(otisk);
  m.publication = publikace.value_or(0);
  switch (CheckModuleSignature(key, m, podpis)) {
    case SignatureCheck::kMissing:
      return IsBlank(podpis) ? "not signed" : "signed, but the row has no hash";
    case SignatureCheck::kMalformed:
      return "its signature is malformed";
    case SignatureCheck::kBad:
      return "its signature does not verify with the key";
    case SignatureCheck::kValid:
      break;
  }
  const auto last = accepted.find(UpperAscii(soubor));
  if (last != accepted.end() && m.publication < last->second) {
    return "publication " + std::to_string(m.publication) + " is older than the " +
           std::to_string(last->second) + " this workstation accepted";
  }
  return {};
}

PlanCounts WritePlan(db::Query& list,
                     FileSystem& files,
                     const std::string& client_folder,
                     const std::string& settings_file,
                     const PlanKey* key,
                     std::ostream& out) {
  // As the update pass reads the settings file: once, and only when named.
  std::string problem;
  const UpgradeOptOuts opt_outs = UpgradeOptOuts::Load(settings_file, &problem);
  out << "client folder: " << client_folder << '\n';
  Describe(settings_file, opt_outs, problem, files, out);
  out << '\n';

  // The workstation's files found as the update pass finds them.
  ModuleFileNames client(files.CaseSensitiveNames());
  std::vector<ReportLine> lines;
  PlanCounts counts;
  SeenModuleNames seen;
  for (; !list.Eof(); list.Next()) {
    // The pass's own reading of a row, and its own decision.
    const std::string soubor = list.AsText(store::kColSoubor);
    const std::string verze = Trim(list.AsText(store::kColVerze));
    const std::string datum = Trim(list.AsText(store::kColDatumCompilace));
    const ModuleDecision d = DecideModule(files, client, client_folder, soubor, verze, datum,
                                          IsBlank(settings_file) ? nullptr : &opt_outs, seen);
    std::optional<int64_t> velikost;
    if (!list.IsNull(store::kColVelikost))
      velikost = list.AsInteger(store::kColVelikost);
    std::string refusal;
    if (key && d.Transfers()) {
      std::optional<int64_t> publikace;
      if (key->columns.signature && !list.IsNull(store::kColPublikace))
        publikace = list.AsInteger(store::kColPublikace);
      refusal = KeyRefusal(key->key, key->accepted, soubor, verze, datum,
                           static_cast<uint64_t>(std::max<int64_t>(velikost.value_or(0), 0)),
                           key->columns.hash ? list.AsText(store::kColOtisk) : std::string(),
                           key->columns.signature ? list.AsText(store::kColPodpis) : std::string(),
                           publikace);
    }
    if (!refusal.empty()) {
      ++counts.refused_by_key;
      lines.push_back({"refused", Printable(soubor),
                       refusal + (d.action == ModuleAction::kNew ? " (instead of new)"
                                                                 : " (instead of replaced)")});
      continue;
    }
    switch (d.action) {
      case ModuleAction::kKeep:
        ++counts.kept;
        break;
      case ModuleAction::kReplace:
        ++counts.replaced;
        break;
      case ModuleAction::kNew:
        ++counts.added;
        break;
      case ModuleAction::kPassedOver:
        ++counts.passed_over;
        break;
      case ModuleAction::kOptedOut:
        ++counts.opted_out;
        break;
      case ModuleAction::kNameRefused:
        ++counts.refused;
        break;
    }
    if (d.Transfers())
      counts.download_bytes += static_cast<uint64_t>(std::max<int64_t>(velikost.value_or(0), 0));
    lines.push_back({Word(d.action), Printable(soubor), Why(d, soubor, verze, datum, velikost)});
  }

  WriteReportLines(lines, out);

  const int total = static_cast<int>(lines.size());
  out << '\n';
  std::string others = std::to_string(counts.kept) + " kept, " + std::to_string(counts.opted_out) +
                       " opted out, " + std::to_string(counts.passed_over) + " passed over, " +
                       std::to_string(counts.refused) + " refused";
  if (counts.Changes() == 0) {
    out << "nothing would change (" << total << " row" << (total == 1 ? "" : "s") << ": " << others
        << ")\n";
  } else {
    out << counts.Changes() << " of " << total << " rows would change (" << counts.replaced
        << " replaced, " << counts.added << " new";
    if (key)
      out << ", " << counts.refused_by_key << " refused by the key";
    out << "; " << counts.download_bytes << " bytes to download); " << others << '\n';
  }
  if (counts.refused_by_key > 0) {
    out << "the key refuses " << counts.refused_by_key << " row"
        << (counts.refused_by_key == 1 ? "" : "s") << " the update would fetch: publish "
        << (counts.refused_by_key == 1 ? "it" : "them")
        << " again with \"dorvex-store add --sign\"\n";
  }
  if (counts.refused > 0) {
    out << "the update refuses " << counts.refused << " row name"
        << (counts.refused == 1 ? "" : "s")
        << " on every workstation: remove them with \"dorvex-store remove\"\n";
  }
  return counts;
}

}  // namespace dorvex::modstore
