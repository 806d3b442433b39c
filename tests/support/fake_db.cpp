#include "fake_db.h"

#include <cstring>

#include "base/text.h"
#include "db/result_set.h"

namespace dorvex::test {

namespace {

class FakeQuery final : public db::Query {
 public:
  explicit FakeQuery(FakeTable t) : t_(std::move(t)) {}
  int RecordCount() const override { return static_cast<int>(t_.rows.size()); }
  bool Eof() const override { return row_ >= t_.rows.size(); }
  void Next() override { ++row_; }
  int FieldCount() const override { return static_cast<int>(t_.columns.size()); }
  bool IsNull(std::string_view f) const override { return !Value(f); }
  std::string AsText(std::string_view f) const override { return Value(f).value_or(""); }
  int64_t AsInteger(std::string_view f) const override {
    const FakeValue v = Value(f);
    return v && !v->empty() ? std::stoll(*v) : 0;
  }
  bool AsBoolean(std::string_view f) const override { return AsInteger(f) != 0; }
  int64_t AsIntegerAt(int column) const override {
    return AsInteger(t_.columns.at(static_cast<size_t>(column)));
  }
  std::unique_ptr<db::ContentReader> OpenContent(std::string_view f) override {
    return db::MemoryContentReader(std::make_shared<const std::string>(Value(f).value_or("")));
  }

 private:
  FakeValue Value(std::string_view f) const {
    if (Eof())
      throw db::LayerError("no current row");
    for (size_t i = 0; i < t_.columns.size(); ++i) {
      if (EqualsIgnoreCase(t_.columns[i], f))
        return t_.rows[row_][i];
    }
    // A bare position, as the real result sets take it.
    if (!f.empty() && f.find_first_not_of("0123456789") == std::string_view::npos &&
        std::stoul(std::string(f)) < t_.columns.size()) {
      return t_.rows[row_][std::stoul(std::string(f))];
    }
    throw db::LayerError("unknown field " + std::string(f));
  }
  FakeTable t_;
  size_t row_ = 0;
};

}  // namespace

std::unique_ptr<db::Query> FakeConnection::Execute(const std::string& sql, int) {
  executed.push_back(sql);
  if (handler)
    handler(sql);
  auto it = results.find(sql);
  if (it == results.end())
    throw db::ServerError("Invalid object name");
  return std::make_unique<FakeQuery>(it->second);
}

}  // namespace dorvex::test
