#include "sync/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/clock.h"
#include "base/path.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint64_t kMax32 = 0xFFFFFFFE;

void Put16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, uint64_t v) {
  Put16(b, static_cast<uint32_t>(v & 0xFFFF));
  Put16(b, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}

uint16_t NameFlags(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return kFlagUtf8;
  }
  return 0;
}

FILE* OpenForReading(const std::string& path) {
  const fs::path p = ToFsPath(path);
#ifdef _WIN32
  FILE* f = _wfopen(p.c_str(), L"rb");
#else
  FILE* f = std::fopen(p.c_str(), "rb");
#endif
  if (!f) {
    throw std::system_error(errno, std::generic_category(),
                            "Nelze otevřít soubor \"" + path + "\"");
  }
  return f;
}

}  // namespace

ZipWriter::ZipWriter(std::ostream& out) : out_(out) {
  const LocalTime t = SystemClock().Now();
  dos_time_ = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  dos_date_ = static_cast<uint16_t>((std::max(t.year - 1980, 0) << 9) | (t.month << 5) | t.day);
}

void ZipWriter::WriteLocalHeader(const Entry& e) {
  std::string h;
  Put32(h, 0x04034b50);
  Put16(h, 20);
  Put16(h, NameFlags(e.name));
  Put16(h, e.method);
  Put16(h, dos_time_);
  Put16(h, dos_date_);
  Put32(h, e.crc);
  Put32(h, e.compressed);
  Put32(h, e.size);
  Put16(h, static_cast<uint32_t>(e.name.size()));
  Put16(h, 0);
  h += e.name;
  out_.write(h.data(), static_cast<std::streamsize>(h.size()));
}

