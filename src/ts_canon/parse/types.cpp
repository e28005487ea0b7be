// Types: unions and intersections, conditional, function and constructor
// types, type operators, references, literals, mapped types, tuples, type
// literals and their members, template literal types, import types, type
// parameters and arguments.
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {

// Parses a type with `extends` after a check type not read as a conditional. The caller's flag is
// saved and restored so that nesting keeps the outer setting. It is used for the `extends` clause
// of a conditional and for an `infer` constraint.
Node* Parser::parse_type_no_conditional() {
  bool saved = disallow_conditional_types;
  disallow_conditional_types = true;
  Node* t = parse_type();
  disallow_conditional_types = saved;
  return t;
}

// Parses a type with conditional types allowed again, even inside an `extends` clause. It is used
// for the true branch, where `A extends B ? C extends D ? E : F : G` must nest.
Node* Parser::parse_type_allow_conditional() {
  bool saved = disallow_conditional_types;
  disallow_conditional_types = false;
  Node* t = parse_type();
  disallow_conditional_types = saved;
  return t;
}

Node* Parser::parse_type() {
  // When the native stack runs low, the same call is re-entered on a fresh stack, so deeply nested
  // types do not overflow.
  if (low_on_stack()) return on_fresh_stack([&] { return parse_type(); });
  DepthGuard guard(*this);
  // Types are parsed outside of yield, await, `in`-less and decorator contexts.
  bool saved_y = in_yield, saved_a = in_await, saved_in = disallow_in, saved_d = in_decorator;
  // These four context flags are restored before returning, so a type inside a generator, async
  // body, for-in head or decorator does not change how the surrounding expression is parsed.
  in_yield = in_await = disallow_in = in_decorator = false;
  // `A extends B ? C : D extends E ? F : G` nests its false branches only in the tree: they are
  // read in a loop and the chain is built from its end.
  struct Link {
    // This is the start offset of the check type, reused as the start of the conditional node
    // built for this link.
    std::uint32_t start;
    Node* check;
    Node* extends;
    Node* when_true;
  };
  std::vector<Link> links;
  Node* result;
  // Each pass reads one `Check extends X ? T :` head. The type after its `:` is read by the next
  // pass, so a long false-branch chain costs no recursion.
  for (;;) {
    // A function or constructor type cannot be a check type, so it ends the chain as the final
    // false type or as the whole result.
    if (is_start_of_function_or_constructor_type()) {
      result = parse_function_or_constructor_type();
      break;
    }
    std::uint32_t s = start();
    Node* type = parse_union_or_intersection(true);
    // A newline before `extends` or a disallowing context leaves the type as it is, and it becomes
    // the innermost false type.
    if (disallow_conditional_types || newline_before() || !at_kw(Kw::Extends)) {
      result = type;
      break;
    }
    next();
    // Conditionals are disallowed here so that the `?` after the extends type belongs to this
    // conditional and is not read as a nested one.
    Node* ext = parse_type_no_conditional();
    expect(Tok::Question, "'?' expected.");
    Node* t = parse_type_allow_conditional();
    expect(Tok::Colon, "':' expected.");
    links.push_back({s, type, ext, t});
  }
  // Links are folded from the last one. For `A extends B ? C : D extends E ? F : G` the links are
  // (A,B,C) and (D,E,F), with result G. The first step builds `D extends E ? F : G`, and the
  // second puts that node as the false type of the A node.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    auto* c = mk<TSConditionalType>(it->start);
    c->checkType = it->check;
    c->extendsType = it->extends;
    c->trueType = it->when_true;
    c->falseType = result;
    result = c;
  }
  in_yield = saved_y;
  in_await = saved_a;
  disallow_in = saved_in;
  in_decorator = saved_d;
  return result;
}

// Decides from the current token, without consuming input, whether a function or constructor type
// starts here. A `<` is always taken as the type parameters of a generic function type.
bool Parser::is_start_of_function_or_constructor_type() {
  if (at(Tok::Less)) return true;
  // For `(` the lookahead tells a parameter list such as `(x: T) =>` apart from a parenthesized
  // type such as `(A | B)[]`.
  if (at(Tok::LParen) && look_ahead([&] {
        next();
        // `()` and `(...` can only begin a parameter list.
        if (at(Tok::RParen) || at(Tok::DotDotDot)) return true;
        // skip the parameter start
        bool skipped = false;
        // Parameter modifiers such as accessibility keywords are consumed only to get past them.
        if (is_modifier_kind()) {
          Modifiers m;
          parse_modifiers(m, false);
        }
        if (is_identifier() || at_kw(Kw::This)) {
          next();
          skipped = true;
        } else if (at(Tok::LBracket) || at(Tok::LBrace)) {
          parse_binding_pattern_or_identifier();  // throws when it is not a pattern
          skipped = true;
        }
        if (skipped) {
          // A name or pattern followed by `:`, `,`, `?` or `=` can only be a parameter.
          if (at(Tok::Colon) || at(Tok::Comma) || at(Tok::Question) || at(Tok::Eq)) return true;
          // `(x)` counts as parameters only when `=>` follows. Otherwise `(x)` is a parenthesized
          // type reference.
          if (at(Tok::RParen)) {
            next();
            if (at(Tok::Arrow)) return true;
          }
        }
        return false;
      }))
    return true;
  // `new` starts a constructor type, and so does `abstract` followed directly by `new`.
  return at_kw(Kw::New) || (at_kw(Kw::Abstract) && look_ahead([&] {
                              next();
                              return at_kw(Kw::New);
                            }));
}

