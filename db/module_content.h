// Reading the content of modules from the module table: the content
// statement prepared once for all the modules of a pass, and a reader that
// fetches a large module in bounded pieces, so that memory stays flat with
// drivers that hold a whole value in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/connection.h"

namespace dorvex::db {

class DataConnection;

// Above this length (the module list's Velikost) a module is read over
// the network in pieces rather than with the one content statement, so
// that a lost connection costs a piece, not the module.
inline constexpr uint64_t kModuleChunkThreshold = 1u << 20;
// The largest piece: what a driver holds at once of a large module.
inline constexpr uint64_t kModuleChunkBytes = 4u << 20;
// The first piece of a module, before a rate is known: small enough for a
// slow link.
inline constexpr uint64_t kModuleFirstPieceBytes = 512u << 10;

// The content statement of one module table. Run gives what
// ProvedSql(spojeni, ModuleContentSql(table, soubor)) gives, and reports a
// failure the same way, with that exact statement text; the statement is
// prepared at the first run where the backend allows, and sent as that
// text where it does not (or where the prepared one fails at its first
// run). Used from one thread at a time.
class ModuleContentQuery {
 public:
  ModuleContentQuery(DataConnection& spojeni, std::string table);
  ~ModuleContentQuery();
  ModuleContentQuery(const ModuleContentQuery&) = delete;
  ModuleContentQuery& operator=(const ModuleContentQuery&) = delete;

  std::unique_ptr<Query> Run(const std::string& soubor);
  // As Run, but a failure is logged and then raised as it came, so that a
  // caller can tell a lost connection from a refused statement.
  std::unique_ptr<Query> Execute(const std::string& soubor);
  // The connection was opened anew: the statement is prepared again.
  void Reset();
  // True once a prepared statement serves the runs.
  bool Prepared() const { return prepared_ != nullptr; }

 private:
  // The prepared statement's first run, which proves it: its rows, or
  // nullptr when the text statement must serve (or the statement was
  // proven before).
  std::unique_ptr<Query> RunPreparedFirstTime(const std::string& soubor);

  DataConnection& spojeni_;
  std::string table_;
  std::unique_ptr<PreparedStatement> prepared_;
  bool tried_ = false;
  bool proven_ = false;  // the prepared statement has run once
};

// What a module's content did meanwhile that no retry mends: its row went,
// or the value changed while it was read.
class ModuleChanged : public ServerError {
 public:
  using ServerError::ServerError;
};

// Exactly `length` bytes of module `soubor`'s content from `offset` (from
// 0), read with ModuleChunkSql. A failed statement is logged as ProvedSql
// logs it and raised as it came; a row that is gone or a piece of another
// length raises ModuleChanged. The reader offers random access.
std::unique_ptr<ContentReader> ReadModulePiece(DataConnection& spojeni,
                                               const std::string& table,
                                               const std::string& soubor,
                                               uint64_t offset,
                                               uint64_t length);

// The content of one module of known length, read by offset and length
// with ModuleChunkSql, `chunk` bytes a statement. Sequential reads go
// through the pieces in order; ReadAt (the zip reader's) is served from
// the last two pieces fetched. A statement that fails (logged as by
// ProvedSql), a row that is gone, or a piece of the wrong length (the
// module changed meanwhile) raises ServerError, whose Czech message names
// the module and the piece.
class ModuleChunkReader final : public SeekableReader {
 public:
  ModuleChunkReader(DataConnection& spojeni,
                    std::string table,
                    std::string soubor,
                    uint64_t size,
                    uint64_t chunk = kModuleChunkBytes);
  ~ModuleChunkReader() override;

  // Statements sent so far (benchmarks, tests).
  int Statements() const { return statements_; }

 private:
  struct Piece {
    uint64_t index = UINT64_MAX;
    std::unique_ptr<ContentReader> reader;
  };
  void ReadRange(uint64_t offset, void* buf, size_t n) override;
  ContentReader& PieceAt(uint64_t index);

  DataConnection& spojeni_;
  std::string table_;
  std::string soubor_;
  uint64_t chunk_;
  Piece pieces_[2];
  size_t next_ = 0;
  int statements_ = 0;
};

}  // namespace dorvex::db
