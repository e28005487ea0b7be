// Functions, parameters, binding patterns and arrow functions, with the
// compiler's lookahead that tells a parenthesized arrow from a
// parenthesized expression.
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {
namespace {

// Attaches ta to the four binding kinds that carry an annotation and stretches the node's end to
// the annotation's end, so `x: number` spans both. Any other kind, such as an AssignmentPattern,
// is left untouched, span included.
void set_type_annotation(Node* n, Node* ta) {
  switch (n->type) {
    case NodeType::Identifier:
      n->as<Identifier>().typeAnnotation = ta;
      break;
    case NodeType::ObjectPattern:
      n->as<ObjectPattern>().typeAnnotation = ta;
      break;
    case NodeType::ArrayPattern:
      n->as<ArrayPattern>().typeAnnotation = ta;
      break;
    case NodeType::RestElement:
      n->as<RestElement>().typeAnnotation = ta;
      break;
    default:
      return;
  }
  n->end = ta->end;
}

// Marks `?` on the same four binding kinds without touching the span, so parse_parameter moves the
// end past the `?` itself.
void set_optional(Node* n) {
  switch (n->type) {
    case NodeType::Identifier:
      n->as<Identifier>().optional = true;
      break;
    case NodeType::ObjectPattern:
      n->as<ObjectPattern>().optional = true;
      break;
    case NodeType::ArrayPattern:
      n->as<ArrayPattern>().optional = true;
      break;
    case NodeType::RestElement:
      n->as<RestElement>().optional = true;
      break;
    default:
      break;
  }
}

// Unlike the two setters above, this also accepts AssignmentPattern, because a decorated parameter
// with a default is already wrapped in one when its decorators are attached.
void set_decorators(Node* n, NodeList d) {
  switch (n->type) {
    case NodeType::Identifier:
      n->as<Identifier>().decorators = d;
      break;
    case NodeType::ObjectPattern:
      n->as<ObjectPattern>().decorators = d;
      break;
    case NodeType::ArrayPattern:
      n->as<ArrayPattern>().decorators = d;
      break;
    case NodeType::RestElement:
      n->as<RestElement>().decorators = d;
      break;
    case NodeType::AssignmentPattern:
      n->as<AssignmentPattern>().decorators = d;
      break;
    default:
      break;
  }
}

}  // namespace

// Returns null when no `:` follows, which lets callers write `if (Node* ta = ...)`. Otherwise the
// annotation's span starts at the colon, not at the type.
Node* Parser::parse_type_annotation_colon() {
  if (!at(Tok::Colon)) return nullptr;
  std::uint32_t s = start();
  next();
  Node* t = parse_type();
  return wrap_type_annotation(s, t);
}

Node* Parser::wrap_type_annotation(std::uint32_t s, Node* type) {
  // The end is the parser's position: a parenthesized type keeps its `)`
  // in the annotation's span though the type node itself drops it.
  auto* ta = make_node<TSTypeAnnotation>(arena, s, prev_end());
  ta->typeAnnotation = type;
  return ta;
}

// ret picks the introducer: Tok::Arrow for function types, where `=>` is required, or Tok::Colon
// for signatures, where it is optional and null means no return type. With is_type set, a `=>`
// standing where the `:` belongs is reported instead of returning null.
Node* Parser::parse_return_type(Tok ret, bool is_type) {
  std::uint32_t s = start();
  if (ret == Tok::Arrow) {
    expect(Tok::Arrow, "'=>' expected.");
  } else if (!eat(Tok::Colon)) {
    if (is_type && at(Tok::Arrow)) fail("':' expected.");
    return nullptr;
  }
  // An enclosing context may forbid conditional types, but the return type is a fresh context. The
  // flag is cleared for it and the caller's value is put back afterwards.
  bool saved = disallow_conditional_types;
  disallow_conditional_types = false;
  Node* t = parse_type_or_type_predicate();
  disallow_conditional_types = saved;
  return wrap_type_annotation(s, t);
}

Node* Parser::parse_binding_pattern_or_identifier() {
  // Deep nesting such as `[[[[...]]]]` recurses through here. When the native stack runs low, the
  // same call continues on a fresh stack, and DepthGuard counts the nesting.
  if (low_on_stack()) return on_fresh_stack([&] { return parse_binding_pattern_or_identifier(); });
  DepthGuard guard(*this);
  if (at(Tok::LBrace)) return parse_object_binding_pattern();
  if (at(Tok::LBracket)) return parse_array_binding_pattern();
  // `#x` is a valid token but never a binding name, so it is rejected before
  // parse_binding_identifier sees it.
  if (at(Tok::PrivateName)) fail("Private identifiers are not allowed in variable declarations.");
  return parse_binding_identifier();
}

// A binding with an optional `= initializer`, as an AssignmentPattern.
Node* Parser::parse_binding_element_or_name() {
  std::uint32_t s = start();
  Node* b = parse_binding_pattern_or_identifier();
  if (at(Tok::Eq)) {
    next();
    Node* init = parse_assignment_allow_in();
    auto* ap = mk<AssignmentPattern>(s);
    ap->left = b;
    ap->right = init;
    return ap;
  }
  return b;
}

Node* Parser::parse_object_binding_pattern() {
  std::uint32_t s = start();
  next();
  // Each property is pushed onto the shared scratch buffer above mark m, and list_from(m) turns
  // them into the pattern's list after the closing brace.
  std::size_t m = mark();
  while (!at(Tok::RBrace)) {
    std::uint32_t ps = start();
    if (at(Tok::DotDotDot)) {
      next();
      Node* arg = parse_binding_pattern_or_identifier();
      auto* r = mk<RestElement>(ps);
      r->argument = arg;
      scratch.push_back(r);
    } else {
      // Whether the key is a plain identifier must be read before parse_property_name consumes it,
      // since only such keys can form shorthand properties.
      bool token_is_identifier = is_binding_identifier();
      bool computed = at(Tok::LBracket);
      Node* key = parse_property_name();
      // Created with an empty span at ps; the end is set once the value has been parsed.
      auto* p = make_node<Property>(arena, ps, ps);
      p->key = key;
      p->computed = computed;
      p->kind = "init";
      // This is shorthand `{a}` or `{a = 1}`. The value is a separate Identifier with the key's
      // span, and a default wraps it in an AssignmentPattern starting at the key, so `{a = 1}`
      // gives key a and value AssignmentPattern(a, 1).
      if (token_is_identifier && !at(Tok::Colon)) {
        auto* id = make_node<Identifier>(arena, key->start, key->end);
        id->name = key->as<Identifier>().name;
        p->shorthand = true;
        p->value = id;
        if (at(Tok::Eq)) {
          next();
          Node* init = parse_assignment_allow_in();
          auto* ap = mk<AssignmentPattern>(key->start);
          ap->left = id;
          ap->right = init;
          p->value = ap;
        }
      } else {
        expect(Tok::Colon, "':' expected.");
        p->value = parse_binding_element_or_name();
      }
      p->end = prev_end();
      scratch.push_back(p);
    }
    // A comma followed by `}` ends the loop at its top, so a trailing comma is accepted. A missing
    // comma breaks out and leaves `}` to expect.
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBrace, "'}' expected.");
  auto* o = mk<ObjectPattern>(s);
  o->properties = list_from(m);
  return o;
}

Node* Parser::parse_array_binding_pattern() {
  std::uint32_t s = start();
  next();
  std::size_t m = mark();
  while (!at(Tok::RBracket)) {
    // An elision becomes a null element. `[a,,b]` pushes a, then the second comma pushes null,
    // then b, giving three elements.
    if (at(Tok::Comma)) {
      next();
      scratch.push_back(nullptr);
      continue;
    }
    std::uint32_t es = start();
    if (at(Tok::DotDotDot)) {
      next();
      Node* arg = parse_binding_pattern_or_identifier();
      Node* el = arg;
      auto* r = mk<RestElement>(es);
      r->argument = arg;
      el = r;
      // A default after a rest element is kept in the tree as AssignmentPattern(RestElement, init)
      // rather than rejected here.
      if (at(Tok::Eq)) {
        next();
        Node* init = parse_assignment_allow_in();
        auto* ap = mk<AssignmentPattern>(es);
        ap->left = r;
        ap->right = init;
        el = ap;
      }
      scratch.push_back(el);
    } else {
      scratch.push_back(parse_binding_element_or_name());
    }
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBracket, "']' expected.");
  auto* a = mk<ArrayPattern>(s);
  a->elements = list_from(m);
  return a;
}

// ok is only ever cleared, never set. With allow_ambiguity false, a parameter that does not start
// with a name, `[` or `{` clears ok and returns null instead of throwing, so a speculative arrow
// parse can back out cheaply.
Node* Parser::parse_parameter(bool allow_ambiguity, bool& ok) {
  std::uint32_t s = start();
  Modifiers m;
  parse_modifiers(m, true);
  // A `this` parameter takes only an annotation and decorators: no `?`, default or rest.
  if (at_kw(Kw::This)) {
    Identifier* id = ident_here();
    if (Node* ta = parse_type_annotation_colon()) set_type_annotation(id, ta);
    if (!m.decorators.empty()) set_decorators(id, m.decorators);
    return id;
  }
  std::uint32_t bs = start();
  bool rest = eat(Tok::DotDotDot);
  // This check comes after `...` is consumed, so `(...1` is rejected the same way as `(1`.
  if (!allow_ambiguity && !(is_binding_identifier() || at(Tok::LBracket) || at(Tok::LBrace))) {
    ok = false;
    return nullptr;
  }
  Node* name = parse_binding_pattern_or_identifier();
  Node* b = name;
  if (rest) {
    auto* r = mk<RestElement>(bs);
    r->argument = name;
    b = r;
  }
  // Suffixes are read in a fixed order: `?`, then `: type`, then `= init`. `a?: number = 1`
  // becomes AssignmentPattern(left: Identifier a, optional and annotated; right: 1).
  if (eat(Tok::Question)) {
    set_optional(b);
    b->end = prev_end();
  }
  if (Node* ta = parse_type_annotation_colon()) set_type_annotation(b, ta);
  if (at(Tok::Eq)) {
    next();
    Node* init = parse_assignment_allow_in();
    auto* ap = mk<AssignmentPattern>(bs);
    ap->left = b;
    ap->right = init;
    b = ap;
  }
  // Any accessibility, readonly, override or static modifier turns the parameter into a
  // TSParameterProperty. The decorators then go on that wrapper, which starts at the first
  // modifier, rather than on the inner binding.
  bool property = m.has_modifier;
  if (property) {
    auto* pp = mk<TSParameterProperty>(s);
    pp->parameter = b;
    pp->accessibility = m.accessibility;
    pp->readonly = m.is_readonly;
    pp->override = m.is_override;
    pp->static_ = m.is_static;
    pp->decorators = m.decorators;
    return pp;
  }
  if (!m.decorators.empty()) {
    set_decorators(b, m.decorators);
    // Only a rest element has its start pulled back to cover its decorators; other bindings keep
    // their own start.
    if (b->type == NodeType::RestElement) b->start = s;
  }
  return b;
}

NodeList Parser::parse_parameters(bool is_async, bool is_generator, bool allow_ambiguity,
                                  bool& ok) {
  expect(Tok::LParen, "'(' expected.");
  // Defaults are parsed in the function's own yield and await context. The caller's flags are
  // restored on both the normal exit and the ok=false exit.
  bool saved_y = in_yield, saved_a = in_await;
  in_yield = is_generator;
  in_await = is_async;
  std::size_t m = mark();
  while (!at(Tok::RParen)) {
    Node* p = parse_parameter(allow_ambiguity, ok);
    if (!ok) {
      // Drops any parameters already pushed for this list, so the scratch buffer is back at its
      // mark before the speculative caller gives up.
      scratch.resize(m);
      in_yield = saved_y;
      in_await = saved_a;
      return {};
    }
    scratch.push_back(p);
    if (!eat(Tok::Comma)) break;
  }
  in_yield = saved_y;
  in_await = saved_a;
  NodeList l = list_from(m);
  // With no `)` here, an unambiguous parse fails. A speculative one instead reports ok=false, so
  // the tokens can be read another way.
  if (!at(Tok::RParen)) {
    if (!allow_ambiguity) {
      ok = false;
      return {};
    }
    fail("')' expected.");
  }
  next();
  return l;
}

// This form always allows ambiguity, so every malformed list throws.
NodeList Parser::parse_parameters(bool is_async, bool is_generator) {
  bool ok = true;
  return parse_parameters(is_async, is_generator, true, ok);
}

BlockStatement* Parser::parse_function_body(bool is_async, bool is_generator) {
  // Each context flag is set for the body and restored afterwards: yield and await follow the
  // function's own kind, decorator context ends, in_function is set, and `in` is allowed again
  // even when the caller forbade it.
  bool saved_y = in_yield, saved_a = in_await, saved_d = in_decorator, saved_f = in_function;
  bool saved_in = disallow_in;
  in_yield = is_generator;
  in_await = is_async;
  in_decorator = false;
  in_function = true;
  disallow_in = false;
  BlockStatement* b = parse_block();
  // Runs on the finished block so that its leading statements can be flagged as directives.
  mark_directives(b->body);
  in_yield = saved_y;
  in_await = saved_a;
  in_decorator = saved_d;
  in_function = saved_f;
  disallow_in = saved_in;
  return b;
}

BlockStatement* Parser::parse_function_block_or_semicolon(bool is_async, bool is_generator,
                                                          bool is_type) {
  // Without a `{`, a type member signature ends at `,` or a semicolon, and other functions may end
  // at a semicolon. Null means there is no body. Otherwise parse_function_body is reached and
  // reports a missing `{`.
  if (!at(Tok::LBrace)) {
    if (is_type) {
      if (!eat(Tok::Comma)) parse_semicolon();
      return nullptr;
    }
    if (can_parse_semicolon()) {
      parse_semicolon();
      return nullptr;
    }
  }
  return parse_function_body(is_async, is_generator);
}

Node* Parser::parse_function_declaration(std::uint32_t s, Modifiers& m) {
  bool saved_a = in_await;
  expect_kw(Kw::Function, "'function' expected.");
  bool generator = eat(Tok::Star);
  Node* id = nullptr;
  // Only a default-exported function may omit its name; everywhere else a name is required.
  if (m.is_default) {
    if (is_binding_identifier()) id = parse_binding_identifier();
  } else {
    id = parse_binding_identifier();
  }
  Node* tp = parse_type_parameters();
  if (m.is_export) in_await = true;
  NodeList params = parse_parameters(m.is_async, generator);
  Node* ret = parse_return_type(Tok::Colon, false);
  BlockStatement* body = parse_function_block_or_semicolon(m.is_async, generator, false);
  in_await = saved_a;
  // A null body, from a signature that ends in a semicolon, yields a TSDeclareFunction. Both node
  // kinds otherwise carry the same fields.
  if (body == nullptr) {
    auto* f = mk<TSDeclareFunction>(s);
    f->id = id;
    f->typeParameters = tp;
    f->params = params;
    f->returnType = ret;
    f->async = m.is_async;
    f->generator = generator;
    f->declare = m.is_declare;
    return f;
  }
  auto* f = mk<FunctionDeclaration>(s);
  f->id = id;
  f->typeParameters = tp;
  f->params = params;
  f->returnType = ret;
  f->body = body;
  f->async = m.is_async;
  f->generator = generator;
  f->declare = m.is_declare;
  return f;
}

Node* Parser::parse_function_expression() {
  std::uint32_t s = start();
  bool saved_d = in_decorator;
  in_decorator = false;
  bool is_async = eat_kw(Kw::Async);
  expect_kw(Kw::Function, "'function' expected.");
  bool generator = eat(Tok::Star);
  Node* id = nullptr;
  // The name is read in the expression's own generator and async context, not the caller's. The
  // caller's context is restored before the type parameters are parsed.
  bool saved_y = in_yield, saved_a = in_await;
  in_yield = generator;
  in_await = is_async;
  if (is_binding_identifier()) id = parse_binding_identifier();
  in_yield = saved_y;
  in_await = saved_a;
  Node* tp = parse_type_parameters();
  NodeList params = parse_parameters(is_async, generator);
  Node* ret = parse_return_type(Tok::Colon, false);
  BlockStatement* body = parse_function_body(is_async, generator);
  in_decorator = saved_d;
  auto* f = mk<FunctionExpression>(s);
  f->id = id;
  f->typeParameters = tp;
  f->params = params;
  f->returnType = ret;
  f->body = body;
  f->async = is_async;
  f->generator = generator;
  return f;
}

// ---------------------------------------------------------------------------
// Arrow functions

Tri Parser::is_parenthesized_arrow() {
  // Only `(`, `<` and `async` need lookahead. The worker runs on saved parser state, any
  // SyntaxError it raises counts as False, and restore always runs, so the probe consumes no
  // tokens. A bare `=>` means True.
  if (at(Tok::LParen) || at(Tok::Less) || at_kw(Kw::Async)) {
    Saved sv = save();
    Tri r;
    try {
      r = is_parenthesized_arrow_worker();
    } catch (const SyntaxError&) {
      r = Tri::False;
    }
    restore(sv);
    return r;
  }
  if (at(Tok::Arrow)) return Tri::True;
  return Tri::False;
}

// True commits to an arrow and False to an expression, while Unknown means only a full speculative
// parse can tell. `()` followed by `=>`, `:` or `{` is True, as are `(x:` and `(...`. `(x,`,
// `(x=`, `(x)`, `([` and `({` are Unknown.
Tri Parser::is_parenthesized_arrow_worker() {
  if (at_kw(Kw::Async)) {
    next();
    if (newline_before()) return Tri::False;
    if (!at(Tok::LParen) && !at(Tok::Less)) return Tri::False;
  }
  Tok first = kind();
  next();
  if (first == Tok::LParen) {
    if (at(Tok::RParen)) {
      next();
      if (at(Tok::Arrow) || at(Tok::Colon) || at(Tok::LBrace)) return Tri::True;
      return Tri::False;
    }
    if (at(Tok::LBracket) || at(Tok::LBrace)) return Tri::Unknown;
    if (at(Tok::DotDotDot)) return Tri::True;
    // A modifier followed by an identifier, as in `(public x`, reads as a parameter and so as an
    // arrow. The exception is when that identifier is `as`, as in `(readonly as T)`, which is a
    // cast.
    if (is_modifier_kind() && !at_kw(Kw::Async) && look_ahead([&] {
          next();
          return is_identifier();
        })) {
      next();
      if (at_kw(Kw::As)) return Tri::False;
      return Tri::True;
    }
    if (!is_identifier() && !at_kw(Kw::This)) return Tri::False;
    next();
    switch (kind()) {
      case Tok::Colon:
        return Tri::True;
      // `(x?` is an optional parameter only when followed by `:`, `,`, `=` or `)`. Otherwise it
      // begins a conditional such as `(x ? a : b)`.
      case Tok::Question:
        next();
        if (at(Tok::Colon) || at(Tok::Comma) || at(Tok::Eq) || at(Tok::RParen)) return Tri::True;
        return Tri::False;
      case Tok::Comma:
      case Tok::Eq:
      case Tok::RParen:
        return Tri::Unknown;
      default:
        return Tri::False;
    }
  }
  // first == `<`
  if (!is_identifier() && !at_kw(Kw::Const)) return Tri::False;
  // In JSX sources a `<` may open an element, so a generic arrow is accepted only for `<T,`, `<T
  // =`, or `<T extends` followed by something other than `=`, `>` or `/`. A leading `const` is
  // skipped first. Without JSX the answer stays Unknown.
  if (source.jsx) {
    bool arrow = look_ahead([&] {
      eat_kw(Kw::Const);
      next();
      if (at_kw(Kw::Extends)) {
        next();
        return !(at(Tok::Eq) || at(Tok::Greater) || at(Tok::Slash));
      }
      return at(Tok::Comma) || at(Tok::Eq);
    });
    return arrow ? Tri::True : Tri::False;
  }
  return Tri::Unknown;
}

// Unknown cases are parsed in full with allow_ambiguity false inside try_parse. A failure is
// remembered by start position in not_arrow_positions_, so a later attempt at the same position
// returns null at once instead of reparsing.
Node* Parser::try_parse_parenthesized_arrow(bool allow_return_type) {
  Tri t = is_parenthesized_arrow();
  if (t == Tri::False) return nullptr;
  if (t == Tri::True) return parse_parenthesized_arrow(true, allow_return_type);
  std::uint32_t pos = start();
  if (not_arrow_positions_.count(pos) != 0) return nullptr;
  Node* r = try_parse([&] { return parse_parenthesized_arrow(false, allow_return_type); });
  if (r == nullptr) not_arrow_positions_.insert(pos);
  return r;
}

// With allow_ambiguity false, every shape mismatch returns null rather than throwing, for
// speculative use. With it true, the lookahead has already committed.
Node* Parser::parse_parenthesized_arrow(bool allow_ambiguity, bool allow_return_type) {
  std::uint32_t s = start();
  bool is_async = false;
  if (at_kw(Kw::Async)) {
    next();
    is_async = true;
  }
  Node* tp = parse_type_parameters();
  if (!at(Tok::LParen)) {
    if (!allow_ambiguity) return nullptr;
    fail("'(' expected.");
  }
  bool ok = true;
  NodeList params = parse_parameters(is_async, false, allow_ambiguity, ok);
  if (!ok) return nullptr;
  // Recorded before the return type is consumed, for the check after the body.
  bool has_return_colon = at(Tok::Colon);
  Node* ret = parse_return_type(Tok::Colon, false);
  // A speculative parse needs `=>` or `{` after the parameters and return type; otherwise the text
  // was not an arrow.
  if (!allow_ambiguity && !at(Tok::Arrow) && !at(Tok::LBrace)) return nullptr;
  Tok last = kind();
  expect(Tok::Arrow, "'=>' expected.");
  bool expression = false;
  Node* body;
  if (last == Tok::Arrow || last == Tok::LBrace)
    body = parse_arrow_body(is_async, allow_return_type, expression);
  else
    body = parse_identifier();
  // Where return types are not allowed, an arrow with a `:` return type is kept only if a `:`
  // follows its body. In `c ? (x): y => 1` nothing follows `1`, so this arrow is rejected.
  if (!allow_return_type && has_return_colon && !at(Tok::Colon)) return nullptr;
  auto* a = mk<ArrowFunctionExpression>(s);
  a->typeParameters = tp;
  a->params = params;
  a->returnType = ret;
  a->body = body;
  a->async = is_async;
  a->expression = expression;
  return a;
}

// Handles `async x => ...`. The lookahead requires an identifier after `async` and `=>` after
// that, with no line break before either, so `async` alone, or `async` followed by a line break
// and `x => x`, stays an ordinary expression.
Node* Parser::try_parse_async_simple_arrow(bool allow_return_type) {
  if (!at_kw(Kw::Async)) return nullptr;
  // Parentheses are kept as nodes, so the binary expression after `async` is a bare
  // identifier exactly when it is one identifier token: test that token instead of parsing a
  // whole expression, which would parse every nested `async(async(...` twice, exponentially.
  bool yes = look_ahead([&] {
    next();
    if (newline_before() || !is_identifier()) return false;
    next();
    return !newline_before() && at(Tok::Arrow);
  });
  if (!yes) return nullptr;
  std::uint32_t s = start();
  next();
  // The lookahead proved that a lone identifier follows, so this binary parse returns just that
  // identifier.
  Node* param = parse_binary(0);
  return parse_simple_arrow(s, param, true, allow_return_type);
}

// A single-parameter arrow has no type parameters or return type. s is the start of `async` or of
// the parameter.
Node* Parser::parse_simple_arrow(std::uint32_t s, Node* param, bool is_async,
                                 bool allow_return_type) {
  expect(Tok::Arrow, "'=>' expected.");
  bool expression = false;
  Node* body = parse_arrow_body(is_async, allow_return_type, expression);
  auto* a = mk<ArrowFunctionExpression>(s);
  a->params = make_list(arena, &param, 1);
  a->body = body;
  a->async = is_async;
  a->expression = expression;
  return a;
}

Node* Parser::parse_arrow_body(bool is_async, bool allow_return_type, bool& expression) {
  if (at(Tok::LBrace)) {
    bool saved_y = in_yield;
    // Block bodies are never generators, and the caller's yield flag is restored again after the
    // body.
    BlockStatement* b = parse_function_body(is_async, false);
    in_yield = saved_y;
    return b;
  }
  // With `{` already handled above, this fails when the token starts a statement but cannot start
  // an expression, or is `@`. `;`, `function` and `class` are left to parse_assignment.
  if (!at(Tok::Semicolon) && !at_kw(Kw::Function) && !at_kw(Kw::Class) && is_start_of_statement() &&
      !(!at(Tok::LBrace) && !at_kw(Kw::Function) && !at_kw(Kw::Class) && !at(Tok::At) &&
        is_start_of_expression()))
    fail("'{' expected.");
  expression = true;
  bool saved_a = in_await;
  // A concise body sets expression to true and is parsed with await following the arrow's own
  // async flag. allow_return_type is passed on so that nested arrows follow the same rule.
  in_await = is_async;
  Node* e = parse_assignment(allow_return_type);
  in_await = saved_a;
  return e;
}

}  // namespace ts_canon