Node* Parser::parse_function_or_constructor_type() {
  std::uint32_t s = start();
  bool is_abstract = eat_kw(Kw::Abstract);
  bool is_ctor = eat_kw(Kw::New);
  // `abstract` without `new` is an error, since only constructor types can be abstract.
  if (is_abstract && !is_ctor) fail("'new' expected.");
  Node* tp = parse_type_parameters();
  NodeList params = parse_parameters(false, false);
  // The return type follows `=>` here, where a member signature uses `:`.
  Node* ret = parse_return_type(Tok::Arrow, false);
  if (is_ctor) {
    auto* n = mk<TSConstructorType>(s);
    n->typeParameters = tp;
    n->params = params;
    n->returnType = ret;
    n->abstract = is_abstract;
    return n;
  }
  auto* n = mk<TSFunctionType>(s);
  n->typeParameters = tp;
  n->params = params;
  n->returnType = ret;
  return n;
}

// The union level calls the intersection level for each constituent, and the intersection level
// calls the type operator level, so `&` binds tighter than `|`.
Node* Parser::parse_union_or_intersection(bool is_union) {
  std::uint32_t s = start();
  Tok op = is_union ? Tok::Bar : Tok::Amp;
  auto constituent = [&]() -> Node* {
    if (is_start_of_function_or_constructor_type())
      fail(is_union
               ? "Function type notation must be parenthesized when used in a union type."
               : "Function type notation must be parenthesized when used in an intersection type.");
    return is_union ? parse_union_or_intersection(false) : parse_type_operator_or_higher();
  };
  // A leading operator is accepted, as in `| A | B`.
  bool leading = eat(op);
  Node* type;
  // After a leading operator an unparenthesized function type is rejected. `constituent` is called
  // only for its error.
  if (leading && is_start_of_function_or_constructor_type()) {
    constituent();  // reports the error
  }
  type = is_union ? parse_union_or_intersection(false) : parse_type_operator_or_higher();
  // A node is built when the operator appears or a leading operator was eaten, so `| A` gives a
  // one-member union. Without either, the single constituent is returned unwrapped.
  if (at(op) || leading) {
    std::vector<Node*> types{type};
    while (eat(op)) types.push_back(constituent());
    // The gathered constituents are copied into an arena list before the vector goes out of scope.
    NodeList list = make_list(arena, types.data(), types.size());
    if (is_union) {
      auto* u = mk<TSUnionType>(s);
      u->types = list;
      return u;
    }
    auto* i = mk<TSIntersectionType>(s);
    i->types = list;
    return i;
  }
  return type;
}

Node* Parser::parse_type_operator_or_higher() {
  std::uint32_t s = start();
  // `keyof`, `unique` and `readonly` each prefix an operand parsed at this same level, so they
  // chain.
  if (at_kw(Kw::Keyof) || at_kw(Kw::Unique) || at_kw(Kw::Readonly)) {
    // `keyof keyof T` nests without passing through any other rule.
    if (low_on_stack()) return on_fresh_stack([&] { return parse_type_operator_or_higher(); });
    DepthGuard guard(*this);
    std::string_view op = lex.token_text();
    next();
    Node* t = parse_type_operator_or_higher();
    auto* n = mk<TSTypeOperator>(s);
    n->operator_ = op;
    n->typeAnnotation = t;
    return n;
  }
  if (at_kw(Kw::Infer)) {
    next();
    std::uint32_t ps = start();
    Node* name = parse_identifier();
    auto* tp = mk<TSTypeParameter>(ps);
    tp->name = name;
    // The memo key holds the position shifted left one bit, with the disallow flag in the low bit.
    // For example, start 10 with the flag set gives 21. A constraint attempt that failed at the
    // same position under the same flag is not tried again.
    const std::uint64_t attempt =
        std::uint64_t{start()} << 1 | std::uint64_t{disallow_conditional_types};
    Node* constraint = nullptr;
    if (at_kw(Kw::Extends) && no_infer_constraint_at_.count(attempt) == 0) {
      constraint = try_parse([&]() -> Node* {
        next();
        Node* c = parse_type_no_conditional();
        // When conditionals are allowed and a `?` follows, as in `infer U extends X ? A : B`, the
        // `extends` belongs to the enclosing conditional. Returning null rejects the constraint
        // reading.
        if (disallow_conditional_types || !at(Tok::Question)) return c;
        return nullptr;
      });
      // A failed position is recorded, which keeps repeated backtracking over the same `infer`
      // from repeating this work.
      if (constraint == nullptr) no_infer_constraint_at_.insert(attempt);
    }
    if (constraint != nullptr) {
      tp->constraint = constraint;
      // With a constraint, the type parameter's end is moved to the end of the constraint instead
      // of the end of the name.
      tp->end = prev_end();
    }
    auto* n = mk<TSInferType>(s);
    n->typeParameter = tp;
    return n;
  }
  // Conditionals are allowed again below the operator level, so a parenthesized or bracketed type
  // inside an `extends` clause may hold one, as in `X extends (A extends B ? C : D) ? E : F`.
  bool saved = disallow_conditional_types;
  disallow_conditional_types = false;
  Node* t = parse_postfix_type();
  disallow_conditional_types = saved;
  return t;
}

