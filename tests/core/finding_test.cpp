/*
 * Tests building a reported member from a definition list and picking one representative kind for
 * a group of definitions. defs_of_kinds makes one definition per given kind, each in the file
 * f.py, and both tests build on it.
 */
#include "core/finding.h"

#include <gtest/gtest.h>

namespace quorvel::core {
namespace {

std::vector<Def> defs_of_kinds(std::initializer_list<const KindSpec*> kinds) {
  std::vector<Def> defs;
  for (const KindSpec* k : kinds) {
    Def d;
    d.kind = k;
    d.file = make_shared_str("f.py");
    defs.push_back(std::move(d));
  }
  return defs;
}

TEST(Finding, BuildMemberIsOneBasedLineZeroBasedColumn) {
  auto defs = defs_of_kinds({&KIND_FUNCTIONS});
  defs[0].line = 0;
  defs[0].col = 4;
  Member m = build_member(defs, 0);
  EXPECT_EQ(m.file, "f.py");
  EXPECT_EQ(m.line, 1u);
  EXPECT_EQ(m.col, 4u);
}

TEST(Finding, PickRepresentativeKind) {
  const KindSpec *F = &KIND_FUNCTIONS, *M = &KIND_METHODS, *L = &KIND_LENSES;
  struct Case {
    std::initializer_list<const KindSpec*> kinds;
    const KindSpec* expected;
  };
  // Each case lists a group's kinds in order with the expected pick: functions win over methods in
  // either order, while between methods and lenses the first listed is picked.
  const Case cases[] = {{{M, M}, M}, {{M, F}, F}, {{F, M}, F}, {{M, L}, M}, {{L, M}, L}};
  for (const Case& c : cases) {
    auto defs = defs_of_kinds(c.kinds);
    std::vector<size_t> idx;
    // Every index is passed, so the whole group takes part in the pick.
    for (size_t i = 0; i < defs.size(); ++i) idx.push_back(i);
    EXPECT_EQ(pick_representative_kind(defs, idx), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::core
