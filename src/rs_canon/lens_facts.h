// Lens facts of Rust functions, structs and enums: what a definition calls, how it branches
// and fails, which values it holds unused, its signature, attributes, declared data and its
// body with locals and the file's own names as placeholders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/lens.h"
#include "core/naming.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon {

using ItemNames = quorvel::core::ScopeSet;

// Identifiers of the file's top-level consts, enums, fns, mods, statics, structs, traits,
// type aliases and unions.
ItemNames collect_rs_item_names(const ast::Crate& crate);

// The function printed in normalising mode with its locals and the file's item names replaced.
std::string render_rs_scope_text(std::string_view name, const ast::FnSig& sig,
                                 const ast::Block& body, const ItemNames& item_names);

std::vector<quorvel::core::LensFact> rs_fn_lens_facts(const ast::FnSig& sig, const ast::Block& body,
                                                      const ast::Seq<ast::Attribute>& attrs,
                                                      const ItemNames& item_names,
                                                      std::string scope_text);
std::vector<quorvel::core::LensFact> rs_struct_lens_facts(const ast::ItemStruct& item,
                                                          const ItemNames& item_names);
std::vector<quorvel::core::LensFact> rs_enum_lens_facts(const ast::ItemEnum& item,
                                                        const ItemNames& item_names);

// Helpers, public for their tests.
std::optional<std::string> rs_callee_name(const ItemNames& item_names, const ast::Expr& expr);
std::optional<std::string> format_rs_path(const ast::Expr& expr);
void collect_rs_type_names(const ast::Ty& ty, const ItemNames& item_names,
                           std::vector<std::string>& out);

}  // namespace rs_canon