Node* Parser::jsdoc_annotation(std::uint32_t full_start, Node* type) {
  // The span starts one byte before `full_start`, clamped at 0. For example, `full_start` 5 gives
  // a start of 4, and `full_start` 0 stays 0.
  auto* ta = make_node<TSTypeAnnotation>(arena, full_start > 0 ? full_start - 1 : 0, type->end);
  ta->typeAnnotation = type;
  return ta;
}

Node* Parser::parse_postfix_type() {
  std::uint32_t s = start();
  // typescript-estree spans the annotation inside a postfix JSDoc type from
  // one byte before the type's leading trivia to the type's end.
  const std::uint32_t full_start = prev_end();
  Node* type = parse_non_array_type();
  // Postfix operators must be on the same line as the type, so `T` followed by `[]` on the next
  // line is not an array type.
  while (!newline_before()) {
    if (at(Tok::Bang)) {
      // JSDoc `T!`: accepted by the parser (the checker rejects it).
      next();
      auto* n = mk<TSJSDocNonNullableType>(s);
      n->typeAnnotation = jsdoc_annotation(full_start, type);
      n->postfix = true;
      type = n;
    } else if (at(Tok::Question)) {
      // A `?` followed by something that can start a type is left unconsumed for an enclosing
      // conditional, as in `A extends B ? C : D`.
      bool next_is_type = look_ahead([&] {
        next();
        return is_start_of_type();
      });
      if (next_is_type) return type;
      next();
      // `[A?]` is an optional tuple element; elsewhere JSDoc `T?`, kept as T.
      if (allow_optional_postfix && optional_postfix_of == nullptr) {
        optional_postfix_of = type;
        return type;
      }
      auto* n = mk<TSJSDocNullableType>(s);
      n->typeAnnotation = jsdoc_annotation(full_start, type);
      n->postfix = true;
      type = n;
      continue;
    } else if (at(Tok::LBracket)) {
      next();
      // Something that starts a type inside the brackets makes an indexed access `T[K]`. Empty
      // brackets make an array type `T[]`.
      if (is_start_of_type()) {
        Node* index = parse_type();
        expect(Tok::RBracket, "']' expected.");
        auto* n = mk<TSIndexedAccessType>(s);
        n->objectType = type;
        n->indexType = index;
        type = n;
      } else {
        expect(Tok::RBracket, "']' expected.");
        auto* n = mk<TSArrayType>(s);
        n->elementType = type;
        type = n;
      }
    } else {
      break;
    }
  }
  return type;
}

// This test is a shallow one on the current token, with lookahead only for `-` and `(`. When
// `in_start_of_parameter` is set, `-`, `(` and `function` are not taken as type starts.
bool Parser::is_start_of_type(bool in_start_of_parameter) {
  switch (kind()) {
    case Tok::LBrace:
    case Tok::LBracket:
    case Tok::Less:
    case Tok::Bar:
    case Tok::Amp:
    case Tok::String:
    case Tok::Number:
    case Tok::BigInt:
    case Tok::Star:
    case Tok::Question:
    case Tok::Bang:
    case Tok::DotDotDot:
    case Tok::NoSubstTemplate:
    case Tok::TemplateHead:
      return true;
    case Tok::Minus:
      // `-` starts a type only as a negative numeric or bigint literal, such as `-1`.
      return !in_start_of_parameter && look_ahead([&] {
        next();
        return at(Tok::Number) || at(Tok::BigInt);
      });
    case Tok::LParen:
      return !in_start_of_parameter && look_ahead([&] {
        next();
        // This accepts anything that could open a parameter list or a parenthesized type. The
        // recursive call checks the token after `(` with `in_start_of_parameter` false.
        return at(Tok::RParen) || at(Tok::DotDotDot) || is_identifier() || is_modifier_kind() ||
               at(Tok::At) || at(Tok::LBracket) || at(Tok::LBrace) || is_start_of_type(false);
      });
    case Tok::Name:
      switch (tok().kw) {
        case Kw::Any:
        case Kw::Unknown:
        case Kw::String:
        case Kw::Number:
        case Kw::Bigint:
        case Kw::Boolean:
        case Kw::Readonly:
        case Kw::Symbol:
        case Kw::Unique:
        case Kw::Void:
        case Kw::Undefined:
        case Kw::Null:
        case Kw::This:
        case Kw::Typeof:
        case Kw::Never:
        case Kw::New:
        case Kw::True:
        case Kw::False:
        case Kw::Object:
        case Kw::Infer:
        case Kw::Import:
        case Kw::Asserts:
        case Kw::Keyof:
          return true;
        case Kw::Function:
          return !in_start_of_parameter;
        default:
          // Any other name starts a type only if it can be an identifier.
          return is_identifier();
      }
    default:
      return false;
  }
}

