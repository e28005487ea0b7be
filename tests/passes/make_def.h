// Hand-built definitions for the pass tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "core/kind.h"

namespace quorvel::passes::testing {

// A definition in file `file` at 0-based `line`; body kinds get `canonical` as their
// cluster_canonical; fn-like kinds get an analysis when `lines` or `xname` is given.
struct DefSpec {
  const core::KindSpec* kind = &core::KIND_FUNCTIONS;
  std::string name;
  std::string text;  // text_orig
  std::optional<std::string> canonical;
  std::optional<std::string> xname;
  std::vector<std::string> lines;  // type3_lines
  uint64_t size = 30;
  std::string file = "m.py";
  uint64_t line = 0;
  uint64_t loc = 3;
  uint64_t args = 1;
  std::optional<double> lens;
};

inline core::Def make_def(const DefSpec& s) {
  core::Def d;
  d.kind = s.kind;
  d.name = s.name;
  d.text_orig = s.text;
  d.cluster_canonical = s.canonical;
  if (s.kind->fn_like && (s.xname || !s.lines.empty())) {
    core::Analysis a;
    a.xname_canonical = s.xname.value_or("");
    a.type3_lines = s.lines;
    a.size = s.size;
    d.analysis = std::move(a);
  }
  d.lang = "py";
  d.file = core::make_shared_str(s.file);
  d.line = s.line;
  d.col = 0;
  d.loc = s.loc;
  d.args = s.args;
  d.lens_score = s.lens;
  return d;
}

// Definitions placed one per line of one file, in order, so positions equal lines.
inline std::vector<core::Def> make_defs(std::vector<DefSpec> specs) {
  std::vector<core::Def> defs;
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].line == 0) specs[i].line = i;
    defs.push_back(make_def(specs[i]));
  }
  return defs;
}

inline std::vector<uint64_t> member_lines(const core::Finding& f) {
  std::vector<uint64_t> out;
  for (const core::Member& m : f.members) out.push_back(m.line);
  return out;
}

}  // namespace quorvel::passes::testing
