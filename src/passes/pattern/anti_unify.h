// Generalisation of two trees: what both share stays, every place where they differ is a hole.
#pragma once

#include <cstdint>

#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

// Above this product of lengths, lists of different lengths are paired by position.
inline constexpr uint64_t kMaxAlignCells = 4096;

// `a` is the template built so far, `b` the next tree; the order matters only when two
// alignments of lists are equally long.
TemplateNode anti_unify(const TemplateNode& a, const TemplateNode& b);

// a = anti_unify(a, b), built in place: what stays of `a` is kept rather than copied.
void anti_unify_into(TemplateNode& a, const TemplateNode& b);

// Node names equal once a leading "Async" is removed from each.
bool equal_heads(std::string_view a, std::string_view b);

}  // namespace quorvel::passes::pattern
