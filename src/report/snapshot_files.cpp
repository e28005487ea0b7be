/*
 * Writes the three snapshot files and loads them back. Each dump turns model records into snapshot
 * records, creates the directory, and streams compact JSON through a buffered file object that
 * keeps its first error. Each load opens the file, runs the matching reader from snapshot_reader
 * over it, and for definitions and findings rebuilds model records against a fresh arena that is
 * returned with them. Errors come back as text: the operating system's message prefixed with the
 * path, or the reader's message with its position. Caches and arena are created per load, so kinds
 * and language codes are shared only within one file.
 */
#include "report/snapshot_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "report/json_writer.h"
#include "report/snapshot_reader.h"

namespace quorvel::report {
namespace {

constexpr size_t IO_BUFFER_BYTES = 8192;

// The path comes first so the caller's message names the file that failed.
std::string os_error(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

std::filesystem::path file_in(const std::filesystem::path& dir, std::string_view name) {
  return dir / std::filesystem::path(name);
}

// A file written through one 8 KiB buffer; the first failure sticks and later writes do nothing.
class SnapshotOut {
 public:
  // A failed open leaves file_ null and stores the error, so every later write is skipped and
  // close returns that message; "wb" truncates any existing file.
  explicit SnapshotOut(std::filesystem::path path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
      error_ = os_error(path_, errno);
      return;
    }
    // setvbuf has to run before the first I/O on the stream, which is why it sits here.
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  }
  ~SnapshotOut() {
    if (file_ != nullptr) std::fclose(file_);
  }
  SnapshotOut(const SnapshotOut&) = delete;
  SnapshotOut& operator=(const SnapshotOut&) = delete;

  void write(std::string_view text) {
    // The error check also covers a null file_, since a failed open always sets error_; skipping
    // after the first failure keeps the earliest message.
    if (error_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      error_ = os_error(path_, errno);
  }

  // Each record goes through a writer of its own, so the file text is never held whole.
  template <typename Record>
  void write_array(std::span<const Record> records) {
    // An empty span writes just "[]"; records are joined by bare commas, matching the compact
    // style of each record's writer.
    write("[");
    for (size_t i = 0; i < records.size(); ++i) {
      if (i > 0) write(",");
      JsonWriter json(JsonStyle::compact);
      write_snapshot(json, records[i]);
      write(json.text());
    }
    write("]");
  }

  std::optional<std::string> close() {
    if (file_ != nullptr) {
      // errno is cleared so a failing fclose is not reported with a code left over from an earlier
      // call.
      errno = 0;
      int rc = std::fclose(file_);
      // Nulling file_ keeps the destructor from closing the stream a second time, and a repeated
      // close just returns the stored error.
      file_ = nullptr;
      // A write error recorded earlier takes precedence over the close error.
      if (rc != 0 && !error_) error_ = os_error(path_, errno);
    }
    return error_;
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::optional<std::string> error_;
  // The stream uses this buffer until fclose; the destructor body closes the file before members
  // are destroyed, so the buffer outlives the stream.
  char buffer_[IO_BUFFER_BYTES];
};

std::optional<std::string> make_dir(const std::filesystem::path& dir) {
  // An empty path means the working directory, so nothing is created; an existing directory is not
  // an error.
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return dir.string() + ": " + ec.message();
  return std::nullopt;
}

template <typename Write>
std::optional<std::string> write_file(const std::filesystem::path& dir, std::string_view name,
                                      Write&& write) {
  if (auto error = make_dir(dir)) return error;
  SnapshotOut out(file_in(dir, name));
  write(out);
  // close flushes the buffer, so its result, not only the write errors, decides success.
  return out.close();
}

// Opens the file, hands it to the reader and closes it again.
template <typename T, typename Read>
std::variant<T, std::string> read_file(const std::filesystem::path& dir, std::string_view name,
                                       Read&& read) {
  std::filesystem::path path = file_in(dir, name);
  // Binary mode keeps bytes untranslated, so the reader's line and column counts match the file.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return os_error(path, errno);
  SnapshotInput in(file);
  auto result = read(in);
  // The file is closed before the result is inspected, on success and on failure alike.
  std::fclose(file);
  if (auto* error = std::get_if<SnapshotReadError>(&result)) return error->text();
  return std::move(std::get<0>(result));
}

}  // namespace

std::optional<std::string> dump_defs_json(const std::filesystem::path& dir,
                                          std::span<const core::Def> defs) {
  std::vector<DefSnap> snaps;
  snaps.reserve(defs.size());
  for (const core::Def& d : defs) snaps.push_back(def_to_snapshot(d));
  return write_file(dir, DEFS_FILE,
                    [&](SnapshotOut& out) { out.write_array(std::span<const DefSnap>(snaps)); });
}

std::optional<std::string> dump_findings_json(const std::filesystem::path& dir,
                                              std::span<const core::Finding> findings) {
  std::vector<FindingSnap> snaps;
  snaps.reserve(findings.size());
  for (const core::Finding& f : findings) snaps.push_back(finding_to_snapshot(f));
  return write_file(dir, FINDINGS_FILE, [&](SnapshotOut& out) {
    out.write_array(std::span<const FindingSnap>(snaps));
  });
}

// The pair is written by hand: "[[" opens both the pair and the lines list, each function's lines
// go through a writer of their own, then "]," ends the lines and the names follow as one array.
// Example: lines {{"a"},{}} and names {"f","g"} give [[["a"],[]],["f","g"]]. Lengths are not
// checked here; the loader rejects lists that differ in length.
std::optional<std::string> dump_type3_json(const std::filesystem::path& dir,
                                           const Type3Input& input) {
  return write_file(dir, TYPE3_FILE, [&](SnapshotOut& out) {
    out.write("[[");
    for (size_t i = 0; i < input.lines.size(); ++i) {
      if (i > 0) out.write(",");
      JsonWriter json(JsonStyle::compact);
      json.begin_array();
      for (const std::string& line : input.lines[i]) json.string(line);
      json.end_array();
      out.write(json.text());
    }
    out.write("],");
    JsonWriter names(JsonStyle::compact);
    names.begin_array();
    for (const std::string& name : input.names) names.string(name);
    names.end_array();
    out.write(names.text());
    out.write("]");
  });
}

std::variant<LoadedDefs, std::string> load_defs_json(const std::filesystem::path& dir) {
  auto read = read_file<std::vector<DefSnap>>(dir, DEFS_FILE,
                                              [](SnapshotInput& in) { return read_def_snaps(in); });
  // A read failure returns before any arena is made.
  if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
  LoadedDefs loaded;
  // The arena is on the heap, so the kind pointers and language views in defs keep their target
  // when LoadedDefs is moved.
  loaded.arena = std::make_unique<SnapshotArena>();
  LangCache langs;
  KindCache kinds;
  loaded.defs = defs_from_snapshots(std::move(std::get<0>(read)), langs, kinds, *loaded.arena);
  return loaded;
}

// No LangCache is needed here, since finding_from_snapshot takes none.
std::variant<LoadedFindings, std::string> load_findings_json(const std::filesystem::path& dir) {
  auto read = read_file<std::vector<FindingSnap>>(
      dir, FINDINGS_FILE, [](SnapshotInput& in) { return read_finding_snaps(in); });
  if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
  LoadedFindings loaded;
  loaded.arena = std::make_unique<SnapshotArena>();
  KindCache kinds;
  loaded.findings = findings_from_snapshots(std::move(std::get<0>(read)), kinds, *loaded.arena);
  return loaded;
}

std::variant<Type3Input, std::string> load_type3_json(const std::filesystem::path& dir) {
  // The Type-3 input holds only owned strings, so it needs no arena.
  return read_file<Type3Input>(dir, TYPE3_FILE,
                               [](SnapshotInput& in) { return read_type3_snap(in); });
}

}  // namespace quorvel::report
