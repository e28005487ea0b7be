// Reading snapshot files back into snapshot records. The reader accepts any JSON layout (white
// space between tokens, keys in any order, unknown keys, records given as arrays of their field
// values) and stops at the first problem with a message and its line and column.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "report/snapshot.h"

namespace quorvel::report {

struct SnapshotReadError {
  std::string message;
  uint64_t line = 0;    // 1-based; 0 when the error has no place in the text (an I/O error)
  uint64_t column = 0;  // 1-based, in characters

  // "message at line L column C", or the message alone when there is no place.
  std::string text() const;
};

template <typename T>
using SnapshotRead = std::variant<T, SnapshotReadError>;

// The bytes a read consumes: a text in memory, or an open file read in 8 KiB pieces.
class SnapshotInput {
 public:
  explicit SnapshotInput(std::string_view text)
      : data_(text.data()), end_(text.data() + text.size()) {}
  explicit SnapshotInput(std::FILE* file) : file_(file) {}
  SnapshotInput(const SnapshotInput&) = delete;
  SnapshotInput& operator=(const SnapshotInput&) = delete;

  // The next byte, or -1 at the end of the input. A failed file read throws std::system_error.
  int peek() {
    if (data_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*data_);
  }
  void advance() { ++data_; }

 private:
  bool refill();

  const char* data_ = nullptr;
  const char* end_ = nullptr;
  std::FILE* file_ = nullptr;
  char buffer_[8192];
};

SnapshotRead<std::vector<DefSnap>> read_def_snaps(SnapshotInput& in);
SnapshotRead<std::vector<FindingSnap>> read_finding_snaps(SnapshotInput& in);
// Also refuses two lists of different lengths, so nothing downstream indexes past either.
SnapshotRead<Type3Input> read_type3_snap(SnapshotInput& in);

}  // namespace quorvel::report
