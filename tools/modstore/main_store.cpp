// dorvex-store: creates an embedded module store and fills its module table.
//   dorvex-store create <folder> <database> [--table NAME]
//   dorvex-store add <folder> <database> [--table NAME] [--zip] [--zip-dir DIR]
//                [--name SOUBOR] [--version V] [--stamp S] <file>...
//   dorvex-store list <folder> <database> [--table NAME]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/path.h"
#include "db/module_store.h"
#include "sync/module_identity.h"
#include "sync/zip_writer.h"
#include "tools/modstore/module_store_file.h"

namespace fs = std::filesystem;
using namespace dorvex;
using dorvex::modstore::ModuleRow;
using dorvex::modstore::StoreFile;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  dorvex-store create <folder> <database> [--table NAME]\n"
    "  dorvex-store add <folder> <database> [--table NAME] [--zip] [--zip-dir DIR]\n"
    "               [--name SOUBOR] [--version V] [--stamp S] <file>...\n"
    "  dorvex-store list <folder> <database> [--table NAME]\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string command, folder, database;
  std::string table = store::kDefaultModuleTable;
  bool zip = false;
  std::optional<std::string> zip_dir, name, version, stamp;
  std::vector<std::string> files;
};

Options Parse(int argc, char** argv) {
  std::vector<std::string> positional;
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        throw UsageError(a + " needs a value");
      return argv[++i];
    };
    if (a == "--table") {
      o.table = value();
    } else if (a == "--zip") {
      o.zip = true;
    } else if (a == "--zip-dir") {
      o.zip_dir = value();
    } else if (a == "--name") {
      o.name = value();
    } else if (a == "--version") {
      o.version = value();
    } else if (a == "--stamp") {
      o.stamp = value();
    } else if (a.starts_with("--")) {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 3)
    throw UsageError("missing arguments");
  o.command = positional[0];
  o.folder = positional[1];
  o.database = positional[2];
  o.files.assign(positional.begin() + 3, positional.end());
  if (o.command != "add" &&
      (!o.files.empty() || o.zip || o.zip_dir || o.name || o.version || o.stamp)) {
    throw UsageError("\"" + o.command + "\" takes no files or module options");
  }
  if (o.command == "add") {
    if (o.zip_dir && (!o.files.empty() || !o.name)) {
      throw UsageError("--zip-dir takes --name and no files");
    }
    if (!o.zip_dir && o.files.empty())
      throw UsageError("no file to add");
    if (o.name && o.files.size() > 1)
      throw UsageError("--name with more than one file");
  }
  return o;
}

// A temporary archive beside nothing else, removed when done.
struct TempArchive {
  TempArchive() {
    std::random_device rd;
    path =
        FromFsPath(fs::temp_directory_path() / ("dorvex-store-" + std::to_string(rd()) + ".zip"));
  }
  ~TempArchive() {
    std::error_code ec;
    fs::remove(ToFsPath(path), ec);
  }
  std::string path;
};

std::string Identity(const std::optional<std::string>& given,
                     const std::string& file,
                     std::string (*read)(const std::string&)) {
  if (given)
    return *given;
  return fs::is_regular_file(ToFsPath(file)) ? read(file) : std::string();
}

void Print(const ModuleRow& r) {
  std::cout << r.soubor << "  version=" << r.verze << "  stamp=" << r.datum_compilace
            << "  size=" << r.size << "  zip=" << (r.zip ? 1 : 0) << '\n';
}

void AddOne(StoreFile& store, const Options& o, const std::string& file) {
  ModuleRow row;
  // The source of identity: the file itself, or the module of that name in
  // a packed folder.
  std::string identity_file = file;
  std::string content = file;
  TempArchive archive;
  if (o.zip_dir) {
    if (!fs::is_directory(ToFsPath(*o.zip_dir))) {
      throw std::runtime_error("no folder \"" + *o.zip_dir + "\"");
    }
    row.soubor = *o.name;
    identity_file = JoinPath(*o.zip_dir, *o.name);
    std::ofstream out(ToFsPath(archive.path), std::ios::binary | std::ios::trunc);
    ZipWriter zip(out);
    zip.AddTree(*o.zip_dir);
    zip.Finish();
    content = archive.path;
    row.zip = true;
  } else {
    if (!fs::is_regular_file(ToFsPath(file)))
      throw std::runtime_error("no file \"" + file + "\"");
    row.soubor = o.name ? *o.name : FileNameOf(file);
    if (o.zip) {
      ZipSingleFile(file, row.soubor, archive.path);
      content = archive.path;
      row.zip = true;
    }
  }
  row.verze = Identity(o.version, identity_file, &VerzeSouboru);
  row.datum_compilace = Identity(o.stamp, identity_file, &DatumKompilaceSouboru);
  row.size = fs::file_size(ToFsPath(content));
  store.PutModule(o.table, row, content);
  Print(row);
}

int Run(const Options& o) {
  modstore::CheckTableName(o.table);
  if (o.command == "create") {
    StoreFile store(o.folder, o.database, true);
    store.CreateSchema(o.table);
    std::cout << "created " << StoreFile::PathOf(o.folder, o.database) << " (table " << o.table
              << ")\n";
  } else if (o.command == "add") {
    StoreFile store(o.folder, o.database, false);
    if (o.zip_dir) {
      AddOne(store, o, {});
    } else {
      for (const std::string& f : o.files)
        AddOne(store, o, f);
    }
  } else if (o.command == "list") {
    StoreFile store(o.folder, o.database, false);
    for (const ModuleRow& r : store.List(o.table))
      Print(r);
  } else {
    throw UsageError("unknown command \"" + o.command + "\"");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(Parse(argc, argv));
  } catch (const UsageError& e) {
    std::cerr << "dorvex-store: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "dorvex-store: " << e.what() << '\n';
    return 1;
  }
}
