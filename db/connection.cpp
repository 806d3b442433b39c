#include "db/connection.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/background_writer.h"
#include "base/output_file.h"
#include "base/path.h"
#include "base/text.h"

namespace dorvex::db {

std::unique_ptr<PreparedStatement> Connection::Prepare(const std::string&) {
  return nullptr;
}

int64_t Connection::ExecuteCommand(const std::string&, int) {
  throw LayerError("This connection cannot write");
}
void Connection::BeginTransaction() {
  throw LayerError("This connection has no transactions");
}
void Connection::Commit() {
  throw LayerError("This connection has no transactions");
}
void Connection::Rollback() {
  throw LayerError("This connection has no transactions");
}

size_t SeekableReader::Read(void* buf, size_t n) {
  const size_t k = static_cast<size_t>(std::min<uint64_t>(n, length_ - pos_));
  if (k)
    ReadRange(pos_, buf, k);
  pos_ += k;
  return k;
}

void SeekableReader::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (offset > length_ || n > length_ - offset)
    throw LayerError("Read past the end of a value");
  if (n)
    ReadRange(offset, buf, n);
}

uint64_t SaveContentToFile(ContentReader& reader,
                           const std::string& path,
                           const SaveOptions& options) {
  std::string* head = options.head;
  // Removed again unless every byte of the value arrived and was written.
  OutputFile out(path);
  // 1 MB pieces, no larger than the value, and not zero-filled: most
  // modules are small and clearing a megabyte for each would cost more
  // than the copy.
  constexpr uint64_t kPiece = 1u << 20;
  // From this size on, the next piece is read while the last is written.
  // Below it the thread would cost more than the overlap saves.
  constexpr uint64_t kOverlapFrom = 4 * kPiece;
  const std::optional<uint64_t> known = reader.Size();
  const size_t size = static_cast<size_t>(
      std::min<uint64_t>(std::max<uint64_t>(known.value_or(kPiece), 4096), kPiece));
  if (head)
    head->clear();
  const auto keep_head = [head](const char* bytes, size_t n) {
    if (head && head->size() < 4)
      head->append(bytes, std::min<size_t>(n, 4 - head->size()));
  };
  if (known && *known >= kOverlapFrom) {
    BackgroundWriter writer(out, size, options.hash);
    for (;;) {
      char* buf = writer.Buffer();
      const size_t n = reader.Read(buf, size);
      if (n == 0)
        break;
      keep_head(buf, n);
      writer.Submit(n);
    }
    writer.Finish();
  } else {
    const auto buf = std::make_unique_for_overwrite<char[]>(size);
    while (size_t n = reader.Read(buf.get(), size)) {
      keep_head(buf.get(), n);
      out.Write(buf.get(), n);
      if (options.hash)
        options.hash->Update(buf.get(), n);
    }
  }
  if (options.flush)
    out.Flush();
  out.Commit();
  return out.written();
}

}  // namespace dorvex::db
