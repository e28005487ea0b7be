// One extracted definition and the canonical material the passes compare.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kind.h"

namespace quorvel::core {

// Strings many records share: a file's path (one per file) and import-map module paths.
using SharedStr = std::shared_ptr<const std::string>;

inline SharedStr make_shared_str(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// Which canonical form an Analysis holds.
enum class Dialect : uint8_t { Python = 0, Rust = 1, TypeScript = 2 };

// One entry of a statement stream: a statement (or a compound statement's header line) and its
// nesting depth, 0 for the definition's own header.
struct StmtItem {
  std::string text;
  uint16_t depth = 0;
};

// Canonical material of a function-like definition.
struct Analysis {
  std::string xname_canonical;          // own name and bound locals replaced by placeholders
  std::vector<std::string> type3_lines; // statement lines compared by the Type-3 pass
  uint64_t size = 0;                    // node count of the normalised tree
  Dialect dialect = Dialect::Python;
};

struct Def {
  std::optional<double> lens_score;
  std::string name;
  std::string text_orig;
  std::vector<StmtItem> stmt_stream;
  std::vector<SharedStr> reach;  // sorted by bytes, no duplicates
  std::optional<std::string> cluster_canonical;
  std::optional<Analysis> analysis;
  std::string_view lang;  // "py", "ts" or "rs"; static text
  const KindSpec* kind = nullptr;
  SharedStr file;
  uint64_t line = 0;  // 0-based
  uint64_t col = 0;   // in characters
  uint64_t loc = 0;   // non-blank lines of text_orig
  uint64_t args = 0;
};

// Gives back the spare room of a definition's canonical texts. They are built by appending,
// which leaves a third of their buffers unused on average, and they live for the whole run: on
// the Python standard library the spare room came to 65 MB, a tenth of a run's peak memory.
inline void shrink_canonical_texts(Def& d) {
  auto fit = [](std::string& s) {
    if (s.capacity() - s.size() > s.size() / 8 + 64) s.shrink_to_fit();
  };
  if (d.cluster_canonical) fit(*d.cluster_canonical);
  if (d.analysis) fit(d.analysis->xname_canonical);
}

}  // namespace quorvel::core
