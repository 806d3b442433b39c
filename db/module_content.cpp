#include "db/module_content.h"

#include <algorithm>
#include <cstring>

#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "db/result_set.h"

namespace dorvex::db {

ModuleContentQuery::ModuleContentQuery(DataConnection& spojeni, std::string table)
    : spojeni_(spojeni), table_(std::move(table)) {}

ModuleContentQuery::~ModuleContentQuery() = default;

std::unique_ptr<Query> ModuleContentQuery::RunPreparedFirstTime(const std::string& soubor) {
  if (!tried_) {
    tried_ = true;
    try {
      prepared_ = spojeni_.Prepare(store::ModuleContentSqlPrepared(table_));
    } catch (const std::exception&) {
      // A lost link shows again at the text statement; anything else is
      // the driver's refusal of the marker, and the text serves.
      prepared_.reset();
    }
  }
  if (prepared_ && !proven_) {
    // A driver may accept the marker when preparing and refuse it when
    // running; then every run sends the text, and a real fault is reported
    // once, by the text statement.
    try {
      auto q = prepared_->Execute(soubor, kQueryTimeoutS);
      proven_ = true;
      return q;
    } catch (const std::exception&) {
      prepared_.reset();
    }
  }
  return nullptr;
}

std::unique_ptr<Query> ModuleContentQuery::Run(const std::string& soubor) {
  if (auto q = RunPreparedFirstTime(soubor))
    return q;
  const std::string text = store::ModuleContentSql(table_, soubor);
  if (!prepared_)
    return ProvedSql(spojeni_, text);
  return ProvedSqlJako(spojeni_, text, [&] { return prepared_->Execute(soubor, kQueryTimeoutS); });
}

std::unique_ptr<Query> ModuleContentQuery::Execute(const std::string& soubor) {
  if (auto q = RunPreparedFirstTime(soubor))
    return q;
  const std::string text = store::ModuleContentSql(table_, soubor);
  if (!prepared_)
    return ExecuteLogged(spojeni_, text);
  try {
    return prepared_->Execute(soubor, kQueryTimeoutS);
  } catch (const LayerError&) {
    throw;
  } catch (const std::exception& e) {
    LogStatementFailure(spojeni_, text, e.what());
    throw;
  }
}

void ModuleContentQuery::Reset() {
  prepared_.reset();
  tried_ = false;
  proven_ = false;
}

std::unique_ptr<ContentReader> ReadModulePiece(DataConnection& spojeni,
                                               const std::string& table,
                                               const std::string& soubor,
                                               uint64_t offset,
                                               uint64_t length) {
  const std::string piece =
      "část od bajtu " + std::to_string(offset) + " (" + std::to_string(length) + " bajtů)";
  std::unique_ptr<Query> q =
      ExecuteLogged(spojeni, store::ModuleChunkSql(table, soubor, offset, length));
  if (q->Eof())
    throw ModuleChanged("Modul " + soubor + " byl během stahování odstraněn ze serveru.");
  std::unique_ptr<ContentReader> r = q->OpenContent(store::kColUloha);
  const auto changed = [&](const std::string& got) {
    return ModuleChanged("Modul " + soubor + " se během stahování na serveru změnil: " + piece +
                         " má na serveru " + got + ".");
  };
  if (const std::optional<uint64_t> size = r->Size(); size.value_or(UINT64_MAX) != length)
    throw changed(size ? std::to_string(*size) + " bajtů" : "neznámou délku");
  if (!r->CanReadAt()) {
    // Held in memory, one piece at most.
    auto bytes = std::make_shared<std::string>(static_cast<size_t>(length), '\0');
    size_t got = 0;
    while (got < bytes->size()) {
      const size_t n = r->Read(bytes->data() + got, bytes->size() - got);
      if (n == 0)
        throw changed(std::to_string(got) + " bajtů");
      got += n;
    }
    r = MemoryContentReader(std::move(bytes));
  }
  return r;
}

ModuleChunkReader::ModuleChunkReader(DataConnection& spojeni,
                                     std::string table,
                                     std::string soubor,
                                     uint64_t size,
                                     uint64_t chunk)
    : SeekableReader(size),
      spojeni_(spojeni),
      table_(std::move(table)),
      soubor_(std::move(soubor)),
      chunk_(std::max<uint64_t>(chunk, 1)) {}

ModuleChunkReader::~ModuleChunkReader() = default;

ContentReader& ModuleChunkReader::PieceAt(uint64_t index) {
  for (Piece& p : pieces_) {
    if (p.index == index)
      return *p.reader;
  }
  Piece& p = pieces_[next_];
  next_ = (next_ + 1) % 2;
  // The old piece goes first, so at most two are held at any moment.
  p.index = UINT64_MAX;
  p.reader.reset();
  const uint64_t offset = index * chunk_;
  const uint64_t length = std::min(chunk_, *Size() - offset);
  ++statements_;
  std::unique_ptr<ContentReader> r;
  try {
    r = ReadModulePiece(spojeni_, table_, soubor_, offset, length);
  } catch (const ModuleChanged&) {
    throw;
  } catch (const std::exception&) {
    throw ServerError("Modul " + soubor_ + ": část od bajtu " + std::to_string(offset) + " (" +
                      std::to_string(length) + " bajtů) nelze stáhnout ze serveru.");
  }
  p.reader = std::move(r);
  p.index = index;
  return *p.reader;
}

void ModuleChunkReader::ReadRange(uint64_t offset, void* buf, size_t n) {
  auto* out = static_cast<char*>(buf);
  while (n > 0) {
    const uint64_t index = offset / chunk_;
    const uint64_t within = offset - index * chunk_;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, chunk_ - within));
    PieceAt(index).ReadAt(within, out, k);
    out += k;
    offset += k;
    n -= k;
  }
}

}  // namespace dorvex::db
