/*
 * Converts definitions and findings into snapshot structs that own all their text, writes them as
 * JSON, and rebuilds core objects from snapshots. Core objects hold string views and kind
 * pointers, so rebuilding must give them storage that outlives them. Built-in language codes and
 * pass names map to static constants, and everything else is copied into the SnapshotArena.
 * LangCache and KindCache let repeated codes and kind ids share one copy. The batch conversions
 * run sequentially over these shared caches.
 */
#include "report/snapshot.h"

#include <utility>

namespace quorvel::report {
namespace {

std::string_view dialect_text(core::Dialect dialect) {
  // TypeScript, and any value beyond the listed ones, gives an empty text; dialect_from_snapshot
  // reads an empty text back as TypeScript.
  switch (dialect) {
    case core::Dialect::Python:
      return "cpython_ast";
    case core::Dialect::Rust:
      return "rust";
    case core::Dialect::TypeScript:
      break;
  }
  return "";
}

void write_texts(JsonWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& t : texts) out.string(t);
  out.end_array();
}

void write_optional_text(JsonWriter& out, const std::optional<std::string>& text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

// Definitions point at their language code for the whole run; the built-in codes need no copy.
std::string_view static_lang(std::string_view code) {
  // Returning the constant rather than `code` gives a view that outlives the caller's buffer.
  static constexpr std::string_view known[] = {"py", "ts", "rs"};
  for (std::string_view k : known) {
    if (k == code) return k;
  }
  return {};
}

std::string_view intern_lang(LangCache& cache, SnapshotArena& arena, std::string_view code) {
  // Lookup order is the built-in constant, then a code already kept, then a new arena copy
  // recorded in the cache. An empty code is not built in, so it is kept like any unknown one.
  if (auto known = static_lang(code); !known.empty()) return known;
  auto it = cache.by_code.find(code);
  if (it != cache.by_code.end()) return it->second;
  std::string_view kept = arena.keep_text(std::string(code));
  cache.by_code.emplace(std::string(code), kept);
  return kept;
}

}  // namespace

KindSnap kind_to_snapshot(const core::KindSpec& kind) {
  return KindSnap{std::string(kind.id),
                  std::string(kind.label),
                  std::string(kind.noun_plural),
                  kind.section,
                  kind.body,
                  kind.fn_like};
}

DefSnap def_to_snapshot(const core::Def& def) {
  DefSnap snap;
  snap.lang = std::string(def.lang);
  snap.kind = kind_to_snapshot(*def.kind);
  snap.name = def.name;
  // A definition without a file gets an empty path.
  snap.file = def.file ? *def.file : std::string();
  snap.text_orig = def.text_orig;
  snap.cluster_canonical = def.cluster_canonical;
  if (def.analysis) {
    const core::Analysis& a = *def.analysis;
    snap.analysis = AnalysisSnap{a.xname_canonical, a.type3_lines, a.size,
                                 std::string(dialect_text(a.dialect)), false};
  }
  snap.line = def.line;
  snap.col = def.col;
  snap.loc = def.loc;
  snap.args = def.args;
  return snap;
}

FindingSnap finding_to_snapshot(const core::Finding& finding) {
  FindingSnap snap;
  snap.min_sim = finding.min_sim;
  snap.pass = std::string(finding.pass);
  snap.kind = kind_to_snapshot(*finding.kind);
  snap.name = finding.name;
  snap.notes = finding.notes;
  snap.members = finding.members;
  snap.loc = finding.loc;
  snap.args = finding.args;
  snap.thickness = finding.thickness;
  // Severity is stored as the enum's ordinal; severity_from_snapshot reads 0 as Error, 1 as
  // Warning and any other value as Info.
  snap.severity = static_cast<uint8_t>(finding.severity);
  return snap;
}

// Each write_snapshot overload emits its keys in a fixed order, and nested snapshots are written
// through the matching overload.
void write_snapshot(JsonWriter& out, const KindSnap& kind) {
  out.begin_object();
  out.key("id");
  out.string(kind.id);
  out.key("label");
  out.string(kind.label);
  out.key("noun_plural");
  out.string(kind.noun_plural);
  out.key("section");
  out.integer(uint64_t{kind.section});
  out.key("body");
  out.boolean(kind.body);
  out.key("fn_like");
  out.boolean(kind.fn_like);
  out.end_object();
}

void write_snapshot(JsonWriter& out, const AnalysisSnap& analysis) {
  out.begin_object();
  out.key("xname_canonical");
  out.string(analysis.xname_canonical);
  out.key("type3_lines");
  write_texts(out, analysis.type3_lines);
  out.key("size");
  out.integer(analysis.size);
  out.key("dialect");
  out.string(analysis.dialect);
  out.key("cpython_ast");
  out.boolean(analysis.cpython_ast);
  out.end_object();
}

void write_snapshot(JsonWriter& out, const DefSnap& def) {
  out.begin_object();
  out.key("lang");
  out.string(def.lang);
  out.key("kind");
  write_snapshot(out, def.kind);
  out.key("name");
  out.string(def.name);
  out.key("file");
  out.string(def.file);
  out.key("line");
  out.integer(def.line);
  out.key("col");
  out.integer(def.col);
  out.key("loc");
  out.integer(def.loc);
  out.key("args");
  out.integer(def.args);
  out.key("text_orig");
  out.string(def.text_orig);
  out.key("cluster_canonical");
  write_optional_text(out, def.cluster_canonical);
  // A missing analysis, like a missing cluster_canonical, is written as null.
  out.key("analysis");
  if (def.analysis) {
    write_snapshot(out, *def.analysis);
  } else {
    out.null();
  }
  out.end_object();
}

void write_snapshot(JsonWriter& out, const FindingSnap& finding) {
  out.begin_object();
  out.key("pass");
  out.string(finding.pass);
  out.key("kind");
  write_snapshot(out, finding.kind);
  out.key("name");
  out.string(finding.name);
  out.key("severity");
  // Severity goes out as its integer ordinal, not as severity text.
  out.integer(uint64_t{finding.severity});
  out.key("min_sim");
  out.number(finding.min_sim);  // a non-finite value comes out as null
  out.key("loc");
  out.integer(finding.loc);
  out.key("args");
  out.integer(finding.args);
  out.key("thickness");
  out.number(finding.thickness);
  out.key("notes");
  write_texts(out, finding.notes);
  out.key("members");
  out.begin_array();
  for (const core::Member& m : finding.members) {
    out.begin_array();
    out.string(m.file);
    out.integer(m.line);
    out.integer(m.col);
    out.end_array();
  }
  out.end_array();
  out.end_object();
}

std::string_view SnapshotArena::keep_text(std::string text) {
  // The returned view points at the stored copy, not at the argument.
  return texts_.emplace_back(std::move(text));
}

const core::KindSpec* SnapshotArena::keep_kind(const KindSnap& kind) {
  // The three texts are kept first so that the built KindSpec's views point into the arena.
  std::string_view id = keep_text(kind.id);
  std::string_view label = keep_text(kind.label);
  std::string_view noun = keep_text(kind.noun_plural);
  return &kinds_.emplace_back(
      core::KindSpec{id, label, noun, kind.section, kind.body, kind.fn_like});
}

const core::KindSpec* kind_from_snapshot(KindCache& cache, SnapshotArena& arena,
                                         const KindSnap& kind) {
  // Kinds are cached by id alone: a later snapshot with the same id but another label or section
  // gets the spec built from the first one.
  auto it = cache.by_id.find(kind.id);
  if (it != cache.by_id.end()) return it->second;
  const core::KindSpec* built = arena.keep_kind(kind);
  cache.by_id.emplace(kind.id, built);
  return built;
}

std::string_view intern_pass_name(SnapshotArena& arena, std::string_view pass) {
  // Three built-in pass names map to their constants, and an empty name stays an empty view. Any
  // other name, the pattern and converge passes included, is copied into the arena again on every
  // call. Pass comparisons such as is_cross_name_pass are by value, so these copies still match.
  if (pass == core::PASS_NAME) return core::PASS_NAME;
  if (pass == core::PASS_TYPE3) return core::PASS_TYPE3;
  if (pass == core::PASS_CROSS_NAME) return core::PASS_CROSS_NAME;
  if (pass.empty()) return {};
  return arena.keep_text(std::string(pass));
}

core::Dialect dialect_from_snapshot(std::string_view dialect, bool cpython_ast) {
  // Example: ("rust", any flag) gives Rust, and ("", true) gives Python. ("", false) or any
  // unknown text gives TypeScript.
  if (dialect == "rust") return core::Dialect::Rust;
  if (dialect == "cpython_ast") return core::Dialect::Python;
  if (dialect.empty() && cpython_ast) return core::Dialect::Python;
  return core::Dialect::TypeScript;
}

core::Severity severity_from_snapshot(uint8_t ordinal) {
  if (ordinal == 0) return core::Severity::Error;
  if (ordinal == 1) return core::Severity::Warning;
  return core::Severity::Info;
}

core::Def def_from_snapshot(DefSnap snap, LangCache& langs, KindCache& kinds,
                            SnapshotArena& arena) {
  // The snapshot is taken by value and its strings are moved into the definition. The language,
  // kind and file go through the caches, the arena and make_shared_str.
  core::Def def;
  def.name = std::move(snap.name);
  def.text_orig = std::move(snap.text_orig);
  def.cluster_canonical = std::move(snap.cluster_canonical);
  if (snap.analysis) {
    AnalysisSnap& a = *snap.analysis;
    def.analysis = core::Analysis{std::move(a.xname_canonical), std::move(a.type3_lines), a.size,
                                  dialect_from_snapshot(a.dialect, a.cpython_ast)};
  }
  def.lang = intern_lang(langs, arena, snap.lang);
  def.kind = kind_from_snapshot(kinds, arena, snap.kind);
  def.file = core::make_shared_str(std::move(snap.file));
  def.line = snap.line;
  def.col = snap.col;
  def.loc = snap.loc;
  def.args = snap.args;
  return def;
}

core::Finding finding_from_snapshot(FindingSnap snap, KindCache& kinds, SnapshotArena& arena) {
  core::Finding f;
  f.min_sim = snap.min_sim;
  f.name = std::move(snap.name);
  f.notes = std::move(snap.notes);
  f.members = std::move(snap.members);
  // The pass and kind views point into the arena or at static constants, so the finding must not
  // outlive `arena`.
  f.pass = intern_pass_name(arena, snap.pass);
  f.kind = kind_from_snapshot(kinds, arena, snap.kind);
  f.loc = snap.loc;
  f.args = snap.args;
  f.thickness = snap.thickness;
  f.severity = severity_from_snapshot(snap.severity);
  return f;
}

std::vector<core::Def> defs_from_snapshots(std::vector<DefSnap> snaps, LangCache& langs,
                                           KindCache& kinds, SnapshotArena& arena) {
  std::vector<core::Def> defs;
  defs.reserve(snaps.size());
  // Each snapshot is moved out of `snaps`, and conversion runs in order because it updates the
  // caches and the arena.
  for (DefSnap& s : snaps) defs.push_back(def_from_snapshot(std::move(s), langs, kinds, arena));
  return defs;
}

std::vector<core::Finding> findings_from_snapshots(std::vector<FindingSnap> snaps, KindCache& kinds,
                                                   SnapshotArena& arena) {
  std::vector<core::Finding> findings;
  findings.reserve(snaps.size());
  for (FindingSnap& s : snaps)
    findings.push_back(finding_from_snapshot(std::move(s), kinds, arena));
  return findings;
}

}  // namespace quorvel::report
