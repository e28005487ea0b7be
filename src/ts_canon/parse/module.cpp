// Imports, exports, namespaces and modules, and the TypeScript declarations
// that name types: interfaces, type aliases, enums.
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {

// Builds a left-nested chain of TSQualifiedName nodes, each starting at the first segment, so
// `A.B.C` becomes ((A.B).C). With allow_reserved the first segment may be any name, reserved words
// included. Later segments always accept any name or a `#private` name.
Node* Parser::parse_entity_name(bool allow_reserved) {
  std::uint32_t s = start();
  Node* e = allow_reserved ? parse_identifier_name("Type expected.") : parse_identifier();
  while (eat(Tok::Dot)) {
    // `A.<T>`: the old generic syntax; the dot is dropped.
    if (at(Tok::Less)) break;
    Node* right = at(Tok::PrivateName) ? parse_private_identifier() : parse_identifier_name();
    auto* q = mk<TSQualifiedName>(s);
    q->left = e;
    q->right = right;
    e = q;
  }
  return e;
}

// Keys are string literals or any identifier name, keywords included, and values are full
// assignment expressions. A trailing comma is accepted because the loop re-checks for `}` after
// each comma, and `{}` yields an empty list. Entries are stacked on scratch above mark m and
// collected by list_from.
NodeList Parser::parse_import_attributes() {
  // The current token is `with` or `assert`.
  next();
  expect(Tok::LBrace, "'{' expected.");
  std::size_t m = mark();
  while (!at(Tok::RBrace)) {
    std::uint32_t s = start();
    Node* key = at(Tok::String) ? static_cast<Node*>(parse_literal()) : parse_identifier_name();
    expect(Tok::Colon, "':' expected.");
    Node* value = parse_assignment_allow_in();
    auto* a = mk<ImportAttribute>(s);
    a->key = key;
    a->value = value;
    scratch.push_back(a);
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBrace, "'}' expected.");
  return list_from(m);
}

// is_string lets callers tell `"a-b"` names from identifiers. No reserved-word check is made here,
// so each caller applies its own.
Node* Parser::parse_module_export_name(bool& is_string) {
  is_string = at(Tok::String);
  if (is_string) return parse_literal();
  return parse_identifier_name();
}

// Reads an optional leading binding and decides whether it is the `type` modifier or the `defer`
// phase. It then takes the import-equals form, or else default, namespace and named specifiers
// followed by `from`, then the source and optional attributes.
Node* Parser::parse_import(std::uint32_t s, Modifiers&) {
  expect_kw(Kw::Import, "'import' expected.");
  Identifier* ident = nullptr;
  std::string_view import_kind = "value";
  std::string_view phase;
  if (is_identifier()) ident = parse_identifier();
  auto after_import_is_declaration = [&] { return at(Tok::Star) || at(Tok::LBrace); };
  // `type` is a modifier only if written without escapes and followed by a binding or a clause.
  // `import type X from "m"` gives a type import of default X. `import type from "m"` is a default
  // import named type, because the token after `from` is a string. `import type from from "m"` is
  // a type import of `from`, because the lookahead finds `from` again. `import type = A` falls
  // through to import-equals with the binding `type`.
  if (ident != nullptr && ident->name == "type" && !tok().escaped &&
      (!at_kw(Kw::From) || (is_identifier() && look_ahead([&] {
                              next();
                              return at_kw(Kw::From) || at(Tok::Eq);
                            }))) &&
      (is_identifier() || after_import_is_declaration())) {
    import_kind = "type";
    // After `import type {` or `import type *` no default binding exists, so ident becomes null.
    ident = is_identifier() ? parse_identifier() : nullptr;
  } else if (ident != nullptr && ident->name == "defer" &&
             (at_kw(Kw::From) ? !look_ahead([&] {
               next();
               return at(Tok::String);
             })
                              : (!at(Tok::Comma) && !at(Tok::Eq)))) {
    phase = "defer";
    ident = is_identifier() ? parse_identifier() : nullptr;
  }
  // Import-equals needs a binding that is followed by neither `,` nor `from`, and no defer phase.
  // Any other token must then be `=`.
  if (ident != nullptr && !at(Tok::Comma) && !at_kw(Kw::From) && phase.empty()) {
    // import x = require("m") / import x = A.B
    expect(Tok::Eq, "'=' expected.");
    Node* ref;
    // `require` counts only before `(`, so `import x = require.y` is parsed as an entity name
    // instead.
    if (at_kw(Kw::Require) && look_ahead([&] {
          next();
          return at(Tok::LParen);
        })) {
      std::uint32_t rs = start();
      // Skips `require` and `(`. A non-string argument is parsed as an expression and is not
      // rejected here.
      next();
      next();
      Node* spec =
          at(Tok::String) ? static_cast<Node*>(parse_literal()) : parse_expression_allow_in();
      expect(Tok::RParen, "')' expected.");
      auto* er = mk<TSExternalModuleReference>(rs);
      er->expression = spec;
      ref = er;
    } else {
      // The first segment must be a non-reserved identifier.
      ref = parse_entity_name(false);
    }
    parse_semicolon();
    auto* n = mk<TSImportEqualsDeclaration>(s);
    n->id = ident;
    n->moduleReference = ref;
    n->importKind = import_kind;
    return n;
  }
  // A bare `import "m"` pushes no specifiers, so the list is empty and no `from` is expected.
  std::size_t sm = mark();
  if (ident != nullptr || after_import_is_declaration()) {
    if (ident != nullptr) {
      auto* d = make_node<ImportDefaultSpecifier>(arena, ident->start, ident->end);
      d->local = ident;
      scratch.push_back(d);
    }
    // After a default binding, only a comma leads to a namespace or named clause. Without one,
    // `from` must follow.
    if (ident == nullptr || eat(Tok::Comma)) {
      if (at(Tok::Star)) {
        std::uint32_t ns = start();
        next();
        expect_kw(Kw::As, "'as' expected.");
        Node* local = parse_identifier();
        auto* n = mk<ImportNamespaceSpecifier>(ns);
        n->local = local;
        scratch.push_back(n);
      } else {
        expect(Tok::LBrace, "'{' expected.");
        while (!at(Tok::RBrace)) {
          std::uint32_t ss = start();
          bool type_only = false;
          bool name_str = false;
          // A reserved word is allowed as the imported name only when `as` renames it. `{ default
          // as d }` passes, but `{ default }` fails at the check below.
          bool check_keyword = at(Tok::Name) && !is_identifier();
          Node* property = nullptr;
          bool can_parse_as = true;
          Node* name = parse_module_export_name(name_str);
          // Resolves `type` inside braces. `type as as x` is a type-only import of `as` as x.
          // `type as as` imports `type` as `as`. `type as x` imports `type` as x. `type as` is a
          // type-only import of `as`. `type x` and `type "s"` are type-only and may still take
          // `as` below.
          if (!name_str && name->as<Identifier>().name == "type") {
            if (at_kw(Kw::As)) {
              Node* first_as = parse_identifier_name();
              if (at_kw(Kw::As)) {
                Node* second_as = parse_identifier_name();
                if (at(Tok::Name)) {
                  type_only = true;
                  property = first_as;
                  check_keyword = at(Tok::Name) && !is_identifier();
                  name = parse_identifier_name();
                  can_parse_as = false;
                } else {
                  property = name;
                  name = second_as;
                  check_keyword = false;
                  can_parse_as = false;
                }
              } else if (at(Tok::Name)) {
                property = name;
                can_parse_as = false;
                check_keyword = at(Tok::Name) && !is_identifier();
                name = parse_identifier_name();
              } else {
                type_only = true;
                name = first_as;
                check_keyword = false;
              }
            } else if (at(Tok::Name) || at(Tok::String)) {
              type_only = true;
              check_keyword = at(Tok::Name) && !is_identifier();
              name = parse_module_export_name(name_str);
            }
          }
          if (can_parse_as && at_kw(Kw::As)) {
            property = name;
            next();
            check_keyword = at(Tok::Name) && !is_identifier();
            name = parse_module_export_name(name_str);
          }
          // A string may appear only as the imported name, because the local binding must be an
          // identifier.
          if (name->type != NodeType::Identifier) fail("Identifier expected.");
          if (check_keyword) fail("Identifier expected.");
          auto* spec = mk<ImportSpecifier>(ss);
          spec->imported = property != nullptr ? property : name;
          // Without `as`, imported gets its own node with the same span, so the two fields never
          // share a node.
          if (property == nullptr) {
            // `imported` and `local` are distinct nodes with the same span.
            auto* copy = make_node<Identifier>(arena, name->start, name->end);
            copy->name = name->as<Identifier>().name;
            spec->imported = copy;
          }
          spec->local = name;
          // This is the per-specifier inline modifier, separate from the declaration-level
          // importKind.
          spec->importKind = type_only ? "type" : "value";
          scratch.push_back(spec);
          if (!eat(Tok::Comma)) break;
        }
        expect(Tok::RBrace, "'}' expected.");
      }
    }
    expect_kw(Kw::From, "'from' expected.");
  }
  NodeList specs = list_from(sm);
  Node* source =
      at(Tok::String) ? static_cast<Node*>(parse_literal()) : parse_expression_allow_in();
  NodeList attrs;
  // `with` or `assert` belongs to the import only on the same line. After a line break, the
  // semicolon rule ends the statement first.
  if ((at_kw(Kw::With) || at_kw(Kw::Assert)) && !newline_before())
    attrs = parse_import_attributes();
  parse_semicolon();
  auto* n = mk<ImportDeclaration>(s);
  n->specifiers = specs;
  n->source = source;
  n->attributes = attrs;
  n->importKind = import_kind;
  n->phase = phase;
  return n;
}

// `export = e` gives a TSExportAssignment. Otherwise `default` is required and the operand is
// parsed as an assignment expression. Both forms need a statement end.
Node* Parser::parse_export_assignment(std::uint32_t s, Modifiers&) {
  bool is_equals = eat(Tok::Eq);
  if (!is_equals) expect_kw(Kw::Default, "'default' expected.");
  Node* e = parse_assignment_allow_in();
  parse_semicolon();
  if (is_equals) {
    auto* n = mk<TSExportAssignment>(s);
    n->expression = e;
    return n;
  }
  auto* n = mk<ExportDefaultDeclaration>(s);
  n->declaration = e;
  n->exportKind = "value";
  return n;
}

// An optional `type` marks the whole declaration. `*`, with an optional `as` name that may be a
// string, gives an ExportAllDeclaration that requires `from`. Otherwise a braced list is read,
// optionally followed by `from`.
Node* Parser::parse_export_declaration(std::uint32_t s, Modifiers&) {
  bool type_only = eat_kw(Kw::Type);
  std::string_view export_kind = type_only ? "type" : "value";
  if (at(Tok::Star)) {
    next();
    Node* exported = nullptr;
    if (eat_kw(Kw::As)) {
      bool str = false;
      exported = parse_module_export_name(str);
    }
    expect_kw(Kw::From, "'from' expected.");
    Node* source =
        at(Tok::String) ? static_cast<Node*>(parse_literal()) : parse_expression_allow_in();
    NodeList attrs;
    if ((at_kw(Kw::With) || at_kw(Kw::Assert)) && !newline_before())
      attrs = parse_import_attributes();
    parse_semicolon();
    auto* n = mk<ExportAllDeclaration>(s);
    n->exported = exported;
    n->source = source;
    n->attributes = attrs;
    n->exportKind = export_kind;
    return n;
  }
  expect(Tok::LBrace, "'{' expected.");
  std::size_t m = mark();
  while (!at(Tok::RBrace)) {
    std::uint32_t ss = start();
    bool type_spec = false;
    bool str = false;
    Node* property = nullptr;
    bool can_parse_as = true;
    Node* name = parse_module_export_name(str);
    // Uses the same `type` disambiguation as imports, except that strings are accepted in every
    // name position and no reserved-word check is made. Local names here refer to existing
    // bindings and do not declare new ones.
    if (!str && name->as<Identifier>().name == "type") {
      if (at_kw(Kw::As)) {
        Node* first_as = parse_identifier_name();
        if (at_kw(Kw::As)) {
          Node* second_as = parse_identifier_name();
          if (at(Tok::Name) || at(Tok::String)) {
            type_spec = true;
            property = first_as;
            name = parse_module_export_name(str);
            can_parse_as = false;
          } else {
            property = name;
            name = second_as;
            can_parse_as = false;
          }
        } else if (at(Tok::Name) || at(Tok::String)) {
          property = name;
          can_parse_as = false;
          name = parse_module_export_name(str);
        } else {
          type_spec = true;
          name = first_as;
        }
      } else if (at(Tok::Name) || at(Tok::String)) {
        type_spec = true;
        name = parse_module_export_name(str);
      }
    }
    if (can_parse_as && at_kw(Kw::As)) {
      property = name;
      next();
      name = parse_module_export_name(str);
    }
    // Without `as`, exported is a separate copy of the name. A string copy keeps both its cooked
    // value and its raw text.
    auto* spec = mk<ExportSpecifier>(ss);
    if (property != nullptr) {
      spec->local = property;
      spec->exported = name;
    } else {
      spec->local = name;
      Node* copy;
      if (name->type == NodeType::Identifier) {
        auto* c = make_node<Identifier>(arena, name->start, name->end);
        c->name = name->as<Identifier>().name;
        copy = c;
      } else {
        auto* c = make_node<Literal>(arena, name->start, name->end);
        c->value = name->as<Literal>().value;
        c->raw = name->as<Literal>().raw;
        copy = c;
      }
      spec->exported = copy;
    }
    spec->exportKind = type_spec ? "type" : "value";
    scratch.push_back(spec);
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBrace, "'}' expected.");
  NodeList specs = list_from(m);
  Node* source = nullptr;
  NodeList attrs;
  // A string on the same line with no `from`, as in `export {a} "m"`, fails with "'from'
  // expected." and does not end the statement.
  if (at_kw(Kw::From) || (at(Tok::String) && !newline_before())) {
    expect_kw(Kw::From, "'from' expected.");
    source = at(Tok::String) ? static_cast<Node*>(parse_literal()) : parse_expression_allow_in();
    if ((at_kw(Kw::With) || at_kw(Kw::Assert)) && !newline_before())
      attrs = parse_import_attributes();
  }
  parse_semicolon();
  auto* n = mk<ExportNamedDeclaration>(s);
  n->specifiers = specs;
  n->source = source;
  n->attributes = attrs;
  n->exportKind = export_kind;
  return n;
}

// Handles three forms. `global` has an optional body. `module "name"` has an optional body.
// `namespace A.B` or `module A.B` requires a body.
Node* Parser::parse_module_declaration(std::uint32_t s, Modifiers& m) {
  auto parse_block_body = [&]() -> Node* {
    std::uint32_t bs = start();
    expect(Tok::LBrace, "'{' expected.");
    // The block body is parsed as outside any function. The saved flag is restored so the
    // enclosing context resumes afterward.
    bool saved_f = in_function;
    in_function = false;
    NodeList body = parse_statement_list_until_brace();
    in_function = saved_f;
    expect(Tok::RBrace, "'}' expected.");
    auto* b = mk<TSModuleBlock>(bs);
    b->body = body;
    return b;
  };
  // The end is unknown until the body is read, so the node starts with end s and each return path
  // sets end from prev_end.
  auto* n = make_node<TSModuleDeclaration>(arena, s, s);
  n->declare = m.is_declare;
  if (at_kw(Kw::Global)) {
    n->id = parse_identifier_name();
    n->kind = "global";
    n->global = true;
    if (at(Tok::LBrace))
      n->body = parse_block_body();
    else
      parse_semicolon();
    n->end = prev_end();
    return n;
  }
  bool is_namespace = eat_kw(Kw::Namespace);
  if (!is_namespace) {
    expect_kw(Kw::Module, "'module' expected.");
    if (at(Tok::String)) {
      n->id = parse_literal();
      n->kind = "module";
      if (at(Tok::LBrace))
        n->body = parse_block_body();
      else
        parse_semicolon();
      n->end = prev_end();
      return n;
    }
  }
  // Unlike entity names, every dotted segment here must be a non-reserved identifier. Each
  // qualified node starts at the first segment.
  n->kind = is_namespace ? "namespace" : "module";
  std::uint32_t is = start();
  Node* id = parse_identifier();
  while (eat(Tok::Dot)) {
    Node* right = parse_identifier();
    auto* q = mk<TSQualifiedName>(is);
    q->left = id;
    q->right = right;
    id = q;
  }
  n->id = id;
  n->body = parse_block_body();
  n->end = prev_end();
  return n;
}

Node* Parser::parse_enum(std::uint32_t s, Modifiers& m) {
  expect_kw(Kw::Enum, "'enum' expected.");
  Node* id = parse_identifier();
  std::uint32_t bs = start();
  expect(Tok::LBrace, "'{' expected.");
  std::size_t mm = mark();
  // Member initializers clear the yield and await contexts, so those words parse as ordinary
  // names. Both flags are restored once the members are read.
  bool saved_y = in_yield, saved_a = in_await;
  in_yield = false;
  in_await = false;
  while (!at(Tok::RBrace)) {
    std::uint32_t ms = start();
    // computed records a `[`-opened key before parse_property_name consumes it. A trailing comma
    // and an empty body are both accepted.
    bool computed = at(Tok::LBracket);
    Node* key = parse_property_name();
    Node* init = nullptr;
    if (eat(Tok::Eq)) init = parse_assignment_allow_in();
    auto* em = mk<TSEnumMember>(ms);
    em->id = key;
    em->initializer = init;
    em->computed = computed;
    scratch.push_back(em);
    if (!eat(Tok::Comma)) break;
  }
  in_yield = saved_y;
  in_await = saved_a;
  expect(Tok::RBrace, "'}' expected.");
  auto* body = mk<TSEnumBody>(bs);
  body->members = list_from(mm);
  auto* e = mk<TSEnumDeclaration>(s);
  e->id = id;
  e->body = body;
  e->const_ = m.is_const;
  e->declare = m.is_declare;
  return e;
}

Node* Parser::parse_interface(std::uint32_t s, Modifiers& m) {
  expect_kw(Kw::Interface, "'interface' expected.");
  Node* id = parse_identifier();
  Node* tp = parse_type_parameters();
  std::vector<Node*> heritage;
  // Any number of `extends` and `implements` clauses, in any order, all go into the single extends
  // list. A clause with no valid element adds nothing.
  while (at_kw(Kw::Extends) || at_kw(Kw::Implements)) {
    next();
    while (heritage_element_follows()) {
      std::uint32_t hs = start();
      Node* args = nullptr;
      Node* e = parse_heritage_expression(args);
      auto* h = mk<TSInterfaceHeritage>(hs);
      h->expression = e;
      h->typeArguments = args;
      heritage.push_back(h);
      if (!eat(Tok::Comma)) break;
    }
  }
  std::uint32_t bs = start();
  NodeList members = parse_object_type_members();
  auto* body = mk<TSInterfaceBody>(bs);
  body->body = members;
  auto* n = mk<TSInterfaceDeclaration>(s);
  n->id = id;
  n->typeParameters = tp;
  n->extends = make_list(arena, heritage.data(), heritage.size());
  n->body = body;
  n->declare = m.is_declare;
  return n;
}

Node* Parser::parse_type_alias(std::uint32_t s, Modifiers& m) {
  expect_kw(Kw::Type, "'type' expected.");
  Node* id = parse_identifier();
  Node* tp = parse_type_parameters();
  expect(Tok::Eq, "'=' expected.");
  Node* type;
  // `intrinsic` becomes TSIntrinsicKeyword only when no dot follows, so `type T = intrinsic.X`
  // stays a qualified type reference.
  if (at_kw(Kw::Intrinsic) && !look_ahead([&] {
        next();
        return at(Tok::Dot);
      })) {
    std::uint32_t ks = start();
    next();
    type = mk<TSIntrinsicKeyword>(ks);
  } else {
    type = parse_type();
  }
  parse_semicolon();
  auto* n = mk<TSTypeAliasDeclaration>(s);
  n->id = id;
  n->typeParameters = tp;
  n->typeAnnotation = type;
  n->declare = m.is_declare;
  return n;
}

}  // namespace ts_canon
