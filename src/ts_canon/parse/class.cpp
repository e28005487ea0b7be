// Classes: heritage clauses, members (methods, accessors, constructors,
// properties, accessor fields, index signatures, static blocks).
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {

// Whether a heritage clause has another element: the compiler takes `{` for
// an object literal unless it reads `{}` followed by the class body.
bool Parser::heritage_element_follows() {
  // A look-ahead steps past the `{`. Any token other than `}` means an element follows, since it
  // will parse as an object literal. An empty `{}` is an element only if a comma, another `{` or a
  // heritage keyword comes next, so in `extends {} {}` the first pair is the element and the
  // second is the body.
  if (at(Tok::LBrace))
    return look_ahead([&] {
      next();
      if (!at(Tok::RBrace)) return true;
      next();
      return at(Tok::Comma) || at(Tok::LBrace) || at_kw(Kw::Extends) || at_kw(Kw::Implements);
    });
  // A heritage keyword here ends the current clause with no element, so `extends implements X`
  // leaves the extends list empty.
  if (at_kw(Kw::Extends) || at_kw(Kw::Implements)) return false;
  if (is_start_of_lhs_expression()) return true;
  // At end of file the loop just stops, and the `'{' expected.` check after the clauses reports
  // the error.
  if (at(Tok::EndOfFile)) return false;
  fail("Expression expected.");
}

// parse_lhs may already have taken `<...>` into a TSInstantiationExpression. In that case its
// arguments are split off, so the caller always gets the bare expression and its type arguments
// separately.
Node* Parser::parse_heritage_expression(Node*& type_args) {
  Node* e = parse_lhs();
  // The out-parameter is reset so it stays null when the element has no type arguments.
  type_args = nullptr;
  if (e->type == NodeType::TSInstantiationExpression) {
    type_args = e->as<TSInstantiationExpression>().typeArguments;
    return e->as<TSInstantiationExpression>().expression;
  }
  // Type arguments the expression parse left behind are read here; a `<<` token is accepted as
  // their start too.
  if (at(Tok::Less) || at(Tok::LessLess)) type_args = parse_type_arguments();
  return e;
}

// Parses a class declaration or expression starting at offset `s`. The `extends` and `implements`
// clauses come first, then the members up to the closing `}`, and the result is a ClassExpression
// or a ClassDeclaration depending on `is_expression`.
Node* Parser::parse_class(std::uint32_t s, Modifiers& m, bool is_expression) {
  // Exporting sets in_await for the heritage clauses and the body, and this saved value is put
  // back after the closing brace.
  bool saved_a = in_await;
  expect_kw(Kw::Class, "'class' expected.");
  Node* id = nullptr;
  // `implements` followed by a name is read as a clause, not as the class name; in `class
  // implements {` the word is still taken as the name.
  bool implements_clause = at_kw(Kw::Implements) && look_ahead([&] {
                             next();
                             return at(Tok::Name);
                           });
  if (is_binding_identifier() && !implements_clause) id = parse_binding_identifier();
  Node* tp = parse_type_parameters();
  if (m.is_export) in_await = true;
  Node* super_class = nullptr;
  Node* super_args = nullptr;
  std::vector<Node*> impls;
  // typescript-estree reads the first clause of each kind; later ones are
  // the checker's error.
  bool seen_extends = false, seen_implements = false;
  // Clauses may repeat and come in either order, and each pass consumes one keyword and its comma
  // list. In `extends A extends B`, A is kept and B is parsed and then dropped.
  while (at_kw(Kw::Extends) || at_kw(Kw::Implements)) {
    bool is_extends = at_kw(Kw::Extends);
    next();
    // An empty clause (`extends {`) is the checker's error, not the parser's.
    while (heritage_element_follows()) {
      // The start is taken before the expression, so each TSClassImplements range begins at its
      // expression.
      std::uint32_t hs = start();
      Node* args = nullptr;
      Node* e = parse_heritage_expression(args);
      if (is_extends) {
        if (!seen_extends) {
          super_class = e;
          super_args = args;
        }
      } else if (!seen_implements) {
        auto* ci = mk<TSClassImplements>(hs);
        ci->expression = e;
        ci->typeArguments = args;
        impls.push_back(ci);
      }
      if (!eat(Tok::Comma)) break;
    }
    if (is_extends)
      seen_extends = true;
    else
      seen_implements = true;
  }
  std::uint32_t bs = start();
  expect(Tok::LBrace, "'{' expected.");
  // The mark records the scratch depth, so list_from collects only this body's members even though
  // nested classes push onto the same scratch stack.
  std::size_t mm = mark();
  while (!at(Tok::RBrace)) {
    if (at(Tok::EndOfFile)) fail("'}' expected.");
    // Stray semicolons between members are consumed and leave no node.
    if (at(Tok::Semicolon)) {
      next();
      continue;
    }
    scratch.push_back(parse_class_member());
  }
  next();
  in_await = saved_a;
  auto* body = mk<ClassBody>(bs);
  body->body = list_from(mm);
  // With no implements clause this is an empty list.
  NodeList impl_list = make_list(arena, impls.data(), impls.size());
  if (is_expression) {
    auto* c = mk<ClassExpression>(s);
    c->decorators = m.decorators;
    c->id = id;
    c->typeParameters = tp;
    c->superClass = super_class;
    c->superTypeArguments = super_args;
    c->implements = impl_list;
    c->body = body;
    return c;
  }
  auto* c = mk<ClassDeclaration>(s);
  c->decorators = m.decorators;
  c->id = id;
  c->typeParameters = tp;
  c->superClass = super_class;
  c->superTypeArguments = super_args;
  c->implements = impl_list;
  c->body = body;
  // Only declarations carry `abstract` and `declare`; the expression branch above drops them.
  c->abstract = m.is_abstract;
  c->declare = m.is_declare;
  return c;
}

bool Parser::is_index_signature() {
  if (!at(Tok::LBracket)) return false;
  // Decides between an index signature and a computed name. `[` followed by `...` or `]` counts as
  // a signature, as does a modifier followed by a name, or a name followed by `:`, `,` or `?` and
  // then `:`, `,` or `]`. So `[key: string]` and `[k?, v]` are signatures, while `[key]` and `[a +
  // b]` are computed names.
  return look_ahead([&] {
    next();
    if (at(Tok::DotDotDot) || at(Tok::RBracket)) return true;
    if (is_modifier_kind()) {
      next();
      if (is_identifier()) return true;
    } else if (!is_identifier()) {
      return false;
    } else {
      next();
    }
    if (at(Tok::Colon) || at(Tok::Comma)) return true;
    if (!at(Tok::Question)) return false;
    next();
    return at(Tok::Colon) || at(Tok::Comma) || at(Tok::RBracket);
  });
}

Node* Parser::parse_index_signature(std::uint32_t s, Modifiers& m) {
  expect(Tok::LBracket, "'[' expected.");
  std::size_t pm = mark();
  while (!at(Tok::RBracket)) {
    bool ok = true;
    scratch.push_back(parse_parameter(true, ok));
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBracket, "']' expected.");
  NodeList params = list_from(pm);
  Node* ta = parse_type_annotation_colon();
  // An index signature may end with a comma instead of a semicolon.
  if (!eat(Tok::Comma)) parse_semicolon();
  auto* n = mk<TSIndexSignature>(s);
  n->parameters = params;
  n->typeAnnotation = ta;
  n->accessibility = m.accessibility;
  n->readonly = m.is_readonly;
  n->static_ = m.is_static;
  return n;
}

// No level of its own: whatever a member nests is a statement, expression, type or pattern.
Node* Parser::parse_class_member() {
  std::uint32_t s = start();
  Modifiers m;
  parse_modifiers(m, true, true, true);
  // `static` directly followed by `{` makes the member a static block, not a modifier.
  if (at_kw(Kw::Static) && look_ahead([&] {
        next();
        return at(Tok::LBrace);
      })) {
    next();
    // The block body is parsed like a function body with yield off and await on. All three flags
    // are restored afterwards so the enclosing context is unchanged.
    bool saved_y = in_yield, saved_a = in_await, saved_f = in_function;
    in_yield = false;
    in_await = true;
    in_function = true;
    expect(Tok::LBrace, "'{' expected.");
    NodeList body = parse_statement_list_until_brace();
    expect(Tok::RBrace, "'}' expected.");
    in_yield = saved_y;
    in_await = saved_a;
    in_function = saved_f;
    auto* sb = mk<StaticBlock>(s);
    sb->body = body;
    return sb;
  }
  std::string_view kind_text = "method";
  // kind_text stays "method" unless get or set is accepted as a contextual modifier, and every
  // later branch tests this string.
  if (parse_contextual_modifier(Kw::Get))
    kind_text = "get";
  else if (parse_contextual_modifier(Kw::Set))
    kind_text = "set";
  bool saved_ambient = in_ambient;
  // in_ambient is raised for `declare` members and restored on both return paths.
  if (m.is_declare) in_ambient = true;
  // A method or property; the constructor is a method named `constructor`.
  if (kind_text == "method" && is_index_signature()) {
    in_ambient = saved_ambient;
    return parse_index_signature(s, m);
  }
  bool generator = false;
  // A `*` is taken only for plain methods, so `get *x()` reaches the token check below with `*`
  // and fails.
  if (kind_text == "method") generator = eat(Tok::Star);
  if (!(at(Tok::Name) || at(Tok::String) || at(Tok::Number) || at(Tok::BigInt) ||
        at(Tok::LBracket) || at(Tok::PrivateName)))
    fail(m.any ? "Declaration expected."
               : "Unexpected token. A constructor, method, accessor, or property was expected.");
  // A member named by the word `constructor` is always a constructor (so
  // `constructor: number` is an error), and the word may not use escapes.
  if (kind_text == "method" && !generator && at(Tok::Name) && name_text() == "constructor") {
    // After the escape check, a `constructor` not followed by `(` or `<` fails one token later, so
    // the error points past the name.
    if (tok().escaped) fail("Keywords cannot contain escape characters.");
    if (!look_ahead([&] {
          next();
          return at(Tok::LParen) || at(Tok::Less);
        })) {
      next();
      fail("'(' expected.");
    }
  }
  bool computed = at(Tok::LBracket);
  // The string test strips the quotes from the raw text: `"constructor"` is 13 characters, and
  // substr(1, 11) yields `constructor`. A string written with escapes does not match.
  bool is_ctor_name =
      (at_kw(Kw::Constructor) && !tok().escaped) ||
      (at(Tok::String) && lex.token_text().substr(1, lex.token_text().size() - 2) == "constructor");
  Node* key = parse_property_name();
  bool optional = false;
  // The `?` is eaten only for method-kind members; get and set accessors leave it.
  if (kind_text == "method" && eat(Tok::Question)) optional = true;
  Node* result = nullptr;
  // The member is function-like for get/set, for generators, or when `(` or `<` follows; otherwise
  // it is a property. So `x?()` is an optional method and `x?: number` is an optional property.
  if (kind_text != "method" || generator || at(Tok::LParen) || at(Tok::Less)) {
    std::uint32_t fs = start();
    Node* tp = parse_type_parameters();
    NodeList params = parse_parameters(m.is_async, generator);
    Node* ret = parse_return_type(Tok::Colon, false);
    BlockStatement* body = parse_function_block_or_semicolon(m.is_async, generator, false);
    Node* value;
    // A null body means the member ended without a block, and the value becomes an empty-body
    // function node.
    if (body == nullptr) {
      auto* f = mk<TSEmptyBodyFunctionExpression>(fs);
      f->typeParameters = tp;
      f->params = params;
      f->returnType = ret;
      f->async = m.is_async;
      f->generator = generator;
      value = f;
    } else {
      auto* f = mk<FunctionExpression>(fs);
      f->typeParameters = tp;
      f->params = params;
      f->returnType = ret;
      f->body = body;
      f->async = m.is_async;
      f->generator = generator;
      value = f;
    }
    std::string_view k = kind_text;
    // Only a non-computed, non-generator, non-static method named constructor gets kind
    // "constructor"; `static constructor()` and `["constructor"]()` stay methods.
    if (k == "method" && is_ctor_name && !computed && !generator && !m.is_static) k = "constructor";
    // The generic lambda fills either node type, since both expose the same fields.
    auto fill = [&](auto* md) {
      md->decorators = m.decorators;
      md->key = key;
      md->value = value;
      md->kind = k;
      md->accessibility = m.accessibility;
      md->computed = computed;
      md->static_ = m.is_static;
      md->optional = optional;
      md->override = m.is_override;
    };
    if (m.is_abstract) {
      auto* md = mk<TSAbstractMethodDefinition>(s);
      fill(md);
      result = md;
    } else {
      auto* md = mk<MethodDefinition>(s);
      fill(md);
      result = md;
    }
  } else {
    bool definite = false;
    // A definite `!` counts only on the same line as the name and never together with `?`.
    if (!optional && !newline_before() && at(Tok::Bang)) {
      next();
      definite = true;
    }
    Node* ta = parse_type_annotation_colon();
    Node* value = nullptr;
    if (at(Tok::Eq)) {
      next();
      // The initializer is parsed with yield and await off, `in` allowed and in_function on, and
      // every flag is restored afterwards.
      bool saved_y = in_yield, saved_a = in_await, saved_in = disallow_in, saved_f = in_function;
      in_yield = false;
      in_await = false;
      disallow_in = false;
      in_function = true;
      value = parse_assignment();
      in_yield = saved_y;
      in_await = saved_a;
      disallow_in = saved_in;
      in_function = saved_f;
    }
    // A `@` on the same line after a property means a decorator came too late; on a new line it
    // starts the next member.
    if (at(Tok::At) && !newline_before())
      fail("Decorators must precede the name and all keywords of property declarations.");
    // As after an expression statement, a bare property named `declare` needs
    // no semicolon.
    bool bare_declare = ta == nullptr && value == nullptr && !computed &&
                        key->type == NodeType::Identifier &&
                        key->as<Identifier>().name == "declare";
    if (!try_parse_semicolon() && !bare_declare) fail("';' expected.");
    auto fill = [&](auto* pd) {
      pd->decorators = m.decorators;
      pd->key = key;
      pd->typeAnnotation = ta;
      pd->value = value;
      pd->accessibility = m.accessibility;
      pd->computed = computed;
      pd->static_ = m.is_static;
      pd->declare = m.is_declare;
      pd->definite = definite;
      pd->optional = optional;
      pd->override = m.is_override;
      pd->readonly = m.is_readonly;
    };
    // `accessor` is tested before `abstract`, and the pair yields the abstract accessor node.
    if (m.is_accessor && m.is_abstract) {
      auto* pd = mk<TSAbstractAccessorProperty>(s);
      fill(pd);
      result = pd;
    } else if (m.is_accessor) {
      auto* pd = mk<AccessorProperty>(s);
      fill(pd);
      result = pd;
    } else if (m.is_abstract) {
      auto* pd = mk<TSAbstractPropertyDefinition>(s);
      fill(pd);
      result = pd;
    } else {
      auto* pd = mk<PropertyDefinition>(s);
      fill(pd);
      result = pd;
    }
  }
  in_ambient = saved_ambient;
  return result;
}

}  // namespace ts_canon
