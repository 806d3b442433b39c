// A fully fetched result: the rows of one statement held by value, large
// values as content sources that can be read again, in any order. Both
// backends hand this out as their Query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/temp_spool.h"

namespace dorvex::db {

// Where a large value lives; each OpenContent makes a fresh reader.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  virtual std::unique_ptr<ContentReader> OpenReader() const = 0;
};

// Collects one value chunk by chunk: in memory up to `spill_at` bytes,
// then in an anonymous temporary file. Always held by a shared_ptr.
class ContentBuffer : public ContentSource, public std::enable_shared_from_this<ContentBuffer> {
 public:
  static constexpr size_t kDefaultSpillAt = 4u << 20;
  explicit ContentBuffer(size_t spill_at = kDefaultSpillAt) : spill_at_(spill_at) {}
  void Append(const void* data, size_t n);
  uint64_t Size() const;
  bool Spilled() const { return spool_ != nullptr; }
  std::unique_ptr<ContentReader> OpenReader() const override;

 private:
  size_t spill_at_;
  std::string memory_;
  std::unique_ptr<TempSpool> spool_;
};

struct Cell {
  enum class Kind { kNull, kInteger, kReal, kText, kContent };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  std::shared_ptr<const ContentSource> content;
};

class ResultSet : public Query {
 public:
  explicit ResultSet(std::vector<std::string> columns) : columns_(std::move(columns)) {}
  void AddRow(std::vector<Cell> row) { rows_.push_back(std::move(row)); }

  int RecordCount() const override { return static_cast<int>(rows_.size()); }
  bool Eof() const override { return current_ >= rows_.size(); }
  void Next() override {
    if (current_ < rows_.size())
      ++current_;
  }
  int FieldCount() const override { return static_cast<int>(columns_.size()); }
  bool IsNull(std::string_view field) const override;
  std::string AsText(std::string_view field) const override;
  int64_t AsInteger(std::string_view field) const override;
  bool AsBoolean(std::string_view field) const override;
  int64_t AsIntegerAt(int column) const override;
  std::unique_ptr<ContentReader> OpenContent(std::string_view field) override;

 private:
  const Cell& At(std::string_view field) const;
  const Cell& AtIndex(size_t column) const;

  std::vector<std::string> columns_;
  std::vector<std::vector<Cell>> rows_;
  size_t current_ = 0;
};

// Readers over a value held in memory, and over a temporary file.
std::unique_ptr<ContentReader> MemoryContentReader(std::shared_ptr<const std::string> bytes);

}  // namespace dorvex::db
