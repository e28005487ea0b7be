// Whether a template is worth proposing as a helper, and the texts a candidate shows.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "passes/pattern/dialect.h"
#include "passes/pattern/records.h"
#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

struct TemplateStats {
  uint64_t fixed_nodes = 0;  // nodes and leaves
  uint64_t params = 0;       // holes in expression or opaque positions
  uint64_t block_holes = 0;
  uint64_t name_holes = 0;
  std::set<std::string> names;  // meaningful leaf texts, quotes stripped
};

struct AcceptedTemplate {
  std::string signature;
  std::string helper_text;
  uint64_t params = 0;
  uint64_t row_semicolons = 0;  // of the helper text, as HelperText counts them
};

// A helper text, and the ";" it holds as a row of statements joined by "; " (a language that
// ends its statements itself writes its own ";" in place of that join): a sub-block site is
// counted as one line more than these.
struct HelperText {
  std::string text;
  uint64_t row_semicolons = 0;
};

inline constexpr std::string_view STMTS_WRAPPER = "__stmts__";

// The role of child `i` of a node named `name` met in the role `role`, as acceptance reads it;
// a template's root is met in the role Expr.
ChildRole child_role_in(const PatternDialect& dialect, std::string_view name, ChildRole role,
                        size_t i);

void template_stats(const PatternDialect& dialect, const TemplateNode& v, ChildRole role,
                    TemplateStats& stats);

std::optional<AcceptedTemplate> accept_template(const PatternDialect& dialect,
                                                const TemplateNode& tmpl,
                                                const PatternConfig& config);

HelperText render_helper_text(const PatternDialect& dialect, const TemplateNode& tmpl);
std::string render_template_text(const PatternDialect& dialect, const TemplateNode& tmpl);

// The compact structural form, at most 400 values.
std::string template_signature(const TemplateNode& tmpl);
void write_signature(const TemplateNode& v, std::string& out, uint64_t& budget);

}  // namespace quorvel::passes::pattern