Node* Parser::parse_type_reference() {
  std::uint32_t s = start();
  Node* name = parse_entity_name(true);
  Node* args = nullptr;
  // Type arguments must begin on the same line as the name. After a newline the reference ends
  // without them.
  if (!newline_before()) {
    lex.rescan_less();
    if (at(Tok::Less)) args = parse_type_arguments();
  }
  auto* r = mk<TSTypeReference>(s);
  r->typeName = name;
  r->typeArguments = args;
  return r;
}

Node* Parser::parse_type_arguments() {
  std::uint32_t s = start();
  lex.rescan_less();
  expect(Tok::Less, "'<' expected.");
  // Arguments are pushed on the shared scratch stack, and those pushed since mark `m` become this
  // node's list.
  std::size_t m = mark();
  // An empty list is reported by the checker, not the parser.
  while (!at(Tok::Greater)) {
    if (!is_start_of_type()) fail("Type expected.");
    scratch.push_back(parse_type());
    // With a trailing comma, as in `<A,>`, the loop sees `>` on its next pass and stops.
    if (!eat(Tok::Comma)) break;
  }
  if (!at(Tok::Greater)) fail("'>' expected.");
  next();
  auto* n = mk<TSTypeParameterInstantiation>(s);
  n->params = list_from(m);
  return n;
}

Node* Parser::parse_type_parameters() {
  // Returns null when no `<` is present, so callers can store the result directly.
  if (!at(Tok::Less)) return nullptr;
  std::uint32_t s = start();
  next();
  std::size_t m = mark();
  while (!at(Tok::Greater)) {
    // `in` and `const` are let through here as modifiers ahead of the name.
    if (!(at_kw(Kw::In) || at_kw(Kw::Const) || is_identifier()))
      fail("Type parameter declaration expected.");
    scratch.push_back(parse_type_parameter());
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::Greater, "'>' expected.");
  auto* n = mk<TSTypeParameterDeclaration>(s);
  n->params = list_from(m);
  return n;
}

Node* Parser::parse_type_parameter() {
  std::uint32_t s = start();
  Modifiers m;
  // Modifiers are read first, and their `in`, `out` and `const` flags are copied onto the node.
  parse_modifiers(m, false, true);
  Node* name = parse_identifier();
  Node* constraint = nullptr;
  Node* def = nullptr;
  if (eat_kw(Kw::Extends)) {
    // A constraint is parsed when the next token starts a type, or when it starts neither a type
    // nor an expression, leaving parse_type to report the error. A token that can only start an
    // expression gets "Type expected." here.
    if (is_start_of_type() || !is_start_of_expression())
      constraint = parse_type();
    else
      fail("Type expected.");
  }
  if (eat(Tok::Eq)) def = parse_type();
  auto* tp = mk<TSTypeParameter>(s);
  tp->name = name;
  tp->constraint = constraint;
  tp->default_ = def;
  tp->in = m.is_in;
  tp->out = m.is_out;
  tp->const_ = m.is_const;
  return tp;
}

Node* Parser::parse_literal_type() {
  std::uint32_t s = start();
  Node* lit;
  // A negative literal is kept as a prefix `-` UnaryExpression around the number. `-1` gives
  // operator "-" with argument 1.
  if (at(Tok::Minus)) {
    next();
    Node* num = parse_literal();
    auto* u = mk<UnaryExpression>(s);
    u->operator_ = "-";
    u->argument = num;
    u->prefix = true;
    lit = u;
  } else if (at(Tok::NoSubstTemplate)) {
    // A template without substitutions is stored as a template node, not as a string Literal.
    lit = parse_template(false, false);
  } else if (at_kw(Kw::True) || at_kw(Kw::False)) {
    bool v = at_kw(Kw::True);
    next();
    auto* l = mk<Literal>(s);
    l->raw = v ? "true" : "false";
    l->value.kind = LiteralKind::Boolean;
    l->value.boolean = v;
    lit = l;
  } else {
    lit = parse_literal();
  }
  auto* t = mk<TSLiteralType>(s);
  t->literal = lit;
  return t;
}

