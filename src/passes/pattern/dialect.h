// What the pattern pass needs to know about each language's canonical trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

// The kind of a child position: holes in blocks or names reject a template, holes elsewhere
// are parameters, and nothing below an opaque position counts as a name.
enum class ChildRole : uint8_t { Block = 0, Expr = 1, Name = 2, Opaque = 3 };

// Counts the values one rendering may still show; every rendered value takes one unit.
using RenderBudget = uint64_t;

class PatternDialect {
 public:
  virtual ~PatternDialect() = default;
  virtual ChildRole child_role(std::string_view node_name, size_t index) const = 0;
  // The body statements of a function's canonical text; empty when the text has another shape.
  virtual std::vector<TemplateNode> function_body(std::string_view text) const = 0;
  // The body statements' places and shapes, read without building trees: a reader at depth 0
  // set to a statement's begin reads its function_body tree. Empty when the dialect's bodies
  // are not read that way.
  virtual std::optional<std::vector<ItemShape>> body_item_shapes(std::string_view /*text*/) const {
    return std::nullopt;
  }
  virtual void render_node(const TemplateNode& v, std::string& out, RenderBudget& budget) const = 0;
  // A sub-block's statements in a row: "; " between them unless the language ends statements
  // itself; "…" once the budget is spent. Returns the ";" the row holds as written with "; "
  // between its statements and no statement ended by the language, which a sub-block's size
  // counts: the written text's own where the language ends none.
  virtual uint64_t render_statements(const std::vector<TemplateNode>& stmts, std::string& out,
                                     RenderBudget& budget) const;
  // A leaf that only marks an absent field: no part of the code, so neither a fixed node nor a
  // name of a template. The labelled trees write such a field as nothing (an empty leaf).
  virtual bool is_absent_field(std::string_view leaf_text) const { return leaf_text.empty(); }
};

class PythonDialect final : public PatternDialect {
 public:
  ChildRole child_role(std::string_view node_name, size_t index) const override;
  std::vector<TemplateNode> function_body(std::string_view text) const override;
  std::optional<std::vector<ItemShape>> body_item_shapes(std::string_view text) const override;
  void render_node(const TemplateNode& v, std::string& out, RenderBudget& budget) const override;
  bool is_absent_field(std::string_view leaf_text) const override { return leaf_text == "None"; }
};

class RustDialect final : public PatternDialect {
 public:
  ChildRole child_role(std::string_view node_name, size_t index) const override;
  std::vector<TemplateNode> function_body(std::string_view text) const override;
  void render_node(const TemplateNode& v, std::string& out, RenderBudget& budget) const override;
  uint64_t render_statements(const std::vector<TemplateNode>& stmts, std::string& out,
                             RenderBudget& budget) const override;
};

class TypeScriptDialect final : public PatternDialect {
 public:
  ChildRole child_role(std::string_view node_name, size_t index) const override;
  std::vector<TemplateNode> function_body(std::string_view text) const override;
  void render_node(const TemplateNode& v, std::string& out, RenderBudget& budget) const override;
};

const PythonDialect& python_dialect();
const RustDialect& rust_dialect();
const TypeScriptDialect& typescript_dialect();

// Shared by the renderers.
inline constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// The unit of the budget a value about to be rendered takes: false, with "…" written in its
// place, once the budget is spent.
inline bool take_budget(RenderBudget& budget, std::string& out) {
  if (budget == 0) {
    out += ELLIPSIS;
    return false;
  }
  --budget;
  return true;
}

std::string_view strip_quotes(std::string_view text);
// A present leaf's text without its quotes; "?" for anything else.
std::string child_leaf_text(const TemplateNode* child);

// The per-language renderers behind each dialect's render_node.
void render_py_node(const TemplateNode& v, std::string& out, RenderBudget& budget);
// The whole of a Python template (a statement list, a statement or an expression) laid out as
// source, a block's statements on indented lines of their own, with no budget: what a checker
// hands to a Python parser.
void render_py_source(const TemplateNode& v, std::string& out);
void render_rs_node(const TemplateNode& v, std::string& out, RenderBudget& budget);
// Statements of a Rust block in a row, each ended as Rust ends it (`let` and expression
// statements with ";", a tail expression without). Returns the ";" of the row as
// render_statements counts them.
uint64_t render_rs_statements(const std::vector<TemplateNode>& stmts, std::string& out,
                              RenderBudget& budget);
void render_ts_node(const TemplateNode& v, std::string& out, RenderBudget& budget);

}  // namespace quorvel::passes::pattern
