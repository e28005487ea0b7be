// JSX elements and fragments (.tsx only). Text children, attribute strings
// and tag names with `-` are scanned by the JSX modes of the lexer.
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {

// Names match when they have the same node kind and equal parts, compared recursively. So `<a.b>`
// closes with `</a.b>` but not with `</a:b>` or `</a.c>`, and any other node kind never matches.
bool Parser::jsx_names_equal(const Node* a, const Node* b) const {
  if (a->type != b->type) return false;
  switch (a->type) {
    case NodeType::JSXIdentifier:
      return a->as<JSXIdentifier>().name == b->as<JSXIdentifier>().name;
    case NodeType::JSXNamespacedName: {
      const auto& x = a->as<JSXNamespacedName>();
      const auto& y = b->as<JSXNamespacedName>();
      return jsx_names_equal(x.namespace_, y.namespace_) && jsx_names_equal(x.name, y.name);
    }
    case NodeType::JSXMemberExpression: {
      const auto& x = a->as<JSXMemberExpression>();
      const auto& y = b->as<JSXMemberExpression>();
      return jsx_names_equal(x.object, y.object) && jsx_names_equal(x.property, y.property);
    }
    default:
      return false;
  }
}

Node* Parser::parse_jsx_element_name() {
  std::uint32_t s = start();
  if (!at(Tok::Name)) fail("Identifier expected.");
  // Widens the Name token over `-` and further identifier characters, so `data-id` is one name.
  lex.scan_jsx_identifier();
  auto* id = make_node<JSXIdentifier>(arena, tok().start, tok().end);
  id->name = lex.token_text();
  next();
  // A namespaced name `a:b` is returned at once; only plain names go on to member access.
  if (at(Tok::Colon)) {
    next();
    if (!at(Tok::Name)) fail("Identifier expected.");
    lex.scan_jsx_identifier();
    auto* name = make_node<JSXIdentifier>(arena, tok().start, tok().end);
    name->name = lex.token_text();
    next();
    auto* ns = mk<JSXNamespacedName>(s);
    ns->namespace_ = id;
    ns->name = name;
    return ns;
  }
  Node* e = id;
  // `a.b.c` nests to the left: the outer node's object is `a.b` and its property is `c`. Parts
  // after a dot are not widened over `-`.
  while (eat(Tok::Dot)) {
    if (!at(Tok::Name)) fail("Identifier expected.");
    auto* prop = make_node<JSXIdentifier>(arena, tok().start, tok().end);
    prop->name = lex.token_text();
    next();
    auto* m = mk<JSXMemberExpression>(s);
    m->object = e;
    m->property = prop;
    e = m;
  }
  return e;
}

Node* Parser::parse_jsx_attribute() {
  std::uint32_t s = start();
  // Inside a tag, `{` can only open a spread attribute `{...expr}`.
  if (at(Tok::LBrace)) {
    next();
    expect(Tok::DotDotDot, "'...' expected.");
    Node* arg = parse_expression_allow_in();
    expect(Tok::RBrace, "'}' expected.");
    auto* sp = mk<JSXSpreadAttribute>(s);
    sp->argument = arg;
    return sp;
  }
  if (!at(Tok::Name)) fail("Identifier expected.");
  lex.scan_jsx_identifier();
  auto* id = make_node<JSXIdentifier>(arena, tok().start, tok().end);
  id->name = lex.token_text();
  next();
  Node* name = id;
  if (at(Tok::Colon)) {
    next();
    if (!at(Tok::Name)) fail("Identifier expected.");
    lex.scan_jsx_identifier();
    auto* local = make_node<JSXIdentifier>(arena, tok().start, tok().end);
    local->name = lex.token_text();
    next();
    auto* ns = mk<JSXNamespacedName>(s);
    ns->namespace_ = id;
    ns->name = local;
    name = ns;
  }
  Node* value = nullptr;
  // After `=` the lexer rescans in attribute-value mode, where a quoted string keeps its
  // backslashes literally. Without `=` the value stays null.
  if (at(Tok::Eq)) {
    lex.scan_jsx_attribute_value();
    if (at(Tok::String)) {
      auto* lit = make_node<Literal>(arena, tok().start, tok().end);
      lit->raw = lex.token_text();
      lit->value.kind = LiteralKind::String;
      // raw includes its quotes, so the substring drops one character at each end before entity
      // decoding. For `"x"`, raw has length 3 and substr(1, 1) is x.
      lit->value.text = decode_jsx_entities(arena, lit->raw.substr(1, lit->raw.size() - 2));
      next();
      value = lit;
    } else if (at(Tok::LBrace)) {
      value = parse_jsx_expression_container(true);
    } else if (at(Tok::Less)) {
      value = parse_jsx_element_or_fragment(true, true);
    } else {
      fail("'{' or JSX element expected.");
    }
  }
  auto* a = mk<JSXAttribute>(s);
  a->name = name;
  a->value = value;
  return a;
}

// `{expr}` as an attribute value (in_expression_context) or as a child.
Node* Parser::parse_jsx_expression_container(bool in_expression_context) {
  std::uint32_t s = start();
  expect(Tok::LBrace, "'{' expected.");
  Node* expr;
  bool spread = false;
  if (at(Tok::RBrace)) {
    // An empty `{}` gets a JSXEmptyExpression running from just after `{` to the start of `}`. For
    // `{}` at offset 10, that is 11 to 11.
    expr = make_node<JSXEmptyExpression>(arena, s + 1, start());
  } else {
    spread = eat(Tok::DotDotDot);
    expr = parse_expression_allow_in();
  }
  if (!at(Tok::RBrace)) fail("'}' expected.");
  // The end offset is read before advancing, since advancing replaces tok().
  std::uint32_t e = tok().end;
  // An attribute value resumes ordinary scanning, while a child resumes in child mode so that the
  // text after `}` becomes JSX text.
  if (in_expression_context)
    next();
  else
    lex.next_jsx_child();
  if (spread) {
    if (in_expression_context) fail("JSX spread child must be an array type.");
    auto* sc = make_node<JSXSpreadChild>(arena, s, e);
    sc->expression = expr;
    return sc;
  }
  auto* c = make_node<JSXExpressionContainer>(arena, s, e);
  c->expression = expr;
  return c;
}

Node* Parser::parse_jsx_element_or_fragment(bool in_expression_context, bool must_be_unary) {
  // Nested elements recurse through here, and low stack space moves the call onto a fresh stack.
  if (low_on_stack())
    return on_fresh_stack(
        [&] { return parse_jsx_element_or_fragment(in_expression_context, must_be_unary); });
  DepthGuard guard(*this);
  std::uint32_t s = start();
  expect(Tok::Less, "'<' expected.");
  Node* result;
  // `<>` opens a fragment. Its children run up to `</`, which must be followed directly by `>`.
  if (at(Tok::Greater)) {
    // Fragment.
    std::uint32_t oe = tok().end;
    auto* open = make_node<JSXOpeningFragment>(arena, s, oe);
    lex.next_jsx_child();
    std::size_t m = mark();
    while (!at(Tok::LessSlash)) {
      // Reaching end of input before `</` is an error, which also stops the loop.
      if (at(Tok::EndOfFile)) fail("Expected corresponding closing tag for JSX fragment.");
      scratch.push_back(parse_jsx_child(nullptr));
    }
    NodeList children = list_from(m);
    std::uint32_t cs = start();
    next();  // `</`
    if (!at(Tok::Greater)) fail("Expected corresponding closing tag for JSX fragment.");
    std::uint32_t ce = tok().end;
    // Only an element parsed in expression context resumes ordinary scanning after its final `>`.
    // Children stay in child mode for their parent's next child.
    if (in_expression_context)
      next();
    else
      lex.next_jsx_child();
    auto* close = make_node<JSXClosingFragment>(arena, cs, ce);
    auto* f = make_node<JSXFragment>(arena, s, ce);
    f->openingFragment = open;
    f->children = children;
    f->closingFragment = close;
    result = f;
  } else {
    Node* name = parse_jsx_element_name();
    Node* type_args = nullptr;
    // `<` or `<<` after the name starts type arguments, as in `<List<string>>`.
    if (at(Tok::Less) || at(Tok::LessLess)) type_args = parse_type_arguments();
    std::size_t am = mark();
    while (!at(Tok::Greater) && !at(Tok::Slash)) {
      if (at(Tok::EndOfFile)) fail("'>' expected.");
      scratch.push_back(parse_jsx_attribute());
    }
    NodeList attrs = list_from(am);
    // `<a />` is self-closing: the opening element forms the whole element, with no children or
    // closing element.
    if (at(Tok::Slash)) {
      next();
      if (!at(Tok::Greater)) fail("'>' expected.");
      std::uint32_t e = tok().end;
      if (in_expression_context)
        next();
      else
        lex.next_jsx_child();
      auto* open = make_node<JSXOpeningElement>(arena, s, e);
      open->name = name;
      open->typeArguments = type_args;
      open->attributes = attrs;
      open->selfClosing = true;
      auto* el = make_node<JSXElement>(arena, s, e);
      el->openingElement = open;
      result = el;
    } else {
      std::uint32_t oe = tok().end;
      auto* open = make_node<JSXOpeningElement>(arena, s, oe);
      open->name = name;
      open->typeArguments = type_args;
      open->attributes = attrs;
      lex.next_jsx_child();
      std::size_t m = mark();
      while (!at(Tok::LessSlash)) {
        if (at(Tok::EndOfFile)) fail("Expected corresponding JSX closing tag.");
        scratch.push_back(parse_jsx_child(open));
      }
      NodeList children = list_from(m);
      std::uint32_t cs = start();
      next();  // `</`
      Node* close_name = parse_jsx_element_name();
      if (!at(Tok::Greater)) fail("'>' expected.");
      // Both the `>` and a matching name are checked before moving on, so `<a></b>` fails.
      if (!jsx_names_equal(name, close_name)) fail("Expected corresponding JSX closing tag.");
      std::uint32_t ce = tok().end;
      if (in_expression_context)
        next();
      else
        lex.next_jsx_child();
      auto* close = make_node<JSXClosingElement>(arena, cs, ce);
      close->name = close_name;
      auto* el = make_node<JSXElement>(arena, s, ce);
      el->openingElement = open;
      el->children = children;
      el->closingElement = close;
      result = el;
    }
  }
  // In expression context, a `<` right after a complete element means adjacent siblings such as
  // `<a/><b/>` with no wrapper. must_be_unary turns this check off.
  if (!must_be_unary && in_expression_context && at(Tok::Less))
    fail("JSX expressions must have one parent element.");
  return result;
}

// The argument is not read. Text keeps both its raw form and an entity-decoded value, and `{` and
// `<` recurse. Any other token means the children were never closed.
Node* Parser::parse_jsx_child(Node*) {
  switch (kind()) {
    case Tok::JsxText: {
      auto* t = make_node<JSXText>(arena, tok().start, tok().end);
      t->raw = lex.token_text();
      t->value = decode_jsx_entities(arena, t->raw);
      lex.next_jsx_child();
      return t;
    }
    case Tok::LBrace:
      return parse_jsx_expression_container(false);
    case Tok::Less:
      return parse_jsx_element_or_fragment(false, true);
    default:
      fail("Expected corresponding JSX closing tag.");
  }
}

}  // namespace ts_canon