Node* Parser::parse_non_array_type() {
  std::uint32_t s = start();
  switch (kind()) {
    case Tok::String:
    case Tok::Number:
    case Tok::BigInt:
    case Tok::NoSubstTemplate:
      return parse_literal_type();
    case Tok::Minus:
      // `-` followed by something other than a number or bigint falls back to a type reference.
      if (look_ahead([&] {
            next();
            return at(Tok::Number) || at(Tok::BigInt);
          }))
        return parse_literal_type();
      return parse_type_reference();
    case Tok::TemplateHead:
      return parse_template(false, true);
    case Tok::LBrace:
      return parse_type_literal_or_mapped();
    case Tok::LBracket:
      return parse_tuple_type();
    case Tok::LParen: {
      // No node is made for parentheses, and the inner type is returned. Its outer start is
      // remembered so that type_outer_start can give the `(` offset to a predicate annotation that
      // wraps it.
      next();
      Node* t = parse_type();
      expect(Tok::RParen, "')' expected.");
      paren_type_node = t;
      paren_type_start = s;
      return t;
    }
    case Tok::Name:
      break;
    case Tok::Question:
    case Tok::Bang:
    case Tok::Star:
    case Tok::QuestionQuestion: {
      // JSDoc types (`?T`, `!T`, `*`, `?`): accepted by the parser, rejected
      // by the checker. `?` and `*` alone read as unknown; `?T`, `!T` as T.
      Tok k = kind();
      next();
      // `*` alone is a JSDoc all type.
      if (k == Tok::Star) return mk<TSJSDocAllType>(s);
      Node* inner;
      if (k == Tok::Bang) {
        // `!!!T` nests without passing through any other rule.
        DepthGuard guard(*this);
        // Each `!` recurses directly, so the depth guard and stack switch are applied here.
        inner = low_on_stack() ? on_fresh_stack([&] { return parse_non_array_type(); })
                               : parse_non_array_type();
        auto* n = mk<TSJSDocNonNullableType>(s);
        n->typeAnnotation = wrap_type_annotation(s, inner);
        return n;
      }
      // `?` directly before a delimiter stands alone and becomes an unknown type.
      if (at(Tok::Comma) || at(Tok::RBrace) || at(Tok::RParen) || at(Tok::Greater) || at(Tok::Eq) ||
          at(Tok::Bar))
        return mk<TSJSDocUnknownType>(s);
      inner = parse_type();
      if (k == Tok::QuestionQuestion) {
        // `??T` is `?` twice.
        auto* in = mk<TSJSDocNullableType>(s + 1);
        in->typeAnnotation = wrap_type_annotation(s + 1, inner);
        inner = in;
      }
      auto* n = mk<TSJSDocNullableType>(s);
      n->typeAnnotation = wrap_type_annotation(s, inner);
      return n;
    }
    default:
      fail("Type expected.");
  }
  // Only a Name token reaches this point, since every other kind either returned or failed.
  switch (tok().kw) {
    case Kw::Any:
    case Kw::Unknown:
    case Kw::String:
    case Kw::Number:
    case Kw::Bigint:
    case Kw::Symbol:
    case Kw::Boolean:
    case Kw::Undefined:
    case Kw::Never:
    case Kw::Object: {
      Kw k = tok().kw;
      bool dot = look_ahead([&] {
        next();
        return at(Tok::Dot);
      });
      // `string.X` is a qualified reference, not the keyword. So is a keyword written with
      // escapes, which is marked escaped.
      if (dot || tok().escaped) return parse_type_reference();
      next();
      switch (k) {
        case Kw::Any:
          return mk<TSAnyKeyword>(s);
        case Kw::Unknown:
          return mk<TSUnknownKeyword>(s);
        case Kw::String:
          return mk<TSStringKeyword>(s);
        case Kw::Number:
          return mk<TSNumberKeyword>(s);
        case Kw::Bigint:
          return mk<TSBigIntKeyword>(s);
        case Kw::Symbol:
          return mk<TSSymbolKeyword>(s);
        case Kw::Boolean:
          return mk<TSBooleanKeyword>(s);
        case Kw::Undefined:
          return mk<TSUndefinedKeyword>(s);
        case Kw::Never:
          return mk<TSNeverKeyword>(s);
        default:
          return mk<TSObjectKeyword>(s);
      }
    }
    case Kw::True:
    case Kw::False:
      return parse_literal_type();
    case Kw::Null:
      next();
      return mk<TSNullKeyword>(s);
    case Kw::Void:
      next();
      return mk<TSVoidKeyword>(s);
    case Kw::This: {
      next();
      Node* t = mk<TSThisType>(s);
      // `this is T` on one line is a type predicate with a `this` parameter.
      if (at_kw(Kw::Is) && !newline_before()) {
        next();
        Node* type = parse_type();
        auto* p = mk<TSTypePredicate>(s);
        p->parameterName = t;
        // The annotation starts at the outer start of the type, so `this is (A | B)` begins at
        // `(`.
        p->typeAnnotation = wrap_type_annotation(type_outer_start(type), type);
        return p;
      }
      return t;
    }
    case Kw::Typeof: {
      // `typeof import("m")` becomes a type query around an import type.
      if (look_ahead([&] {
            next();
            return at_kw(Kw::Import);
          })) {
        next();
        return parse_import_type(s, true);
      }
      next();
      Node* name = parse_entity_name(true);
      // `typeof this.x`: the leftmost `this` is a ThisExpression.
      Node** leftmost = &name;
      // The walk follows `.left` to the first name of a qualified chain such as `this.a.b`.
      while ((*leftmost)->type == NodeType::TSQualifiedName)
        leftmost = &(*leftmost)->as<TSQualifiedName>().left;
      // The source check needs the literal text `this`, so an identifier that only decodes to
      // `this` from escapes stays an Identifier.
      if ((*leftmost)->type == NodeType::Identifier &&
          (*leftmost)->as<Identifier>().name == "this" &&
          lex.text().substr((*leftmost)->start, 4) == "this")
        *leftmost = make_node<ThisExpression>(arena, (*leftmost)->start, (*leftmost)->end);
      Node* args = nullptr;
      if (!newline_before()) {
        lex.rescan_less();
        if (at(Tok::Less)) args = parse_type_arguments();
      }
      auto* q = mk<TSTypeQuery>(s);
      q->exprName = name;
      q->typeArguments = args;
      return q;
    }
    case Kw::Import:
      return parse_import_type(s, false);
    case Kw::Asserts:
      // `asserts` is a predicate only when a name follows on the same line. Otherwise it is a type
      // reference to `asserts`.
      if (look_ahead([&] {
            next();
            return at(Tok::Name) && !newline_before();
          })) {
        next();
        Node* param;
        if (at_kw(Kw::This)) {
          std::uint32_t ts = start();
          next();
          param = mk<TSThisType>(ts);
        } else {
          param = parse_identifier();
        }
        Node* ta = nullptr;
        // `asserts x` without `is` has a null annotation.
        if (eat_kw(Kw::Is)) {
          Node* type = parse_type();
          ta = wrap_type_annotation(type_outer_start(type), type);
        }
        auto* p = mk<TSTypePredicate>(s);
        p->asserts = true;
        p->parameterName = param;
        p->typeAnnotation = ta;
        return p;
      }
      return parse_type_reference();
    default:
      return parse_type_reference();
  }
}

