// The canonical material of one Rust function: plain and normalised texts, node count,
// Type-3 lines and statement stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/naming.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon {

struct CanonBundle {
  std::string plain_text;                // becomes cluster_canonical
  std::string normalized_text;           // becomes xname_canonical
  std::vector<std::string> type3_lines;  // one per top-level statement
  std::vector<quorvel::core::StmtItem> stmt_stream;
  uint64_t size = 0;  // nodes of normalized_text
};

CanonBundle build_rs_canon_bundle(std::string_view name, const ast::FnSig& sig,
                                  const ast::Block& body);
CanonBundle analyze_rs_fn(const ast::ItemFn& item);
CanonBundle analyze_rs_impl_method(const ast::ItemFn& item);
// None for a trait function without a default body.
std::optional<CanonBundle> analyze_rs_trait_method(const ast::ItemFn& item);

// Binding identifiers of a pattern, and of the patterns inside an expression (closures and
// nested items excluded).
void collect_rs_pat_bindings(quorvel::core::ScopeSet& set, const ast::Pat& pat);
void collect_rs_body_bindings(quorvel::core::ScopeSet& set, const ast::Expr& expr);
// The function's scope set: its typed parameters' bindings and those of its body.
quorvel::core::ScopeSet collect_rs_fn_scope(const ast::FnSig& sig, const ast::Block& body);

// One text per top-level statement, each printed in a fresh normalising context.
std::vector<std::string> print_rs_type3_lines(const ast::Block& body,
                                              const quorvel::core::ScopeSet& scope);

}  // namespace rs_canon
