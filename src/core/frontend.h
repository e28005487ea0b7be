// The interface through which the pipeline reaches a language front end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/kind.h"
#include "core/text.h"

namespace quorvel::core {

// A source file handed to a front end. `path` is the file's path as text (invalid UTF-8
// replaced by U+FFFD), shared by every definition of the file; `os_path` is the path exactly as
// the file system knows it, used to read the file, so a file whose name is not valid UTF-8 is
// still read and never merged with another.
struct SourceFile {
  SharedStr path;
  std::string os_path;
  // The file's bytes when the scan has read them already (to find identical files), so a
  // front end need not read the file again; null otherwise.
  SharedStr bytes = nullptr;
};

// Positions of `files`, those with the most known bytes first (files without `bytes` last, in
// list order): a pool that starts the costliest files first is not left waiting on one of them
// at the end.
std::vector<size_t> largest_first(std::span<const SourceFile> files);

// Calls `job(i)` for every position i of `files` on the pool, starting the files in the order of
// `largest_first`: each worker takes the next file of that order as soon as it is free, so the
// biggest files are never left to the end. `job` must not depend on the order of the calls.
void for_each_largest_first(std::span<const SourceFile> files,
                            const std::function<void(size_t)>& job);

// The --kinds values: absent when the option was not given.
using RequestedKinds = std::optional<std::vector<std::string>>;

// A front end's definitions of each of its files, in the order of the files.
struct FileDefs {
  std::vector<std::vector<Def>> per_file;
  // What the extraction built for itself and needs no longer (a cache of many small blocks):
  // the caller decides when to free it.
  std::shared_ptr<void> scratch;
};

// Front ends are stateless; one shared instance of each serves the whole run.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual std::string_view code() const = 0;
  virtual std::span<const std::string_view> extensions() const = 0;
  virtual std::span<const KindSpec* const> kinds(const RequestedKinds& requested) const = 0;
  // Reads and parses every file; an unreadable or unparsable file yields nothing, silently.
  virtual std::vector<Def> extract(std::span<const SourceFile> files,
                                   const RequestedKinds& requested) const = 0;
  virtual bool needs_every_file(const RequestedKinds& requested) const = 0;
  // The lists whose concatenation is what `extract` returns, for a caller that joins them with
  // others itself; nullopt where the front end has no such lists for `requested` (the caller
  // then calls `extract`).
  virtual std::optional<FileDefs> extract_per_file(std::span<const SourceFile> /*files*/,
                                                   const RequestedKinds& /*requested*/) const {
    return std::nullopt;
  }
};

// A front end's kind list: `with_lenses` ends with the lens kind, which is listed only when
// the requested kinds name it.
std::span<const KindSpec* const> kinds_for_request(std::span<const KindSpec* const> with_lenses,
                                                   const RequestedKinds& requested);

// Source offsets are 32-bit in every parser here, so no larger file can yield a definition.
inline constexpr uint64_t MAX_SOURCE_BYTES = UINT32_MAX;

// Whole-file read of a regular file as bytes; nullopt on any error, for anything but a regular
// file (a directory, FIFO, device or socket, which is never waited on) and for a file larger
// than `max_bytes`, which is then never read.
std::optional<std::string> read_file_bytes(const std::string& os_path,
                                           uint64_t max_bytes = MAX_SOURCE_BYTES);

}  // namespace quorvel::core
