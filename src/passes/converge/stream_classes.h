// Which definitions take part in the converge pass, and the folding of identical statement
// streams into classes so that later stages work once per distinct stream.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/def.h"

namespace quorvel::passes::converge {

inline constexpr size_t kMinBody = 2;
inline constexpr size_t kMaxBody = 200;

struct StreamKey {
  uint64_t stream_hash = 0;
  uint32_t def_index = 0;
};

// Key positions of definitions with identical streams, ascending; the first is the representative.
using StreamClass = std::vector<uint32_t>;

struct ClassStreamView {
  std::vector<std::string_view> texts;  // body statements, borrowed from the definition
  std::vector<uint16_t> depths;
  bool dialect = false;
};

struct StreamClasses {
  std::vector<StreamKey> keys;  // in definition order; a position here names a definition
  std::vector<StreamClass> classes;
  std::vector<uint32_t> class_of_key;
  std::vector<uint32_t> representative;  // definition index per class
  std::vector<ClassStreamView> views;
  std::vector<uint64_t> stmt_offsets;  // classes + 1 entries
};

// 1 for Rust and TypeScript analyses, 0 for Python and for definitions without analysis.
bool dialect_flag(const core::Def& def);

std::span<const core::StmtItem> body_of(const core::Def& def);

uint64_t hash_statement_stream(std::span<const core::StmtItem> body, bool dialect);

std::vector<StreamKey> collect_stream_keys(std::span<const core::Def> defs);

// Keys, classes, views and statement offsets; only keys are filled when there are fewer than 2.
StreamClasses build_stream_classes(std::span<const core::Def> defs);

}  // namespace quorvel::passes::converge