Node* Parser::parse_import_type(std::uint32_t s, bool is_typeof) {
  expect_kw(Kw::Import, "'import' expected.");
  expect(Tok::LParen, "'(' expected.");
  Node* arg = parse_type();
  Node* source = arg;
  // A literal argument is unwrapped, so the source is the string literal itself.
  if (arg->type == NodeType::TSLiteralType) source = arg->as<TSLiteralType>().literal;
  Node* options = nullptr;
  if (eat(Tok::Comma)) {
    if (!at(Tok::RParen)) {
      // `import("m", { with: { ... } })`: kept as an object expression.
      options = parse_assignment_allow_in();
      // A trailing comma after the options is accepted.
      eat(Tok::Comma);
    }
  }
  expect(Tok::RParen, "')' expected.");
  Node* qualifier = nullptr;
  // `import("m").A.B` stores `A.B` as the qualifier.
  if (eat(Tok::Dot)) qualifier = parse_entity_name(true);
  Node* args = nullptr;
  if (!newline_before()) {
    lex.rescan_less();
    if (at(Tok::Less)) args = parse_type_arguments();
  }
  auto* n = mk<TSImportType>(s);
  n->source = source;
  n->options = options;
  n->qualifier = qualifier;
  n->typeArguments = args;
  if (is_typeof) {
    auto* q = mk<TSTypeQuery>(s);
    q->exprName = n;
    // The query keeps `s`, the `typeof` start. The import node starts 6 bytes later, the length of
    // `typeof`, and scans forward to the `i` of `import`, never past the last consumed token.
    n->start = s + 6;
    while (n->start < prev_end() && lex.text()[n->start] != 'i') ++n->start;
    return q;
  }
  return n;
}

