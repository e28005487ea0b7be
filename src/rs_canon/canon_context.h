// The printer state of one Rust canonical text and the writing helpers every Rust printer
// shares. Printers append to one output buffer: a node is its label, "(", its children joined
// by ", " and ")"; an absent child is empty but keeps its separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/naming.h"

namespace rs_canon {

using quorvel::core::PlaceholderMap;
using quorvel::core::ScopeSet;

// One context serves exactly one printed text.
struct CanonContext {
  PlaceholderMap rename;
  // Absent: plain mode, every name as written. Present: normalising mode.
  const ScopeSet* scope = nullptr;
  // Names renamed as if they were in `scope` too (normalising mode only). The file's item
  // names are looked up here rather than copied into every function's set: the copy made
  // the lenses of a file quadratic in its items.
  const ScopeSet* outer_scope = nullptr;
  uint64_t nodes = 0;
  // Set once the function's own name has been written as "_fn".
  bool own_name_used = false;
};

inline CanonContext make_plain_context() {
  return CanonContext{};
}
inline CanonContext make_normalising_context(const ScopeSet& scope,
                                             const ScopeSet* outer_scope = nullptr) {
  CanonContext ctx;
  ctx.scope = &scope;
  ctx.outer_scope = outer_scope;
  return ctx;
}

// "'" + the text with tab, newline, carriage return, quote and backslash escaped + "'".
void append_quoted(std::string& out, std::string_view text);
std::string quote_rs_str(std::string_view text);

// Starts a node: counts it and writes "Label(".
inline void open_node(CanonContext& ctx, std::string& out, std::string_view label) {
  ++ctx.nodes;
  out.append(label);
  out.push_back('(');
}
inline void close_node(std::string& out) {
  out.push_back(')');
}
inline void separate(std::string& out) {
  out.append(", ");
}
// A node without children: "Label()".
inline void leaf_node(CanonContext& ctx, std::string& out, std::string_view label) {
  ++ctx.nodes;
  out.append(label);
  out.append("()");
}
// A node whose only child is one quoted text: Label('text').
inline void quoted_leaf(CanonContext& ctx, std::string& out, std::string_view label,
                        std::string_view text) {
  open_node(ctx, out, label);
  append_quoted(out, text);
  close_node(out);
}

// The name as the context prints it: a placeholder in normalising mode for a name in the scope
// set or the outer scope set.
void append_renamed(CanonContext& ctx, std::string& out, std::string_view name);

}  // namespace rs_canon
