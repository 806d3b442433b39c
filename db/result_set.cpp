#include "db/result_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace dorvex::db {
namespace {

class MemoryReader final : public SeekableReader {
 public:
  explicit MemoryReader(std::shared_ptr<const std::string> bytes)
      : SeekableReader(bytes->size()), bytes_(std::move(bytes)) {}

 private:
  void ReadRange(uint64_t offset, void* buf, size_t n) override {
    std::memcpy(buf, bytes_->data() + offset, n);
  }

  std::shared_ptr<const std::string> bytes_;
};

// Keeps the spool alive through the buffer that owns it.
class SpoolReader final : public SeekableReader {
 public:
  SpoolReader(std::shared_ptr<const ContentBuffer> owner, const TempSpool& spool)
      : SeekableReader(spool.Size()), owner_(std::move(owner)), spool_(spool) {}

 private:
  void ReadRange(uint64_t offset, void* buf, size_t n) override { spool_.ReadAt(offset, buf, n); }

  std::shared_ptr<const ContentBuffer> owner_;
  const TempSpool& spool_;
};

std::string ReadWhole(const ContentSource& source) {
  auto r = source.OpenReader();
  std::string out;
  char buf[65536];
  while (size_t n = r->Read(buf, sizeof buf))
    out.append(buf, n);
  return out;
}

}  // namespace

std::unique_ptr<ContentReader> MemoryContentReader(std::shared_ptr<const std::string> bytes) {
  return std::make_unique<MemoryReader>(std::move(bytes));
}

void ContentBuffer::Append(const void* data, size_t n) {
  if (!spool_ && memory_.size() + n <= spill_at_) {
    memory_.append(static_cast<const char*>(data), n);
    return;
  }
  if (!spool_) {
    spool_ = TempSpool::Create();
    spool_->Append(memory_.data(), memory_.size());
    std::string().swap(memory_);
  }
  spool_->Append(data, n);
}

uint64_t ContentBuffer::Size() const {
  return spool_ ? spool_->Size() : memory_.size();
}

std::unique_ptr<ContentReader> ContentBuffer::OpenReader() const {
  // Readers share ownership of the bytes, so they may outlive the query.
  std::shared_ptr<const ContentBuffer> self = shared_from_this();
  if (spool_)
    return std::make_unique<SpoolReader>(self, *spool_);
  return MemoryContentReader(std::shared_ptr<const std::string>(self, &memory_));
}

const Cell& ResultSet::AtIndex(size_t column) const {
  if (column >= columns_.size())
    throw LayerError("Field index out of range");
  if (Eof())
    throw LayerError("No current record");
  return rows_[current_][column];
}

const Cell& ResultSet::At(std::string_view field) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (EqualsIgnoreCase(columns_[i], field))
      return AtIndex(i);
  }
  // A bare position, for unnamed columns (object_ID(...) and the like).
  size_t index = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), index);
  if (ec == std::errc() && end == field.data() + field.size() && !field.empty())
    return AtIndex(index);
  throw LayerError("Field '" + std::string(field) + "' not found");
}

namespace {

int64_t CellInteger(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::kNull:
      return 0;
    case Cell::Kind::kInteger:
      return c.integer;
    case Cell::Kind::kReal:
      return static_cast<int64_t>(std::llround(c.real));
    case Cell::Kind::kText: {
      std::string t = Trim(c.text);
      if (t.empty())
        return 0;
      int64_t v = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && end == t.data() + t.size())
        return v;
      char* stop = nullptr;
      double d = std::strtod(t.c_str(), &stop);
      if (stop && *stop == '\0')
        return static_cast<int64_t>(std::llround(d));
      throw LayerError("'" + c.text + "' is not a valid integer value");
    }
    case Cell::Kind::kContent:
      break;
  }
  throw LayerError("A large value is not an integer");
}

}  // namespace

bool ResultSet::IsNull(std::string_view field) const {
  return At(field).kind == Cell::Kind::kNull;
}

std::string ResultSet::AsText(std::string_view field) const {
  const Cell& c = At(field);
  switch (c.kind) {
    case Cell::Kind::kNull:
      return {};
    case Cell::Kind::kInteger:
      return std::to_string(c.integer);
    case Cell::Kind::kReal: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", c.real);
      return buf;
    }
    case Cell::Kind::kText:
      return c.text;
    case Cell::Kind::kContent:
      return ReadWhole(*c.content);
  }
  return {};
}

int64_t ResultSet::AsInteger(std::string_view field) const {
  return CellInteger(At(field));
}

int64_t ResultSet::AsIntegerAt(int column) const {
  if (column < 0)
    throw LayerError("Field index out of range");
  return CellInteger(AtIndex(static_cast<size_t>(column)));
}

bool ResultSet::AsBoolean(std::string_view field) const {
  const Cell& c = At(field);
  if (c.kind == Cell::Kind::kText) {
    std::string t = Trim(c.text);
    if (EqualsIgnoreCase(t, "true"))
      return true;
    if (EqualsIgnoreCase(t, "false") || t.empty())
      return false;
  }
  return CellInteger(c) != 0;
}

std::unique_ptr<ContentReader> ResultSet::OpenContent(std::string_view field) {
  const Cell& c = At(field);
  switch (c.kind) {
    case Cell::Kind::kContent:
      return c.content->OpenReader();
    case Cell::Kind::kNull:
      return MemoryContentReader(std::make_shared<const std::string>());
    default:
      return MemoryContentReader(std::make_shared<const std::string>(AsText(field)));
  }
}

}  // namespace dorvex::db