Node* Parser::parse_tuple_type() {
  std::uint32_t s = start();
  expect(Tok::LBracket, "'[' expected.");
  std::size_t m = mark();
  while (!at(Tok::RBracket)) {
    if (!is_start_of_type()) fail("Type expected.");
    std::uint32_t es = start();
    // An element is named when its name is followed by `:` or `?:`, optionally after `...`. This
    // covers `...rest: T` and `label?: T`.
    bool named = look_ahead([&] {
      if (at(Tok::DotDotDot)) next();
      if (!at(Tok::Name)) return false;
      next();
      if (at(Tok::Colon)) return true;
      if (at(Tok::Question)) {
        next();
        return at(Tok::Colon);
      }
      return false;
    });
    Node* el;
    if (named) {
      bool rest = eat(Tok::DotDotDot);
      std::uint32_t ns = start();
      Node* label = parse_identifier_name();
      bool optional = eat(Tok::Question);
      expect(Tok::Colon, "':' expected.");
      Node* type;
      // `label: ...T` gives a rest type inside the named member, starting at its `...`.
      if (at(Tok::DotDotDot)) {
        std::uint32_t rs = start();
        next();
        Node* inner = parse_type();
        auto* r = mk<TSRestType>(rs);
        r->typeAnnotation = inner;
        type = r;
      } else {
        bool opt_postfix = false;
        type = parse_type();
        (void)opt_postfix;
      }
      auto* nm = mk<TSNamedTupleMember>(ns);
      nm->label = label;
      nm->elementType = type;
      nm->optional = optional;
      el = nm;
      // `...label: T` wraps the whole named member in a rest type that starts at the `...`.
      if (rest) {
        auto* r = mk<TSRestType>(es);
        r->typeAnnotation = nm;
        el = r;
      }
    } else if (at(Tok::DotDotDot)) {
      next();
      Node* inner = parse_type();
      auto* r = mk<TSRestType>(es);
      r->typeAnnotation = inner;
      el = r;
    } else {
      // An element type, possibly with a postfix `?` marking it optional.
      bool saved_allow = allow_optional_postfix;
      Node* saved_of = optional_postfix_of;
      allow_optional_postfix = true;
      optional_postfix_of = nullptr;
      Node* t = parse_type();
      Node* of = optional_postfix_of;
      allow_optional_postfix = saved_allow;
      optional_postfix_of = saved_of;
      // A recorded `?` means the element was written like `[string?]`, so it becomes an optional
      // type spanning from the element start.
      if (of != nullptr) {
        auto* o = mk<TSOptionalType>(es);
        o->typeAnnotation = t;
        el = o;
      } else {
        el = t;
      }
    }
    scratch.push_back(el);
    // A trailing comma is allowed, because the loop stops when `]` follows.
    if (!eat(Tok::Comma)) break;
  }
  expect(Tok::RBracket, "']' expected.");
  auto* t = mk<TSTupleType>(s);
  t->elementTypes = list_from(m);
  return t;
}

Node* Parser::parse_type_literal_or_mapped() {
  std::uint32_t s = start();
  // The lookahead accepts `{ [K in`, `{ readonly [K in`, and `{` followed by `+` or `-` and then
  // `readonly` without checking further. Everything else is a type literal.
  bool mapped = look_ahead([&] {
    next();
    if (at(Tok::Plus) || at(Tok::Minus)) {
      next();
      return at_kw(Kw::Readonly);
    }
    if (at_kw(Kw::Readonly)) next();
    if (!at(Tok::LBracket)) return false;
    next();
    if (!is_identifier()) return false;
    next();
    return at_kw(Kw::In);
  });
  if (!mapped) {
    NodeList members = parse_object_type_members();
    auto* t = mk<TSTypeLiteral>(s);
    t->members = members;
    return t;
  }
  next();  // {
  MappedModifier readonly = MappedModifier::None;
  if (at(Tok::Plus) || at(Tok::Minus)) {
    // `+readonly` and `-readonly` must be followed by `readonly`, and bare `readonly` gives the
    // value Yes.
    readonly = at(Tok::Plus) ? MappedModifier::Plus : MappedModifier::Minus;
    next();
    expect_kw(Kw::Readonly, "'readonly' expected.");
  } else if (eat_kw(Kw::Readonly)) {
    readonly = MappedModifier::Yes;
  }
  expect(Tok::LBracket, "'[' expected.");
  Node* key = parse_identifier_name();
  expect_kw(Kw::In, "'in' expected.");
  Node* constraint = parse_type();
  Node* name_type = nullptr;
  if (eat_kw(Kw::As)) name_type = parse_type();
  expect(Tok::RBracket, "']' expected.");
  MappedModifier optional = MappedModifier::None;
  // `+?` and `-?` require the `?`, and a bare `?` gives the value Yes.
  if (at(Tok::Plus) || at(Tok::Minus)) {
    optional = at(Tok::Plus) ? MappedModifier::Plus : MappedModifier::Minus;
    next();
    expect(Tok::Question, "'?' expected.");
  } else if (eat(Tok::Question)) {
    optional = MappedModifier::Yes;
  }
  Node* type = nullptr;
  if (eat(Tok::Colon)) type = parse_type();
  parse_semicolon();
  // Members after the mapped part are the checker's error; parsed and dropped.
  while (!at(Tok::RBrace)) {
    if (at(Tok::EndOfFile)) fail("'}' expected.");
    parse_type_member();
  }
  next();
  auto* n = mk<TSMappedType>(s);
  n->key = key;
  n->constraint = constraint;
  n->nameType = name_type;
  n->typeAnnotation = type;
  n->optional = optional;
  n->readonly = readonly;
  return n;
}

