#include "common/ini_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/path.h"
#include "base/text.h"

namespace dorvex {

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Cannot write the settings file " + path), path_(path) {}

namespace {

struct Line {
  size_t begin;  // first byte of the line
  size_t end;    // end of its text, before the line break
  size_t next;   // first byte after the line break
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    const size_t next = nl == std::string::npos ? text.size() : nl + 1;
    size_t end = nl == std::string::npos ? text.size() : nl;
    if (end > at && text[end - 1] == '\r')
      --end;
    lines.push_back({at, end, next});
    at = next;
  }
  return lines;
}

enum class Kind { kBlank, kComment, kSection, kKey };

struct Parsed {
  Kind kind;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value as read
};

std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

Parsed Parse(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty())
    return {Kind::kBlank, {}, {}};
  if (t[0] == ';')
    return {Kind::kComment, {}, {}};
  if (t[0] == '[') {
    const size_t close = t.find(']');
    return {Kind::kSection,
            Trim(std::string_view(t).substr(
                1, close == std::string::npos ? std::string::npos : close - 1)),
            {}};
  }
  const size_t eq = t.find('=');
  if (eq == std::string::npos)
    return {Kind::kKey, t, {}};
  return {Kind::kKey, Trim(std::string_view(t).substr(0, eq)),
          Unquote(Trim(std::string_view(t).substr(eq + 1)))};
}

std::string_view LineText(const std::string& text, const Line& l) {
  return std::string_view(text).substr(l.begin, l.end - l.begin);
}

// Where a section lies: its header line and the line after its last line.
struct SectionSpan {
  size_t header;
  size_t end;
};

std::optional<SectionSpan> FindSection(const std::string& text,
                                       const std::vector<Line>& lines,
                                       std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = Parse(LineText(text, lines[i]));
    if (p.kind != Kind::kSection || !EqualsIgnoreCase(p.name, section))
      continue;
    size_t j = i + 1;
    while (j < lines.size() && Parse(LineText(text, lines[j])).kind != Kind::kSection) {
      ++j;
    }
    return SectionSpan{i, j};
  }
  return std::nullopt;
}

// New lines follow the file's own line breaks; a new file gets CR LF.
std::string LineBreakOf(const std::string& text) {
  const size_t nl = text.find('\n');
  if (nl != std::string::npos && (nl == 0 || text[nl - 1] != '\r'))
    return "\n";
  return "\r\n";
}

}  // namespace

std::optional<std::string> IniText::Get(std::string_view section, std::string_view key) const {
  const auto lines = SplitLines(bytes_);
  const auto span = FindSection(bytes_, lines, section);
  if (!span)
    return std::nullopt;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    Parsed p = Parse(LineText(bytes_, lines[i]));
    if (p.kind == Kind::kKey && EqualsIgnoreCase(p.name, key))
      return std::move(p.value);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniText::Entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const auto lines = SplitLines(bytes_);
  const auto span = FindSection(bytes_, lines, section);
  if (!span)
    return out;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    Parsed p = Parse(LineText(bytes_, lines[i]));
    if (p.kind == Kind::kKey)
      out.emplace_back(std::move(p.name), std::move(p.value));
  }
  return out;
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const auto lines = SplitLines(bytes_);
  const std::string eol = LineBreakOf(bytes_);
  const auto span = FindSection(bytes_, lines, section);
  if (!span) {
    if (!bytes_.empty() && bytes_.back() != '\n')
      bytes_ += eol;
    bytes_ += "[" + std::string(section) + "]" + eol;
    bytes_ += std::string(key) + "=" + std::string(value) + eol;
    return;
  }
  size_t last_key = span->header;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    const Parsed p = Parse(LineText(bytes_, lines[i]));
    if (p.kind != Kind::kKey)
      continue;
    if (EqualsIgnoreCase(p.name, key)) {
      // The key keeps its spelling; the line is rewritten as key=value.
      bytes_.replace(lines[i].begin, lines[i].end - lines[i].begin,
                     p.name + "=" + std::string(value));
      return;
    }
    last_key = i;
  }
  const Line& after = lines[last_key];
  std::string insert = std::string(key) + "=" + std::string(value) + eol;
  if (after.next == after.end)
    insert = eol + insert;  // last line without a break
  bytes_.insert(after.next, insert);
}

namespace {

bool ReadWholeFile(const std::filesystem::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The read-only mark of the file as the platform keeps it (the owner's
// write permission elsewhere), so that even a privileged user does not
// replace a file that was meant to stay.
bool IsReadOnly(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  if (ec)
    return false;
  return (st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path tmp = target;
  tmp += ".~" + std::to_string(tick % 1000000007) + "-" + std::to_string(counter++) + ".tmp";
  return tmp;
}

}  // namespace

std::string ReadIniFileValue(const std::string& path,
                             std::string_view section,
                             std::string_view key) {
  std::string bytes;
  if (IsBlank(path) || !ReadWholeFile(ToFsPath(path), bytes))
    return {};
  const auto v = IniText(std::move(bytes)).Get(Utf8ToCp1250(section), Utf8ToCp1250(key));
  return v ? Cp1250ToUtf8(*v) : std::string();
}

void WriteIniFileValue(const std::string& path,
                       std::string_view section,
                       std::string_view key,
                       std::string_view value) {
  if (IsBlank(path))
    throw IniWriteError(path);
  const std::filesystem::path target = ToFsPath(path);
  std::error_code ec;
  std::string bytes;
  const bool exists = std::filesystem::exists(target, ec);
  if (exists && (IsReadOnly(target) || !ReadWholeFile(target, bytes)))
    throw IniWriteError(path);

  IniText text(std::move(bytes));
  text.Set(Utf8ToCp1250(section), Utf8ToCp1250(key), Utf8ToCp1250(value));

  const std::filesystem::path tmp = TemporaryBeside(target);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(text.bytes().data(), static_cast<std::streamsize>(text.bytes().size()));
    out.close();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      throw IniWriteError(path);
    }
  }
  if (exists) {
    std::filesystem::permissions(tmp, std::filesystem::status(target, ec).permissions(), ec);
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw IniWriteError(path);
  }
}

}  // namespace dorvex
