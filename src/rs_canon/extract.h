// The items of one Rust file as definitions: which items count, their qualified names, texts,
// positions, argument counts and canonical material.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "core/def.h"
#include "core/frontend.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon {

// Every definition of the text (offsets into the text as read, a dropped byte-order mark or
// "#!" line included), duplicates of (kind, name) dropped; nothing when the text does not parse.
std::vector<quorvel::core::Def> extract_rs_defs(std::string_view text,
                                                const quorvel::core::SharedStr& path,
                                                const quorvel::core::RequestedKinds& requested);

// A body made only of literals, one-segment paths, placeholder macros (todo!, panic!, ...)
// and bare returns of such values.
bool is_trivial_rs_body(const ast::Block& body);
bool is_trivial_rs_macro(const ast::MacCall& mac);

// Typed parameters; a `self` receiver is not counted.
uint64_t count_rs_params(const ast::FnSig& sig);

// The type text of an impl block's self type: its last path segment, "<ty>" for anything else.
std::string rs_impl_type_text(const ast::Ty& self_ty);

// Where the text of an item starts: after its last outer attribute, the white space and
// ordinary comments that follow it. `offset` is added to span offsets to index `text`.
std::pair<size_t, size_t> rs_item_start_offset(std::string_view text,
                                               const ast::Seq<ast::Attribute>& attrs,
                                               ast::Span span, size_t offset);

// The first byte at or after `p` that is neither ASCII white space nor inside a comment.
size_t skip_rs_trivia(std::string_view text, size_t p);

}  // namespace rs_canon