template <class Read>
void ZipWriter::AddStream(const std::string& name, ZipMethod method, Read&& read) {
  if (finished_)
    throw std::logic_error("zip archive already finished");
  if (name.empty() || name.size() > 0xFFFF)
    throw std::invalid_argument("bad zip entry name");
  if (entries_.size() >= 0xFFFF)
    throw std::length_error("too many zip entries");
  Entry e;
  e.name = name;
  e.method = static_cast<uint16_t>(method);
  const std::streamoff start = out_.tellp();
  if (start < 0)
    throw std::runtime_error("zip output is not seekable");
  e.offset = static_cast<uint64_t>(start);
  WriteLocalHeader(e);

  std::vector<unsigned char> in(kChunk), packed(kChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  z_stream zs{};
  if (method == ZipMethod::kDeflated && deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED,
                                                     -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  struct End {
    z_stream* zs;
    bool on;
    ~End() {
      if (on)
        deflateEnd(zs);
    }
  } end{&zs, method == ZipMethod::kDeflated};

  auto emit = [&](const unsigned char* p, size_t n) {
    out_.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    e.compressed += n;
  };
  for (;;) {
    const size_t n = read(in.data(), in.size());
    e.size += n;
    crc = crc32(crc, in.data(), static_cast<uInt>(n));
    if (method == ZipMethod::kStored) {
      emit(in.data(), n);
      if (n == 0)
        break;
      continue;
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      zs.next_out = packed.data();
      zs.avail_out = static_cast<uInt>(packed.size());
      rc = deflate(&zs, flush);
      emit(packed.data(), packed.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (n == 0)
      break;
  }
  if (e.size > kMax32 || e.compressed > kMax32 || e.offset > kMax32) {
    throw std::length_error("zip entry too large: " + name);
  }
  e.crc = static_cast<uint32_t>(crc);
  if (!out_)
    throw std::runtime_error("writing the zip archive failed");
  const std::streamoff after = out_.tellp();
  out_.seekp(start);
  WriteLocalHeader(e);
  out_.seekp(after);
  if (!out_)
    throw std::runtime_error("writing the zip archive failed");
  entries_.push_back(std::move(e));
}

void ZipWriter::AddBytes(const std::string& name, std::string_view data, ZipMethod method) {
  size_t pos = 0;
  AddStream(name, method, [&](unsigned char* buf, size_t cap) {
    const size_t n = std::min(cap, data.size() - pos);
    std::copy_n(data.data() + pos, n, buf);
    pos += n;
    return n;
  });
}

void ZipWriter::AddFile(const std::string& name, const std::string& path, ZipMethod method) {
  FILE* f = OpenForReading(path);
  struct Close {
    FILE* f;
    ~Close() { std::fclose(f); }
  } close{f};
  AddStream(name, method, [&](unsigned char* buf, size_t cap) {
    const size_t n = std::fread(buf, 1, cap, f);
    if (n == 0 && std::ferror(f)) {
      throw std::system_error(errno, std::generic_category(), "Čtení souboru \"" + path + "\"");
    }
    return n;
  });
}

void ZipWriter::AddFolder(const std::string& name) {
  AddBytes(name.ends_with('/') ? name : name + "/", {}, ZipMethod::kStored);
}

int ZipWriter::AddTree(const std::string& folder, const std::string& prefix, ZipMethod method) {
  std::vector<fs::path> items;
  for (const auto& it : fs::recursive_directory_iterator(ToFsPath(folder))) {
    if (it.is_directory() || it.is_regular_file())
      items.push_back(it.path());
  }
  // Sorted, so an archive of the same tree is the same archive.
  std::sort(items.begin(), items.end());
  int files = 0;
  const fs::path base = ToFsPath(folder);
  for (const fs::path& p : items) {
    const std::u8string u = p.lexically_relative(base).generic_u8string();
    const std::string rel = prefix + std::string(u.begin(), u.end());
    if (fs::is_directory(p)) {
      AddFolder(rel);
    } else {
      AddFile(rel, FromFsPath(p), method);
      ++files;
    }
  }
  return files;
}

void ZipWriter::Finish() {
  if (finished_)
    return;
  finished_ = true;
  const std::streamoff cd_start = out_.tellp();
  std::string cd;
  for (const Entry& e : entries_) {
    Put32(cd, 0x02014b50);
    Put16(cd, 20);  // made by: MS-DOS attributes, version 2.0
    Put16(cd, 20);
    Put16(cd, NameFlags(e.name));
    Put16(cd, e.method);
    Put16(cd, dos_time_);
    Put16(cd, dos_date_);
    Put32(cd, e.crc);
    Put32(cd, e.compressed);
    Put32(cd, e.size);
    Put16(cd, static_cast<uint32_t>(e.name.size()));
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put32(cd, e.name.ends_with('/') ? 0x10 : 0x20);  // directory / archive attribute
    Put32(cd, e.offset);
    cd += e.name;
  }
  if (static_cast<uint64_t>(cd_start) + cd.size() > kMax32) {
    throw std::length_error("zip archive too large");
  }
  const size_t cd_size = cd.size();
  Put32(cd, 0x06054b50);
  Put16(cd, 0);
  Put16(cd, 0);
  Put16(cd, static_cast<uint32_t>(entries_.size()));
  Put16(cd, static_cast<uint32_t>(entries_.size()));
  Put32(cd, cd_size);
  Put32(cd, static_cast<uint64_t>(cd_start));
  Put16(cd, 0);
  out_.write(cd.data(), static_cast<std::streamsize>(cd.size()));
  out_.flush();
  if (!out_)
    throw std::runtime_error("writing the zip archive failed");
}

void ZipSingleFile(const std::string& file,
                   const std::string& entry_name,
                   const std::string& archive) {
  std::ofstream out(ToFsPath(archive), std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::system_error(errno, std::generic_category(),
                            "Nelze vytvořit archiv \"" + archive + "\"");
  }
  ZipWriter zip(out);
  zip.AddFile(entry_name, file);
  zip.Finish();
}

}  // namespace dorvex