NodeList Parser::parse_object_type_members() {
  expect(Tok::LBrace, "'{' expected.");
  std::size_t m = mark();
  while (!at(Tok::RBrace)) {
    // An unclosed literal fails at end of file instead of looping.
    if (at(Tok::EndOfFile)) fail("'}' expected.");
    scratch.push_back(parse_type_member());
  }
  next();
  return list_from(m);
}

// No level of its own: whatever a member nests is a type, expression or pattern.
Node* Parser::parse_type_member() {
  std::uint32_t s = start();
  auto member_end = [&] {
    if (!eat(Tok::Comma)) parse_semicolon();
  };
  // Call signatures begin with `(` or `<`. Construct signatures begin with `new (` or `new <`, and
  // `new` followed by anything else is taken as a property name.
  if (at(Tok::LParen) || at(Tok::Less) || (at_kw(Kw::New) && look_ahead([&] {
                                             next();
                                             return at(Tok::LParen) || at(Tok::Less);
                                           }))) {
    bool is_new = eat_kw(Kw::New);
    Node* tp = parse_type_parameters();
    NodeList params = parse_parameters(false, false);
    Node* ret = parse_return_type(Tok::Colon, true);
    member_end();
    if (is_new) {
      auto* n = mk<TSConstructSignatureDeclaration>(s);
      n->typeParameters = tp;
      n->params = params;
      n->returnType = ret;
      return n;
    }
    auto* n = mk<TSCallSignatureDeclaration>(s);
    n->typeParameters = tp;
    n->params = params;
    n->returnType = ret;
    return n;
  }
  Modifiers m;
  parse_modifiers(m, false);
  std::string_view kind_text = "method";
  bool accessor = false;
  if (parse_contextual_modifier(Kw::Get)) {
    kind_text = "get";
    accessor = true;
  } else if (parse_contextual_modifier(Kw::Set)) {
    kind_text = "set";
    accessor = true;
  }
  // Accessors never take the index signature path.
  if (!accessor && is_index_signature()) return parse_index_signature(s, m);
  bool computed = at(Tok::LBracket);
  Node* key = parse_property_name();
  // `?` is read only for non-accessors, so an accessor is never optional.
  bool optional = !accessor && eat(Tok::Question);
  if (accessor || at(Tok::LParen) || at(Tok::Less)) {
    Node* tp = parse_type_parameters();
    NodeList params = parse_parameters(false, false);
    Node* ret = parse_return_type(Tok::Colon, true);
    // An accessor with a body in a type has the body parsed and discarded. Otherwise the member
    // needs a separator.
    if (accessor && at(Tok::LBrace)) {
      parse_function_body(false, false);
    } else {
      member_end();
    }
    auto* n = mk<TSMethodSignature>(s);
    n->key = key;
    n->typeParameters = tp;
    n->params = params;
    n->returnType = ret;
    n->kind = kind_text;
    n->accessibility = m.accessibility;
    n->computed = computed;
    n->optional = optional;
    n->readonly = m.is_readonly;
    n->static_ = m.is_static;
    return n;
  }
  Node* ta = parse_type_annotation_colon();
  // A property initializer is parsed and dropped, and the signature keeps only its annotation.
  if (at(Tok::Eq)) {
    next();
    parse_assignment_allow_in();
  }
  member_end();
  auto* n = mk<TSPropertySignature>(s);
  n->key = key;
  n->typeAnnotation = ta;
  n->accessibility = m.accessibility;
  n->computed = computed;
  n->optional = optional;
  n->readonly = m.is_readonly;
  n->static_ = m.is_static;
  return n;
}

std::uint32_t Parser::type_outer_start(const Node* type) const {
  // Only the most recent parenthesized type is remembered, matched by node identity. Any other
  // node gives its own start.
  return type == paren_type_node ? paren_type_start : type->start;
}

Node* Parser::parse_type_or_type_predicate() {
  std::uint32_t s = start();
  if (is_identifier()) {
    // The attempt keeps `x` only when `is` follows on the same line. Otherwise it yields null and
    // the text is parsed as an ordinary type.
    Node* id = try_parse([&]() -> Node* {
      Node* i = parse_identifier();
      if (at_kw(Kw::Is) && !newline_before()) {
        next();
        return i;
      }
      return nullptr;
    });
    if (id != nullptr) {
      Node* type = parse_type();
      auto* p = mk<TSTypePredicate>(s);
      p->parameterName = id;
      p->typeAnnotation = wrap_type_annotation(type_outer_start(type), type);
      return p;
    }
  }
  return parse_type();
}

}  // namespace ts_canon
