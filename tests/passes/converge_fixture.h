// Definitions with statement streams and reach sets, and the converge tables built from them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/def.h"
#include "core/kind.h"
#include "passes/converge/class_profiles.h"
#include "passes/converge/parallel.h"
#include "passes/converge/statement_tokens.h"
#include "passes/converge/stream_classes.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge::testing {

// Body statements at depth 1 unless given; the header item is added in front.
struct StreamSpec {
  std::string name;
  std::vector<std::string> body{};
  std::vector<uint16_t> depths{};  // empty: all 1
  std::vector<std::string> reach{};
  bool rust = false;
  bool analysis = true;
};

inline core::Def stream_def(const StreamSpec& s, uint64_t line) {
  core::Def d;
  d.name = s.name;
  d.text_orig = "def " + s.name + "(): ...";
  d.kind = &core::KIND_FUNCTIONS;
  d.lang = s.rust ? "rs" : "py";
  d.file = core::make_shared_str("m.py");
  d.line = line;
  d.loc = s.body.size() + 1;
  d.args = 1;
  if (s.analysis) {
    core::Analysis a;
    a.dialect = s.rust ? core::Dialect::Rust : core::Dialect::Python;
    d.analysis = a;
  }
  d.stmt_stream.push_back({"def _fn():", 0});
  for (size_t i = 0; i < s.body.size(); ++i) {
    d.stmt_stream.push_back({s.body[i], s.depths.empty() ? uint16_t(1) : s.depths[i]});
  }
  for (const std::string& r : s.reach) d.reach.push_back(core::make_shared_str(r));
  return d;
}

inline std::vector<core::Def> stream_defs(const std::vector<StreamSpec>& specs) {
  std::vector<core::Def> defs;
  for (size_t i = 0; i < specs.size(); ++i) defs.push_back(stream_def(specs[i], i));
  return defs;
}

// Every table up to the completed profiles; held behind a pointer since views borrow the defs.
struct Prepared {
  std::vector<core::Def> defs;
  StreamClasses sc;
  Vocabularies vocab;
  Subjects subjects;
  std::vector<ClassProfile> profiles;
  ConvergeWeights weights;

  // The class of the definition at `def_index` (which must take part).
  const ClassProfile& profile_of_def(uint32_t def_index) const {
    for (size_t k = 0; k < sc.keys.size(); ++k) {
      if (sc.keys[k].def_index == def_index) return profiles[sc.class_of_key[k]];
    }
    return profiles.at(profiles.size());
  }
};

inline std::unique_ptr<Prepared> prepare(const std::vector<StreamSpec>& specs) {
  auto p = std::make_unique<Prepared>();
  p->defs = stream_defs(specs);
  p->sc = build_stream_classes(p->defs);
  p->vocab = build_vocabularies(p->sc);
  p->subjects = build_subjects(p->defs, p->sc);
  for (size_t c = 0; c < p->sc.classes.size(); ++c) {
    p->profiles.push_back(build_class_profile(p->sc, p->vocab, c));
  }
  p->weights = compute_weights(p->profiles, p->vocab, p->subjects, p->sc.keys.size());
  for (ClassProfile& prof : p->profiles) complete_profile(prof, p->weights);
  return p;
}

}  // namespace quorvel::passes::converge::testing
