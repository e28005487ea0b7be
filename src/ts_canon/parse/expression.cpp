// Expressions: assignment, conditional, binary, unary, call and member
// chains, primary expressions, object and array literals, templates.
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {
namespace {

// Reported when an operand made by a plain unary operator (`-`, `+`, `~`, `!`, `delete`, `typeof`,
// `void`, `await` or a `<T>` assertion) is directly followed by `**`, as in `-a ** b`; operands
// from update expressions such as `a++ ** b` are allowed.
constexpr const char* kUnaryBeforeExponent =
    "An unary expression with the '**' operator is not allowed in the left-hand side of an "
    "exponentiation expression.";

// The sixteen assignment operators, plain and compound. Callers check this only after
// `rescan_greater`, so a token read as `>` can first be re-read as `>>=` or `>>>=`.
bool is_assignment_operator(Tok t) {
  switch (t) {
    case Tok::Eq:
    case Tok::PlusEq:
    case Tok::MinusEq:
    case Tok::StarEq:
    case Tok::StarStarEq:
    case Tok::SlashEq:
    case Tok::PercentEq:
    case Tok::LessLessEq:
    case Tok::GreaterGreaterEq:
    case Tok::GreaterGreaterGreaterEq:
    case Tok::AmpEq:
    case Tok::BarEq:
    case Tok::CaretEq:
    case Tok::AmpAmpEq:
    case Tok::BarBarEq:
    case Tok::QuestionQuestionEq:
      return true;
    default:
      return false;
  }
}

// Node types after which parse_assignment looks for an assignment operator. Any other result, such
// as a BinaryExpression or UnaryExpression, is never taken as a target; it can only end the
// expression or become the test of a conditional.
bool is_lhs_expression(const Node* n) {
  switch (n->type) {
    case NodeType::Identifier:
    case NodeType::PrivateIdentifier:
    case NodeType::MemberExpression:
    case NodeType::CallExpression:
    case NodeType::NewExpression:
    case NodeType::TaggedTemplateExpression:
    case NodeType::ArrayExpression:
    case NodeType::ObjectExpression:
    case NodeType::ParenthesizedExpression:
    case NodeType::ClassExpression:
    case NodeType::FunctionExpression:
    case NodeType::Literal:
    case NodeType::TemplateLiteral:
    case NodeType::ThisExpression:
    case NodeType::Super:
    case NodeType::MetaProperty:
    case NodeType::ImportExpression:
    case NodeType::TSNonNullExpression:
    case NodeType::TSInstantiationExpression:
    case NodeType::ChainExpression:
    case NodeType::JSXElement:
    case NodeType::JSXFragment:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Turns `in` back into a binary operator for one full expression, then restores the caller's flag.
// An inner bracket or argument can then use `in` even inside a `for (...;` head where the outer
// level forbids it.
Node* Parser::parse_expression_allow_in() {
  bool saved = disallow_in;
  disallow_in = false;
  Node* e = parse_expression();
  disallow_in = saved;
  return e;
}

Node* Parser::parse_assignment_allow_in() {
  bool saved = disallow_in;
  disallow_in = false;
  Node* e = parse_assignment();
  disallow_in = saved;
  return e;
}

// The start is taken before the first operand so that a SequenceExpression covers all of its
// parts. in_decorator is cleared for the whole expression and restored at the end, so a
// decorator's member-chain limits apply only at its top level.
Node* Parser::parse_expression() {
  std::uint32_t s = start();
  bool saved_decorator = in_decorator;
  in_decorator = false;
  Node* e = parse_assignment();
  // Only a comma after the first operand builds a sequence. `a, b, c` gives one SequenceExpression
  // with three expressions; a single operand is returned without a wrapper.
  if (at(Tok::Comma)) {
    std::size_t m = mark();
    scratch.push_back(e);
    while (eat(Tok::Comma)) scratch.push_back(parse_assignment());
    auto* seq = mk<SequenceExpression>(s);
    seq->expressions = list_from(m);
    e = seq;
  }
  in_decorator = saved_decorator;
  return e;
}

// Inside a generator (in_yield) `yield` is always an operator. Elsewhere it counts as one only
// when a name, string, number, bigint or plain template follows on the same line, so `yield + 1`
// outside a generator stays an identifier.
bool Parser::is_yield_expression() {
  if (!at_kw(Kw::Yield)) return false;
  if (in_yield) return true;
  return look_ahead([&] {
    next();
    return !newline_before() && (at(Tok::Name) || at(Tok::String) || at(Tok::Number) ||
                                 at(Tok::BigInt) || at(Tok::NoSubstTemplate));
  });
}

// The argument is read only when no line break follows `yield`, so `yield\nx` gives a yield with a
// null argument and `x` as separate code. After `*` an argument is always parsed, and delegate
// records the star.
Node* Parser::parse_yield() {
  std::uint32_t s = start();
  next();
  Node* arg = nullptr;
  bool delegate = false;
  if (!newline_before() && (at(Tok::Star) || is_start_of_expression())) {
    delegate = eat(Tok::Star);
    arg = parse_assignment();
  }
  auto* y = mk<YieldExpression>(s);
  y->argument = arg;
  y->delegate = delegate;
  return y;
}

// `a = b = c` and `a ? b : c ? d : e` nest to the right in the tree but not in the source: the
// right-hand sides and alternates of such a chain are read in one loop, and the chain is built
// from its end once the loop is done.
Node* Parser::parse_assignment(bool allow_return_type_in_arrow) {
  // Deep nesting moves to a fresh stack instead of overflowing, and DepthGuard counts this level
  // against the parser's depth limit.
  if (low_on_stack())
    return on_fresh_stack([&] { return parse_assignment(allow_return_type_in_arrow); });
  DepthGuard guard(*this);
  // One pending `target op` or `test ? consequent :` of a right-nested chain; its start is where
  // the finished node will begin.
  struct Link {
    std::uint32_t start;
    Node* left;        // the target of an assignment, the test of a conditional
    Node* consequent;  // null for an assignment
    std::string_view op;
  };
  std::vector<Link> links;
  Node* tail;
  // Each pass reads one operand. An assignment operator or a `? x :` pushes a link and loops
  // again; anything else (yield, arrow, or a plain expression) becomes the tail that closes the
  // chain.
  for (;;) {
    if (is_yield_expression()) {
      tail = parse_yield();
      break;
    }
    // Arrow functions are tried before the binary parse, because `(a, b) => c` and `async x => y`
    // would otherwise read as a parenthesized sequence and a call.
    if (Node* arrow = try_parse_parenthesized_arrow(allow_return_type_in_arrow)) {
      tail = arrow;
      break;
    }
    if (Node* arrow = try_parse_async_simple_arrow(allow_return_type_in_arrow)) {
      tail = arrow;
      break;
    }
    std::uint32_t s = start();
    Node* expr = parse_binary(0);
    // A lone identifier followed by `=>` is the parameter of `x => ...`; its start s becomes the
    // arrow's start.
    if (expr->type == NodeType::Identifier && at(Tok::Arrow)) {
      tail = parse_simple_arrow(s, expr, false, allow_return_type_in_arrow);
      break;
    }
    if (is_lhs_expression(expr)) {
      // Re-reads a `>` token so that a compound operator such as `>>=` is seen as a single token
      // before it is checked.
      lex.rescan_greater();
      if (is_assignment_operator(kind())) {
        std::string_view op = lex.token_text();
        next();
        // Only plain `=` turns its target into a pattern. `[a, b] = c` gives an ArrayPattern on
        // the left, while `a += 1` keeps the Identifier as it stands.
        links.push_back({s, op == "=" ? to_pattern(expr) : expr, nullptr, op});
        continue;
      }
    }
    // Without `?` the expression is finished and becomes the tail, for example `a + b` or a
    // non-target such as `a + b` before `=`.
    if (!at(Tok::Question)) {
      tail = expr;
      break;
    }
    next();
    // The consequent may use `in` and full member syntax even where the caller forbids them; both
    // flags are restored before `:`. The alternate is then read by the next pass under the
    // caller's own flags.
    bool saved_in = disallow_in, saved_dec = in_decorator;
    disallow_in = false;
    in_decorator = false;
    Node* cons = parse_assignment(false);
    disallow_in = saved_in;
    in_decorator = saved_dec;
    expect(Tok::Colon, "':' expected.");
    links.push_back({s, expr, cons, {}});
  }
  // Builds from the end outward. For `a = b = c` the links are (a,=), (b,=) with tail c, giving `b
  // = c` first and then `a = (b = c)`. For `a ? b : c ? d : e` the result is `a ? b : (c ? d :
  // e)`. Each node starts at its own link's start.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (it->consequent == nullptr) {
      auto* a = mk<AssignmentExpression>(it->start);
      a->operator_ = it->op;
      a->left = it->left;
      a->right = tail;
      tail = a;
    } else {
      auto* c = mk<ConditionalExpression>(it->start);
      c->test = it->left;
      c->consequent = it->consequent;
      c->alternate = tail;
      tail = c;
    }
  }
  return tail;
}

// No level of its own: a right operand nests only within the precedence levels, or inside a
// construct that counts its own.
Node* Parser::parse_binary(int precedence) {
  // The start is taken before the first operand so that every node built on this left side spans
  // from the leftmost token.
  std::uint32_t s = start();
  Node* left = parse_unary();
  return parse_binary_rest(precedence, left, s);
}

// Precedence climbing. An operator is taken only when it binds tighter than `precedence`, or as
// tightly for the right-grouping `**`. With `a - b - c` the right operand of the first `-` is read
// by parse_binary at the same level, stops at the second `-`, and the result is `(a - b) - c`.
Node* Parser::parse_binary_rest(int precedence, Node* left, std::uint32_t s) {
  while (true) {
    lex.rescan_greater();
    int p = binary_precedence(tok());
    bool consume = at(Tok::StarStar) ? p >= precedence : p > precedence;
    if (!consume || p < 0) break;
    // Under disallow_in, `in` ends the expression, so `for (a in b)` is not read as a binary `in`.
    if (at_kw(Kw::In) && disallow_in) break;
    if (at_kw(Kw::As) || at_kw(Kw::Satisfies)) {
      // A line break before `as` or `satisfies` ends the expression, so the word starts the next
      // statement. Both build on left and continue the loop, so `a as T as U` nests as `(a as T)
      // as U`.
      if (newline_before()) break;
      bool is_as = at_kw(Kw::As);
      next();
      Node* type = parse_type();
      if (is_as) {
        auto* n = mk<TSAsExpression>(s);
        n->expression = left;
        n->typeAnnotation = type;
        left = n;
      } else {
        auto* n = mk<TSSatisfiesExpression>(s);
        n->expression = left;
        n->typeAnnotation = type;
        left = n;
      }
      continue;
    }
    std::string_view op = lex.token_text();
    Tok t = kind();
    next();
    Node* right = parse_binary(p);
    if (t == Tok::AmpAmp || t == Tok::BarBar || t == Tok::QuestionQuestion) {
      auto* n = mk<LogicalExpression>(s);
      n->operator_ = op;
      n->left = left;
      n->right = right;
      left = n;
    } else {
      auto* n = mk<BinaryExpression>(s);
      n->operator_ = op;
      n->left = left;
      n->right = right;
      left = n;
    }
  }
  return left;
}

// `in` is not an operator under disallow_in; otherwise any token with a precedence above zero
// counts.
bool Parser::is_binary_operator() {
  if (disallow_in && at_kw(Kw::In)) return false;
  return binary_precedence(tok()) > 0;
}

// Returns false for tokens that parse_simple_unary must handle: `+ - ~ !`, `delete`, `typeof`,
// `void` and `await`. `<` goes this way only without JSX, where it starts a `<T>x` assertion; in
// JSX it goes to parse_update, which reads elements.
bool Parser::is_update_expression() const {
  switch (kind()) {
    case Tok::Plus:
    case Tok::Minus:
    case Tok::Tilde:
    case Tok::Bang:
      return false;
    case Tok::Less:
      return source.jsx;
    case Tok::Name:
      return !(tok().kw == Kw::Delete || tok().kw == Kw::Typeof || tok().kw == Kw::Void ||
               tok().kw == Kw::Await);
    default:
      return true;
  }
}

// The start is taken first so that a `**` chain beginning with this operand spans from its first
// token.
Node* Parser::parse_unary() {
  std::uint32_t s = start();
  if (!is_update_expression()) {
    Node* e = parse_simple_unary();
    // `-a ** b` is rejected instead of being grouped either way.
    if (at(Tok::StarStar)) fail(kUnaryBeforeExponent);
    return e;
  }
  Node* e = parse_update();
  if (!at(Tok::StarStar)) return e;
  // `a ** b ** c` groups to the right: its operands are read in a loop and the chain is built
  // from its end.
  struct Operand {
    std::uint32_t start;
    Node* node;
    std::string_view op;  // the operator after it
  };
  // For `a ** b ** c` the list becomes (a, `**`), (b, `**`), (c). Building from the back gives `b
  // ** c` and then `a ** (b ** c)`, each node starting at its left operand.
  std::vector<Operand> operands{{s, e, {}}};
  while (at(Tok::StarStar)) {
    operands.back().op = lex.token_text();
    next();
    std::uint32_t os = start();
    Node* operand;
    if (is_update_expression()) {
      operand = parse_update();
    } else {
      operand = parse_simple_unary();
      if (at(Tok::StarStar)) fail(kUnaryBeforeExponent);
    }
    operands.push_back({os, operand, {}});
  }
  Node* right = operands.back().node;
  // The condition `i-- > 0` visits indexes size-2 down to 0; with a single `**` this runs once.
  for (std::size_t i = operands.size() - 1; i-- > 0;) {
    auto* n = mk<BinaryExpression>(operands[i].start);
    n->operator_ = operands[i].op;
    n->left = operands[i].node;
    n->right = right;
    right = n;
  }
  return right;
}

// Same test as for `yield`: `await` is an operator inside async code (in_await), or elsewhere when
// a name or literal follows on the same line.
bool Parser::is_await_expression() {
  if (!at_kw(Kw::Await)) return false;
  if (in_await) return true;
  return look_ahead([&] {
    next();
    return !newline_before() && (at(Tok::Name) || at(Tok::String) || at(Tok::Number) ||
                                 at(Tok::BigInt) || at(Tok::NoSubstTemplate));
  });
}

// Prefix operators nest through this method alone (`!!!!a`), so it checks stack room and counts
// depth itself.
Node* Parser::parse_simple_unary() {
  if (low_on_stack()) return on_fresh_stack([&] { return parse_simple_unary(); });
  DepthGuard guard(*this);
  std::uint32_t s = start();
  switch (kind()) {
    case Tok::Plus:
    case Tok::Minus:
    case Tok::Tilde:
    case Tok::Bang: {
      std::string_view op = lex.token_text();
      next();
      Node* arg = parse_simple_unary();
      auto* u = mk<UnaryExpression>(s);
      u->operator_ = op;
      u->argument = arg;
      u->prefix = true;
      return u;
    }
    // Without JSX, `<T>expr` is a TSTypeAssertion. rescan_greater lets a closing `>` that the
    // lexer read as part of `>>` or `>=` be matched on its own.
    case Tok::Less: {
      if (source.jsx) return parse_jsx_element_or_fragment(true, true);
      next();
      Node* type = parse_type();
      lex.rescan_greater();
      expect(Tok::Greater, "'>' expected.");
      Node* e = parse_simple_unary();
      auto* a = mk<TSTypeAssertion>(s);
      a->typeAnnotation = type;
      a->expression = e;
      return a;
    }
    case Tok::Name:
      if (tok().kw == Kw::Delete || tok().kw == Kw::Typeof || tok().kw == Kw::Void) {
        std::string_view op = lex.token_text();
        next();
        Node* arg = parse_simple_unary();
        auto* u = mk<UnaryExpression>(s);
        u->operator_ = op;
        u->argument = arg;
        u->prefix = true;
        return u;
      }
      // An `await` that is not an await expression falls through to parse_update, where it is read
      // as an identifier.
      if (tok().kw == Kw::Await && is_await_expression()) {
        next();
        Node* arg = parse_simple_unary();
        auto* a = mk<AwaitExpression>(s);
        a->argument = arg;
        return a;
      }
      break;
    default:
      break;
  }
  return parse_update();
}

// The start covers a prefix operator, or the operand of a postfix one, so both kinds of
// UpdateExpression span their whole text.
Node* Parser::parse_update() {
  std::uint32_t s = start();
  if (at(Tok::PlusPlus) || at(Tok::MinusMinus)) {
    std::string_view op = lex.token_text();
    next();
    // A prefix `++` or `--` takes a whole member or call chain, so `++a.b[c]` updates `a.b[c]`.
    Node* arg = parse_lhs();
    auto* u = mk<UpdateExpression>(s);
    u->operator_ = op;
    u->argument = arg;
    u->prefix = true;
    return u;
  }
  // In JSX, `<` followed by a name or by `>` (a fragment) starts an element; other `<` tokens go
  // on to parse_lhs.
  if (source.jsx && at(Tok::Less) && look_ahead([&] {
        next();
        return at(Tok::Name) || at(Tok::Greater);
      }))
    return parse_jsx_element_or_fragment(true, true);
  Node* e = parse_lhs();
  // A postfix operator must be on the same line, so `a\n++b` leaves `a` alone and starts a new
  // expression with `++b`.
  if ((at(Tok::PlusPlus) || at(Tok::MinusMinus)) && !newline_before()) {
    std::string_view op = lex.token_text();
    next();
    auto* u = mk<UpdateExpression>(s);
    u->operator_ = op;
    u->argument = e;
    u->prefix = false;
    return u;
  }
  return e;
}

// Handles the two keywords whose forms differ from a plain primary, `import` and `super`. Every
// result then goes through parse_call_rest, which carries the optional-chain flag set during
// member parsing.
Node* Parser::parse_lhs() {
  std::uint32_t s = start();
  Node* e;
  bool chain = false;
  if (at_kw(Kw::Import)) {
    // `import(` or `import<` means a dynamic import call, and `import.` a meta property. A bare
    // `import` falls to parse_member_or_higher.
    bool call = look_ahead([&] {
      next();
      return at(Tok::LParen) || at(Tok::Less);
    });
    bool dot = !call && look_ahead([&] {
      next();
      return at(Tok::Dot);
    });
    if (call || dot) {
      // The `import` keyword is turned into the meta identifier here, which is why the next step
      // consumes only the dot.
      Identifier* meta = ident_here();
      if (dot) {
        next();  // .
        Identifier* prop = parse_identifier_name();
        auto* mp = mk<MetaProperty>(s);
        mp->meta = meta;
        mp->property = prop;
        if (prop->name == "meta") saw_import_meta = true;
        // `import.defer` and `import.source` must be called at once; the property name is kept as
        // the ImportExpression's phase.
        if (prop->name == "defer" || prop->name == "source") {
          // `import.defer(...)`: a phased dynamic import.
          if (!at(Tok::LParen)) fail("'(' expected.");
        }
        e = mp;
        if (at(Tok::LParen) && (prop->name == "defer" || prop->name == "source")) {
          std::string_view phase = prop->name;
          NodeList args = parse_arguments();
          // Dynamic imports take one specifier and at most one options argument, so a call with 0
          // or 3 arguments fails.
          if (args.empty() || args.size() > 2)
            fail(
                "Dynamic imports can only accept a module specifier and an optional set of "
                "attributes as arguments.");
          auto* ie = mk<ImportExpression>(s);
          ie->source = args[0];
          ie->options = args.size() > 1 ? args[1] : nullptr;
          ie->phase = phase;
          e = ie;
        }
      } else {
        // `import(...)`: ImportExpression; type arguments are not allowed.
        if (at(Tok::Less)) fail("'(' expected.");
        NodeList args = parse_arguments();
        if (args.empty() || args.size() > 2)
          fail(
              "Dynamic imports can only accept a module specifier and an optional set of "
              "attributes as arguments.");
        for (Node* a : args)
          if (a->type == NodeType::SpreadElement)
            fail("Argument of dynamic import cannot be spread element.");
        auto* ie = mk<ImportExpression>(s);
        ie->source = args[0];
        ie->options = args.size() > 1 ? args[1] : nullptr;
        e = ie;
      }
    } else {
      e = parse_member_or_higher(chain);
    }
  } else if (at_kw(Kw::Super)) {
    next();
    e = mk<Super>(s);
    if (at(Tok::Less)) {
      // `super<T>(...)`: type arguments are parsed, then must be followed by a call.
      Saved sv = save();
      Node* ta = try_type_arguments_in_expression();
      if (ta == nullptr) restore(sv);
      if (ta != nullptr) {
        auto* inst = mk<TSInstantiationExpression>(s);
        inst->expression = e;
        inst->typeArguments = ta;
        e = inst;
      }
    }
    if (!at(Tok::LParen) && !at(Tok::Dot) && !at(Tok::LBracket))
      fail("'super' must be followed by an argument list or member access.");
  } else {
    e = parse_member_or_higher(chain);
  }
  return parse_call_rest(s, e, chain);
}

// Primary and member accesses; `chain` tells the caller that an optional
// chain has begun (the caller wraps it once the chain ends).
Node* Parser::parse_member_or_higher(bool& chain) {
  std::uint32_t s = start();
  Node* e = parse_primary();
  return parse_member_rest(s, e, true, chain);
}

// The wrapper copies the inner node's range, so a ChainExpression always spans exactly its chain.
// Other node types, such as a tagged template, come back unwrapped.
Node* Parser::wrap_chain(Node* e, bool chain) {
  // A tagged template ends an optional chain without a ChainExpression.
  if (!chain || !(e->type == NodeType::MemberExpression || e->type == NodeType::CallExpression ||
                  e->type == NodeType::TSNonNullExpression))
    return e;
  auto* c = make_node<ChainExpression>(arena, e->start, e->end);
  c->expression = e;
  return c;
}

// Failed attempts are remembered under the key from type_arguments_attempt(), so later tries with
// the same key return null at once instead of reparsing the type arguments.
Node* Parser::try_type_arguments_in_expression() {
  std::uint64_t attempt = type_arguments_attempt();
  if (no_type_arguments_at_.count(attempt) != 0) return nullptr;
  Node* ta = try_parse([&] { return parse_type_arguments_in_expression(); });
  if (ta == nullptr) no_type_arguments_at_.insert(attempt);
  return ta;
}

// Returns null (or fails) whenever the text is not type arguments. For `f<T>(x)` the `(` after `>`
// accepts the type arguments. In `a < b > c` the `c` starts an expression on the same line, so the
// result is null and the text is read as comparisons.
Node* Parser::parse_type_arguments_in_expression() {
  lex.rescan_less();
  if (!at(Tok::Less)) return nullptr;
  std::uint32_t s = start();
  next();
  std::size_t m = mark();
  // An empty list `<>` and a trailing comma both end the loop, and any other token fails with
  // "Type expected."
  while (!at(Tok::Greater)) {
    if (!is_start_of_type()) fail("Type expected.");
    scratch.push_back(parse_type());
    if (!eat(Tok::Comma)) break;
  }
  lex.rescan_greater();
  if (!at(Tok::Greater)) return nullptr;
  next();
  auto* n = mk<TSTypeParameterInstantiation>(s);
  n->params = list_from(m);
  return can_follow_type_arguments_in_expression() ? n : nullptr;
}

// `(` and templates always follow type arguments. `<`, `>`, `+` and `-` never do, since they would
// form a comparison or arithmetic. Otherwise a line break, a binary operator, or a token that
// cannot start an expression (such as `;` in `f<T>;`) allows them.
bool Parser::can_follow_type_arguments_in_expression() {
  switch (kind()) {
    case Tok::LParen:
    case Tok::NoSubstTemplate:
    case Tok::TemplateHead:
      return true;
    case Tok::Less:
    case Tok::Greater:
    case Tok::Plus:
    case Tok::Minus:
      return false;
    default:
      break;
  }
  return newline_before() || is_binary_operator() || !is_start_of_expression();
}

// Member accesses, element accesses, non-null assertions, tagged templates
// and instantiation expressions after `expr`. `chain` is set once an
// optional chain `?.` has been seen: typescript-estree wraps the whole chain
// in a ChainExpression.
Node* Parser::parse_member_rest(std::uint32_t s, Node* e, bool allow_optional_chain, bool& chain) {
  while (true) {
    bool question_dot = false;
    bool is_property_access = false;
    // `?.` is taken here only before a name, private name, `[` or template. `?.(` and `?.<T>` are
    // left for parse_call_rest.
    if (allow_optional_chain && at(Tok::QuestionDot) && look_ahead([&] {
          next();
          return at(Tok::Name) || at(Tok::PrivateName) || at(Tok::LBracket) ||
                 at(Tok::NoSubstTemplate) || at(Tok::TemplateHead);
        })) {
      next();
      question_dot = true;
      chain = true;
      // After `?.` a name follows with no dot, while the plain form needs `.`.
      is_property_access = at(Tok::Name) || at(Tok::PrivateName);
    } else {
      is_property_access = eat(Tok::Dot);
    }
    if (is_property_access) {
      Node* prop;
      if (at(Tok::PrivateName))
        prop = parse_private_identifier();
      else
        prop = parse_identifier_name();
      auto* m = mk<MemberExpression>(s);
      m->object = e;
      m->property = prop;
      m->optional = question_dot;
      e = m;
      continue;
    }
    // Inside a decorator a plain `[` ends the member chain; only `?.[` is still an element access
    // there.
    if ((question_dot || !in_decorator) && at(Tok::LBracket)) {
      next();
      Node* index = parse_expression_allow_in();
      expect(Tok::RBracket, "']' expected.");
      auto* m = mk<MemberExpression>(s);
      m->object = e;
      m->property = index;
      m->computed = true;
      m->optional = question_dot;
      e = m;
      continue;
    }
    // Type arguments of an instantiation move onto the tagged template: `f<T>\`x\`` gives the tag
    // `f` with typeArguments `<T>`, not a TSInstantiationExpression tag.
    if (at(Tok::NoSubstTemplate) || at(Tok::TemplateHead)) {
      Node* type_args = nullptr;
      Node* tag = e;
      if (!question_dot && e->type == NodeType::TSInstantiationExpression) {
        type_args = e->as<TSInstantiationExpression>().typeArguments;
        tag = e->as<TSInstantiationExpression>().expression;
      }
      // `a?.b\`x\``: the chain so far becomes the tag.
      if (chain) {
        tag = wrap_chain(tag, true);
        chain = false;
      }
      Node* quasi = parse_template(true, false);
      auto* t = mk<TaggedTemplateExpression>(s);
      t->tag = tag;
      t->typeArguments = type_args;
      t->quasi = quasi;
      e = t;
      continue;
    }
    // Non-null `!` and instantiation type arguments never follow `?.` directly. `!` must be on the
    // same line, so `a\n!b` does not become `a!`.
    if (!question_dot) {
      if (at(Tok::Bang) && !newline_before()) {
        next();
        auto* nn = mk<TSNonNullExpression>(s);
        nn->expression = e;
        e = nn;
        continue;
      }
      Node* ta = try_type_arguments_in_expression();
      if (ta != nullptr) {
        auto* inst = mk<TSInstantiationExpression>(s);
        inst->expression = e;
        inst->typeArguments = ta;
        e = inst;
        continue;
      }
    }
    return e;
  }
}

// Alternates member pieces with calls until neither applies, then wraps the whole thing once if
// any `?.` was seen.
Node* Parser::parse_call_rest(std::uint32_t s, Node* e, bool chain) {
  while (true) {
    e = parse_member_rest(s, e, true, chain);
    Node* type_args = nullptr;
    bool question_dot = false;
    // A `?.` that reaches this point is followed by `(`, `<` or something invalid. Type arguments
    // are tried first for `a?.<T>(x)`.
    if (at(Tok::QuestionDot)) {
      next();
      question_dot = true;
      chain = true;
      type_args = try_type_arguments_in_expression();
      if (at(Tok::NoSubstTemplate) || at(Tok::TemplateHead)) {
        Node* quasi = parse_template(true, false);
        auto* t = mk<TaggedTemplateExpression>(s);
        t->tag = e;
        t->typeArguments = type_args;
        t->quasi = quasi;
        e = t;
        continue;
      }
    }
    if (type_args != nullptr || at(Tok::LParen)) {
      Node* callee = e;
      // `f<T>(x)` was read as an instantiation expression, which is unwrapped here so that the
      // call has callee `f` and typeArguments `<T>`.
      if (!question_dot && e->type == NodeType::TSInstantiationExpression) {
        type_args = e->as<TSInstantiationExpression>().typeArguments;
        callee = e->as<TSInstantiationExpression>().expression;
      }
      NodeList args = parse_arguments();
      auto* c = mk<CallExpression>(s);
      c->callee = callee;
      c->typeArguments = type_args;
      c->arguments = args;
      c->optional = question_dot;
      e = c;
      continue;
    }
    // A `?.` followed by neither arguments nor a template has nothing to apply to.
    if (question_dot) fail("Identifier expected.");
    break;
  }
  return wrap_chain(e, chain);
}

// Arguments may use `in` and full member syntax even inside a `for` head or decorator, and both
// flags are restored before `)`. A trailing comma is accepted: in `f(a,)` the loop ends at `)`
// after the comma.
NodeList Parser::parse_arguments() {
  expect(Tok::LParen, "'(' expected.");
  bool saved_in = disallow_in, saved_dec = in_decorator;
  disallow_in = false;
  in_decorator = false;
  std::size_t m = mark();
  while (!at(Tok::RParen)) {
    if (at(Tok::DotDotDot)) {
      std::uint32_t s = start();
      next();
      Node* arg = parse_assignment();
      auto* sp = mk<SpreadElement>(s);
      sp->argument = arg;
      scratch.push_back(sp);
    } else {
      scratch.push_back(parse_assignment());
    }
    if (!eat(Tok::Comma)) break;
  }
  disallow_in = saved_in;
  in_decorator = saved_dec;
  expect(Tok::RParen, "')' expected.");
  return list_from(m);
}

// `/` and `/=` count because parse_primary rescans them as a regular expression. `import` counts
// only before `(`, `<` or `.`. Other names count when is_identifier accepts them.
bool Parser::is_start_of_lhs_expression() {
  switch (kind()) {
    case Tok::Number:
    case Tok::BigInt:
    case Tok::String:
    case Tok::NoSubstTemplate:
    case Tok::TemplateHead:
    case Tok::LParen:
    case Tok::LBracket:
    case Tok::LBrace:
    case Tok::Slash:
    case Tok::SlashEq:
      return true;
    case Tok::Name:
      switch (tok().kw) {
        case Kw::This:
        case Kw::Super:
        case Kw::Null:
        case Kw::True:
        case Kw::False:
        case Kw::Function:
        case Kw::Class:
        case Kw::New:
          return true;
        case Kw::Import:
          return look_ahead([&] {
            next();
            return at(Tok::LParen) || at(Tok::Less) || at(Tok::Dot);
          });
        default:
          return is_identifier();
      }
    default:
      return false;
  }
}

// Adds the tokens that can only open a unary, type assertion or JSX, private name (`#x in o`), or
// decorated class expression. Then any binary operator token also counts as a possible start.
bool Parser::is_start_of_expression() {
  if (is_start_of_lhs_expression()) return true;
  switch (kind()) {
    case Tok::Plus:
    case Tok::Minus:
    case Tok::Tilde:
    case Tok::Bang:
    case Tok::PlusPlus:
    case Tok::MinusMinus:
    case Tok::Less:
    case Tok::PrivateName:
    case Tok::At:
      return true;
    case Tok::Name:
      if (tok().kw == Kw::Delete || tok().kw == Kw::Typeof || tok().kw == Kw::Void ||
          tok().kw == Kw::Await || tok().kw == Kw::Yield)
        return true;
      break;
    default:
      break;
  }
  if (is_binary_operator()) return true;
  return is_identifier();
}

// Keyword names get their own nodes. Every other token, including non-keyword names, ends at
// parse_identifier, which fails with "Expression expected." when the token is not an identifier.
Node* Parser::parse_primary() {
  std::uint32_t s = start();
  switch (kind()) {
    case Tok::NoSubstTemplate:
    case Tok::TemplateHead:
      return parse_template(false, false);
    case Tok::Number:
    case Tok::BigInt:
    case Tok::String:
      return parse_literal();
    case Tok::LParen:
      return parse_paren_expression();
    case Tok::LBracket:
      return parse_array_literal();
    case Tok::LBrace:
      return parse_object_literal();
    // Decorators before an expression are only valid on a class expression.
    case Tok::At: {
      Modifiers m;
      parse_modifiers(m, true);
      if (!at_kw(Kw::Class)) fail("Expression expected.");
      return parse_class(s, m, true);
    }
    case Tok::Slash:
    case Tok::SlashEq:
      lex.rescan_slash();
      return parse_literal();
    case Tok::PrivateName:
      return parse_private_identifier();
    case Tok::Name:
      switch (tok().kw) {
        case Kw::This:
          next();
          return mk<ThisExpression>(s);
        case Kw::Super:
          next();
          return mk<Super>(s);
        case Kw::Null: {
          next();
          auto* l = mk<Literal>(s);
          l->raw = "null";
          l->value.kind = LiteralKind::Null;
          return l;
        }
        case Kw::True:
        case Kw::False: {
          bool v = tok().kw == Kw::True;
          next();
          auto* l = mk<Literal>(s);
          l->raw = v ? "true" : "false";
          l->value.kind = LiteralKind::Boolean;
          l->value.boolean = v;
          return l;
        }
        case Kw::Async:
          // `async` starts a function expression only when `function` follows on the same line;
          // otherwise it is an identifier, or an arrow already handled in parse_assignment.
          if (look_ahead([&] {
                next();
                return at_kw(Kw::Function) && !newline_before();
              }))
            return parse_function_expression();
          break;
        case Kw::Class: {
          Modifiers m;
          m.start = s;
          return parse_class(s, m, true);
        }
        case Kw::Function:
          return parse_function_expression();
        case Kw::New:
          return parse_new();
        default:
          break;
      }
      break;
    default:
      break;
  }
  return parse_identifier("Expression expected.");
}

// Arrow functions never reach here, since parse_assignment tries them first. Without
// keep_parentheses the inner node is returned with its own range, which excludes the parentheses.
Node* Parser::parse_paren_expression() {
  std::uint32_t s = start();
  expect(Tok::LParen, "'(' expected.");
  Node* e = parse_expression_allow_in();
  expect(Tok::RParen, "')' expected.");
  if (!options.keep_parentheses) return e;
  auto* p = mk<ParenthesizedExpression>(s);
  p->expression = e;
  return p;
}

// Holes are kept as null entries. `[a,,b]` gives a, null, b. In `[a,]` the comma after a is eaten
// by the element step, so the trailing comma adds no hole.
Node* Parser::parse_array_literal() {
  std::uint32_t s = start();
  next();
  bool saved_in = disallow_in;
  disallow_in = false;
  std::size_t m = mark();
  while (!at(Tok::RBracket)) {
    if (at(Tok::Comma)) {
      next();
      scratch.push_back(nullptr);
      continue;
    }
    if (at(Tok::DotDotDot)) {
      std::uint32_t ss = start();
      next();
      Node* arg = parse_assignment();
      auto* sp = mk<SpreadElement>(ss);
      sp->argument = arg;
      scratch.push_back(sp);
    } else {
      scratch.push_back(parse_assignment());
    }
    if (!eat(Tok::Comma)) break;
  }
  disallow_in = saved_in;
  expect(Tok::RBracket, "']' expected.");
  auto* a = mk<ArrayExpression>(s);
  a->elements = list_from(m);
  return a;
}

// A computed key `[expr]` returns the bare expression, and the caller records that it was
// computed. `in` is allowed inside the brackets.
Node* Parser::parse_property_name() {
  switch (kind()) {
    case Tok::String:
    case Tok::Number:
    case Tok::BigInt:
      return parse_literal();
    case Tok::PrivateName:
      return parse_private_identifier();
    case Tok::LBracket: {
      next();
      bool saved_in = disallow_in;
      disallow_in = false;
      Node* e = parse_assignment();
      disallow_in = saved_in;
      expect(Tok::RBracket, "']' expected.");
      return e;
    }
    default:
      return parse_identifier_name("Property assignment expected.");
  }
}

Node* Parser::parse_object_literal() {
  std::uint32_t s = start();
  next();
  std::size_t m = mark();
  while (!at(Tok::RBrace)) {
    scratch.push_back(parse_object_member());
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBrace, "'}' expected.");
  auto* o = mk<ObjectExpression>(s);
  o->properties = list_from(m);
  return o;
}

// The Property first spans only its start s; its end is set from prev_end() once the value is
// read.
Node* Parser::parse_object_member() {
  std::uint32_t s = start();
  if (at(Tok::DotDotDot)) {
    next();
    Node* arg = parse_assignment_allow_in();
    auto* sp = mk<SpreadElement>(s);
    sp->argument = arg;
    return sp;
  }
  Modifiers m;
  parse_modifiers(m, true);
  std::string_view kind_text = "init";
  // A `get` or `set` used as a modifier changes the kind; used as a key (`get: 1`, `get() {}`), it
  // stays an init property.
  if (parse_contextual_modifier(Kw::Get))
    kind_text = "get";
  else if (parse_contextual_modifier(Kw::Set))
    kind_text = "set";
  bool generator = eat(Tok::Star);
  // Recorded before the key is parsed, since only a plain identifier key can be shorthand.
  bool name_is_identifier = is_identifier();
  bool computed = at(Tok::LBracket);
  Node* key = parse_property_name();
  bool optional = eat(Tok::Question);
  // A `!` after the key is consumed and not recorded.
  bool bang = !optional && at(Tok::Bang);
  if (bang) next();
  auto* p = make_node<Property>(arena, s, s);
  p->key = key;
  p->computed = computed;
  p->optional = optional;
  p->kind = kind_text;
  // Accessors, generators and keys followed by `(` or `<` are methods. The function starts at fs,
  // after the key, so its range covers only type parameters, parameters and body. The yield and
  // await flags are restored after the body, and method is true only for plain `init` methods.
  if (kind_text != "init" || generator || at(Tok::LParen) || at(Tok::Less)) {
    std::uint32_t fs = start();
    bool saved_y = in_yield, saved_a = in_await;
    Node* tp = parse_type_parameters();
    bool ok = true;
    NodeList params = parse_parameters(m.is_async, generator, true, ok);
    Node* ret = parse_return_type(Tok::Colon, false);
    BlockStatement* body = parse_function_body(m.is_async, generator);
    in_yield = saved_y;
    in_await = saved_a;
    auto* fn = mk<FunctionExpression>(fs);
    fn->typeParameters = tp;
    fn->params = params;
    fn->returnType = ret;
    fn->body = body;
    fn->async = m.is_async;
    fn->generator = generator;
    p->value = fn;
    p->method = kind_text == "init";
  } else if (name_is_identifier && !at(Tok::Colon)) {
    // Shorthand `a` or `a = 1` (the latter only valid in destructuring).
    auto* id = make_node<Identifier>(arena, key->start, key->end);
    // The value is a separate Identifier with the same name and range as the key, so the key and
    // value are distinct nodes.
    id->name = key->as<Identifier>().name;
    p->shorthand = true;
    if (at(Tok::Eq)) {
      next();
      Node* init = parse_assignment_allow_in();
      auto* ap = mk<AssignmentPattern>(key->start);
      ap->left = id;
      ap->right = init;
      p->value = ap;
    } else {
      p->value = id;
    }
  } else {
    expect(Tok::Colon, "':' expected.");
    p->value = parse_assignment_allow_in();
    // A `?` after a key that has a `:` value is not kept in the Property.
    p->optional = false;
  }
  p->end = prev_end();
  return p;
}

// `new.target` and similar forms become a MetaProperty built from the `new` keyword.
Node* Parser::parse_new() {
  // `new new new A` nests without passing through any other rule.
  if (low_on_stack()) return on_fresh_stack([&] { return parse_new(); });
  DepthGuard guard(*this);
  std::uint32_t s = start();
  Identifier* kw = ident_here();
  if (at(Tok::Dot)) {
    next();
    Identifier* prop = parse_identifier_name();
    auto* mp = mk<MetaProperty>(s);
    mp->meta = kw;
    mp->property = prop;
    return mp;
  }
  std::uint32_t es = start();
  Node* e = parse_primary();
  bool chain = false;
  // No optional chain and no calls are read for the callee, so `new a.b(c)` has callee `a.b` and
  // argument `c`. `new A<T>()` moves the type arguments from the instantiation onto the
  // NewExpression.
  e = parse_member_rest(es, e, false, chain);
  Node* type_args = nullptr;
  if (e->type == NodeType::TSInstantiationExpression) {
    type_args = e->as<TSInstantiationExpression>().typeArguments;
    e = e->as<TSInstantiationExpression>().expression;
  }
  if (at(Tok::QuestionDot))
    fail("Invalid optional chain from new expression. Did you mean to call 'X()'?");
  NodeList args;
  // `new A` without parentheses gets an empty argument list.
  if (at(Tok::LParen)) args = parse_arguments();
  auto* n = mk<NewExpression>(s);
  n->callee = e;
  n->typeArguments = type_args;
  n->arguments = args;
  return n;
}

Node* Parser::parse_template(bool tagged, bool in_type) {
  std::uint32_t s = start();
  std::size_t qm = mark();
  std::vector<Node*> exprs;
  // Cuts the opening delimiter (one character) and skip_end closing characters from the token
  // text. For the head "`ab${" (5 bytes) that is substr(1, 2) = "ab"; for the tail "}cd`" it is
  // substr(1, 2) = "cd". Invalid escapes are allowed only in tagged templates, with cooked_valid
  // false.
  auto piece = [&](bool tail, std::uint32_t skip_end) {
    const Token& t = tok();
    std::string_view raw_all = lex.token_text();
    std::string_view inner = raw_all.substr(1, raw_all.size() - 1 - skip_end);
    auto* el = make_node<TemplateElement>(arena, t.start, t.end);
    std::string_view cooked, raw;
    bool valid = cook_template(arena, inner, cooked, raw);
    if (!valid && !tagged) fail("Invalid escape sequence in template.");
    el->value.raw = raw;
    el->value.cooked = cooked;
    el->value.cooked_valid = valid;
    el->tail = tail;
    scratch.push_back(el);
  };
  if (at(Tok::NoSubstTemplate)) {
    piece(true, 1);
    next();
  } else {
    piece(false, 2);
    next();
    // Each substitution must end at `}`, which the lexer then rescans as a template middle or
    // tail; a tail ends the loop. In type context the substitutions are types.
    while (true) {
      Node* e = in_type ? parse_type() : parse_expression_allow_in();
      exprs.push_back(e);
      if (!at(Tok::RBrace)) fail("'}' expected.");
      lex.rescan_template_continuation();
      if (at(Tok::TemplateTail)) {
        piece(true, 1);
        next();
        break;
      }
      piece(false, 2);
      next();
    }
  }
  // Quasis were pushed to scratch from qm onward, while expressions were kept in their own vector.
  NodeList quasis = list_from(qm);
  NodeList list = make_list(arena, exprs.data(), exprs.size());
  if (in_type) {
    auto* t = mk<TSTemplateLiteralType>(s);
    t->quasis = quasis;
    t->types = list;
    return t;
  }
  auto* t = mk<TemplateLiteral>(s);
  t->quasis = quasis;
  t->expressions = list;
  return t;
}

// Re-reads an expression as an assignment target, the way typescript-estree
// turns object and array literals on the left of `=` into patterns.
Node* Parser::to_pattern(Node* e) {
  if (e == nullptr) return e;
  // Recursion here counts no level: the room is asked for at every step.
  if (quorvel::core::stack_room_low()) return on_fresh_stack([&] { return to_pattern(e); });
  switch (e->type) {
    case NodeType::ObjectExpression: {
      auto& o = e->as<ObjectExpression>();
      auto* p = make_node<ObjectPattern>(arena, e->start, e->end);
      std::vector<Node*> props;
      for (Node* prop : o.properties) {
        if (prop->type == NodeType::SpreadElement) {
          auto* r = make_node<RestElement>(arena, prop->start, prop->end);
          r->argument = to_pattern(prop->as<SpreadElement>().argument);
          props.push_back(r);
        } else if (prop->type == NodeType::Property) {
          auto& pr = prop->as<Property>();
          if (!pr.method && pr.kind == "init") pr.value = to_pattern(pr.value);
          props.push_back(prop);
        } else {
          props.push_back(prop);
        }
      }
      p->properties = make_list(arena, props.data(), props.size());
      return p;
    }
    case NodeType::ArrayExpression: {
      auto& a = e->as<ArrayExpression>();
      auto* p = make_node<ArrayPattern>(arena, e->start, e->end);
      std::vector<Node*> els;
      for (Node* el : a.elements) {
        if (el != nullptr && el->type == NodeType::SpreadElement) {
          auto* r = make_node<RestElement>(arena, el->start, el->end);
          r->argument = to_pattern(el->as<SpreadElement>().argument);
          els.push_back(r);
        } else {
          els.push_back(to_pattern(el));
        }
      }
      p->elements = make_list(arena, els.data(), els.size());
      return p;
    }
    // `[a = 1] = b`: a nested `=` becomes an AssignmentPattern (a default value). A compound
    // assignment is left as an expression.
    case NodeType::AssignmentExpression: {
      auto& a = e->as<AssignmentExpression>();
      if (a.operator_ != "=") return e;
      auto* p = make_node<AssignmentPattern>(arena, e->start, e->end);
      p->left = a.left;
      p->right = a.right;
      return p;
    }
    default:
      return e;
  }
}

}  // namespace ts_canon
