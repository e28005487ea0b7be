// Snapshot records: the JSON forms of the definitions after the scan and of the final findings,
// their conversions to and from the model, and the storage that loaded records refer to.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "core/kind.h"
#include "report/json_writer.h"

namespace quorvel::report {

// Every snapshot record owns its texts, so it outlives the model records it was made from.
struct KindSnap {
  std::string id;
  std::string label;
  std::string noun_plural;
  uint16_t section = 0;
  bool body = false;
  bool fn_like = false;
};

struct AnalysisSnap {
  std::string xname_canonical;
  std::vector<std::string> type3_lines;
  uint64_t size = 0;
  std::string dialect;       // "cpython_ast", "rust" or "" (TypeScript)
  bool cpython_ast = false;  // always written false; read only when `dialect` is empty
};

struct DefSnap {
  std::string lang;
  KindSnap kind;
  std::string name;
  std::string file;   // the path text exactly as the scan had it
  uint64_t line = 0;  // 0-based
  uint64_t col = 0;
  uint64_t loc = 0;
  uint64_t args = 0;
  std::string text_orig;
  std::optional<std::string> cluster_canonical;
  std::optional<AnalysisSnap> analysis;
};

struct FindingSnap {
  std::string pass;
  KindSnap kind;
  std::string name;
  uint8_t severity = 0;  // the Severity ordinal
  std::optional<double> min_sim;
  uint64_t loc = 0;
  uint64_t args = 0;
  double thickness = 0.0;
  std::vector<std::string> notes;
  std::vector<core::Member> members;  // written as [file, line, col]; line 1-based
};

// The Type-3 input: per selected function its statement lines, and its name at the same index.
struct Type3Input {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> names;
};

KindSnap kind_to_snapshot(const core::KindSpec& kind);
DefSnap def_to_snapshot(const core::Def& def);
FindingSnap finding_to_snapshot(const core::Finding& finding);

// Each record as one JSON object, fields in declaration order, absent optionals as null.
void write_snapshot(JsonWriter& out, const KindSnap& kind);
void write_snapshot(JsonWriter& out, const AnalysisSnap& analysis);
void write_snapshot(JsonWriter& out, const DefSnap& def);
void write_snapshot(JsonWriter& out, const FindingSnap& finding);

// Holds what loaded definitions and findings point at: language codes other than the three
// built-in ones, rebuilt kinds and pass labels. Element addresses never move, so the views handed
// out stay valid for as long as the arena lives; keep it alive as long as the loaded records.
class SnapshotArena {
 public:
  std::string_view keep_text(std::string text);
  const core::KindSpec* keep_kind(const KindSnap& kind);

 private:
  std::deque<std::string> texts_;
  std::deque<core::KindSpec> kinds_;
};

// One load's caches: the first record read for a kind id decides that kind for the whole load,
// and a language code is kept once per distinct text.
struct KindCache {
  std::map<std::string, const core::KindSpec*, std::less<>> by_id;
};
struct LangCache {
  std::map<std::string, std::string_view, std::less<>> by_code;
};

// Never a record of the static kind table, even when all fields match one.
const core::KindSpec* kind_from_snapshot(KindCache& cache, SnapshotArena& arena,
                                         const KindSnap& kind);

// The built-in labels of the name, cross-name and Type-3 passes and the empty text map to
// constants; any other text is copied into the arena.
std::string_view intern_pass_name(SnapshotArena& arena, std::string_view pass);

// "rust" Rust, "cpython_ast" Python, "" Python only with the flag, anything else TypeScript.
core::Dialect dialect_from_snapshot(std::string_view dialect, bool cpython_ast);

// Severity 0 ERROR, 1 WARNING, anything higher INFO.
core::Severity severity_from_snapshot(uint8_t ordinal);

core::Def def_from_snapshot(DefSnap snap, LangCache& langs, KindCache& kinds, SnapshotArena& arena);
core::Finding finding_from_snapshot(FindingSnap snap, KindCache& kinds, SnapshotArena& arena);

std::vector<core::Def> defs_from_snapshots(std::vector<DefSnap> snaps, LangCache& langs,
                                           KindCache& kinds, SnapshotArena& arena);
std::vector<core::Finding> findings_from_snapshots(std::vector<FindingSnap> snaps, KindCache& kinds,
                                                   SnapshotArena& arena);

}  // namespace quorvel::report
