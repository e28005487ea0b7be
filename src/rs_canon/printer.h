// Canonical texts of Rust syntax: a one-line labelled tree per function, statement,
// expression, pattern, type or literal, in plain mode (names as written) or normalising mode
// (scope-set names as numbered placeholders, the function's own name as "_fn"). The texts are
// stored and compared: every label, child and separator is part of the format.
//
// Printers append to `out` and count one node per label they write. They never fail: syntax
// without a rule of its own prints a fixed fallback leaf.
#pragma once

#include <string>
#include <string_view>

#include "rs_canon/canon_context.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon {

// Segment identifiers joined with "::"; no leading "::", qualified self or generic arguments.
std::string rs_path_text(const ast::Path& path);

// Func(name, Params(...), return type, 'async=A unsafe=U const=C', Block(...)); without a body
// the last child is empty. `name` is the bare identifier.
void print_rs_fn(CanonContext& ctx, std::string_view name, const ast::FnSig& sig,
                 const ast::Block* body, std::string& out);
// Param(pattern, type); a `self` receiver writes nothing and returns false.
bool print_rs_param(CanonContext& ctx, const ast::Param& param, std::string& out);
void print_rs_stmt(CanonContext& ctx, const ast::Stmt& stmt, std::string& out);
void print_rs_expr(CanonContext& ctx, const ast::Expr& expr, std::string& out);
void print_rs_arm(CanonContext& ctx, const ast::Arm& arm, std::string& out);
void print_rs_field_value(CanonContext& ctx, const ast::FieldInit& field, std::string& out);
// Block(statements...): the list node of a block's statements.
void print_rs_block(CanonContext& ctx, const ast::Block& block, std::string& out);

void print_rs_pat(CanonContext& ctx, const ast::Pat& pat, std::string& out);
void print_rs_pat_field(CanonContext& ctx, const ast::PatField& field, std::string& out);
void print_rs_type(CanonContext& ctx, const ast::Ty& ty, std::string& out);
void print_rs_lit(CanonContext& ctx, const ast::Lit& lit, std::string& out);
// A literal carrying a sign, as a negative literal pattern is written: Int('-1').
void print_rs_signed_lit(CanonContext& ctx, const ast::Lit& lit, bool negative, std::string& out);

void print_rs_fields(CanonContext& ctx, const ast::VariantData& data, std::string& out);
void print_rs_field(CanonContext& ctx, const ast::FieldDef& field, std::string& out);
void print_rs_variant(CanonContext& ctx, const ast::Variant& variant, std::string& out);
void print_rs_trait_item(CanonContext& ctx, const ast::Item& item, std::string& out);

// Shape texts of data types and traits, each printed in a fresh plain context.
std::string print_rs_enum(const ast::ItemEnum& item);
std::string print_rs_struct(const ast::ItemStruct& item);
std::string print_rs_union(const ast::ItemUnion& item);
std::string print_rs_trait(const ast::ItemTrait& item);

// Convenience wrappers returning the text of one print in the given context.
std::string print_rs_expr_text(CanonContext& ctx, const ast::Expr& expr);
std::string print_rs_stmt_text(CanonContext& ctx, const ast::Stmt& stmt);
std::string print_rs_pat_text(CanonContext& ctx, const ast::Pat& pat);
std::string print_rs_type_text(CanonContext& ctx, const ast::Ty& ty);

}  // namespace rs_canon
