// Statements, modifiers and decorators, and the dispatch to declarations.
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {

// ---------------------------------------------------------------------------
// Modifiers

bool Parser::is_modifier_kind() const {
  // Only a Name token whose keyword is one of these fifteen can be a modifier. Whether it really
  // acts as one depends on the token after it, which try_parse_modifier checks.
  if (!at(Tok::Name)) return false;
  switch (tok().kw) {
    case Kw::Abstract:
    case Kw::Accessor:
    case Kw::Async:
    case Kw::Const:
    case Kw::Declare:
    case Kw::Default:
    case Kw::Export:
    case Kw::In:
    case Kw::Out:
    case Kw::Override:
    case Kw::Private:
    case Kw::Protected:
    case Kw::Public:
    case Kw::Readonly:
    case Kw::Static:
      return true;
    default:
      return false;
  }
}

bool Parser::can_follow_modifier() const {
  // A modifier counts only when a name can follow it: a computed name `[`, an object `{`, a
  // generator `*`, a rest `...`, or a literal property name. So `static x` takes `static` as a
  // modifier, while `static;` leaves it as the member's name.
  return at(Tok::LBracket) || at(Tok::LBrace) || at(Tok::Star) || at(Tok::DotDotDot) ||
         is_literal_property_name();
}

bool Parser::can_follow_export_modifier() const {
  // After `export`, a decorator may follow. `*`, `as` and `{` begin the export forms `export *`,
  // `export as namespace` and `export {` rather than a modified declaration, so they are ruled out
  // before the general check.
  return at(Tok::At) ||
         (!at(Tok::Star) && !at_kw(Kw::As) && !at(Tok::LBrace) && can_follow_modifier());
}

bool Parser::next_token_is_on_same_line_and_can_follow_modifier() {
  // This consumes the modifier token, and the callers run it inside try_parse or look_ahead, which
  // roll it back on a false answer. A line break after the modifier makes it a plain identifier.
  next();
  if (newline_before()) return false;
  return can_follow_modifier();
}

bool Parser::next_token_can_follow_default_keyword() {
  // `default` is a modifier before a class, function, interface or decorator. It is also one
  // before `abstract class` or `async function` on one line; the inner look-aheads peek past
  // `abstract` or `async` and then move back.
  next();
  if (at_kw(Kw::Class) || at_kw(Kw::Function) || at_kw(Kw::Interface) || at(Tok::At)) return true;
  if (at_kw(Kw::Abstract))
    return look_ahead([&] {
      next();
      return at_kw(Kw::Class) && !newline_before();
    });
  if (at_kw(Kw::Async))
    return look_ahead([&] {
      next();
      return at_kw(Kw::Function) && !newline_before();
    });
  return false;
}

bool Parser::next_token_can_follow_modifier() {
  // Each case consumes the modifier itself. `const` is a modifier only before `enum`, so `const x`
  // stays a variable statement. For `export type`, one more token is checked: `export type X`
  // keeps `export` as a modifier, while `export type {` and `export type *` leave it to the
  // export-declaration path. `export` and `static`, unlike the default case, may be followed by a
  // line break.
  switch (tok().kw) {
    case Kw::Const:
      next();
      return at_kw(Kw::Enum);
    case Kw::Export:
      next();
      if (at_kw(Kw::Default))
        return look_ahead([&] { return next_token_can_follow_default_keyword(); });
      if (at_kw(Kw::Type))
        return look_ahead([&] {
          next();
          return can_follow_export_modifier();
        });
      return can_follow_export_modifier();
    case Kw::Default:
      return next_token_can_follow_default_keyword();
    case Kw::Static:
      next();
      return can_follow_modifier();
    default:
      return next_token_is_on_same_line_and_can_follow_modifier();
  }
}

bool Parser::parse_contextual_modifier(Kw k) {
  // This consumes `k` and keeps it consumed only when a computed or literal property name follows.
  // Otherwise try_parse rolls back and the keyword is left to be read as a name.
  if (!at_kw(k)) return false;
  return try_parse([&] {
    next();
    return at(Tok::LBracket) || is_literal_property_name();
  });
}

bool Parser::try_parse_modifier(Modifiers& m, bool permit_const, bool stop_on_static_block,
                                bool seen_static) {
  if (!is_modifier_kind()) return false;
  Kw k = tok().kw;
  std::uint32_t s = start();
  // With permit_const, `const` needs a same-line follower that can follow any modifier. This
  // replaces the `enum`-only rule that next_token_can_follow_modifier applies to it.
  if (k == Kw::Const && permit_const) {
    if (!try_parse([&] { return next_token_is_on_same_line_and_can_follow_modifier(); }))
      return false;
  } else if (stop_on_static_block && k == Kw::Static && look_ahead([&] {
               next();
               return at(Tok::LBrace);
             })) {
    return false;
  } else if (seen_static && k == Kw::Static) {
    return false;
  } else {
    if (!try_parse([&] { return next_token_can_follow_modifier(); })) return false;
  }
  // The modifier's token was consumed by the lookahead functions above.
  if (!m.has_modifier) m.first_modifier_start = s;
  // Example: `export default abstract class` gives first_kw Export, second_kw Default and count 3.
  // wrap_export reads only first_kw and second_kw.
  if (m.count == 0) m.first_kw = k;
  if (m.count == 1) m.second_kw = k;
  ++m.count;
  m.has_modifier = true;
  m.any = true;
  switch (k) {
    case Kw::Abstract:
      m.is_abstract = true;
      break;
    case Kw::Accessor:
      m.is_accessor = true;
      break;
    case Kw::Async:
      m.is_async = true;
      break;
    case Kw::Const:
      m.is_const = true;
      break;
    case Kw::Declare:
      m.is_declare = true;
      break;
    case Kw::Default:
      m.is_default = true;
      m.default_start = s;
      break;
    case Kw::Export:
      // The position of the first `export` is kept if the keyword repeats.
      // decorators_before_export is true for `@d export class`, because those decorators were
      // gathered before the modifier loop. It is false for `export @d class`.
      if (!m.is_export) m.export_start = s;
      m.is_export = true;
      m.decorators_before_export = !m.decorators.empty();
      break;
    case Kw::In:
      m.is_in = true;
      break;
    case Kw::Out:
      m.is_out = true;
      break;
    case Kw::Override:
      m.is_override = true;
      break;
    case Kw::Private:
      // When several accessibility keywords appear, the last one wins. The stored text is a string
      // literal, not a view into the source.
      m.accessibility = "private";
      break;
    case Kw::Protected:
      m.accessibility = "protected";
      break;
    case Kw::Public:
      m.accessibility = "public";
      break;
    case Kw::Readonly:
      m.is_readonly = true;
      break;
    case Kw::Static:
      m.is_static = true;
      break;
    default:
      break;
  }
  // after_export is the start of the token after `export`, or after `export default`, and
  // parse_declaration_worker begins the declaration's span there. Example: in `export default
  // class A {}` at offset 0, it is first set to 7 (`default`) and then overwritten to 15
  // (`class`).
  if ((k == Kw::Export && m.count == 1) ||
      (k == Kw::Default && m.count == 2 && m.first_kw == Kw::Export))
    m.after_export = start();
  return true;
}

Node* Parser::parse_decorator() {
  // `@@@d` nests decorators without passing through any other rule.
  if (low_on_stack()) return on_fresh_stack([&] { return parse_decorator(); });
  DepthGuard guard(*this);
  std::uint32_t s = start();
  expect(Tok::At, "'@' expected.");
  // The flag is saved and restored rather than cleared, so a decorator nested inside another
  // decorator's expression gives back the outer setting.
  bool saved = in_decorator;
  in_decorator = true;
  // The decorator's expression is read as a left-hand-side expression, such as the member and call
  // chain in `@a.b(c)`.
  Node* e = parse_lhs();
  in_decorator = saved;
  // The span runs from `@` to the end of the expression, because mk takes prev_end.
  auto* d = mk<Decorator>(s);
  d->expression = e;
  return d;
}

void Parser::parse_modifiers(Modifiers& m, bool allow_decorators, bool permit_const,
                             bool stop_on_static_block) {
  // m.start is the first decorator or modifier. When there are neither, it is the current token.
  m.start = start();
  // dm marks scratch, so the decorators pushed below can be cut off into a list of their own.
  std::size_t dm = mark();
  if (allow_decorators && at(Tok::At)) {
    while (at(Tok::At)) scratch.push_back(parse_decorator());
    m.any = true;
  }
  bool seen_static = false;
  bool leading = false;
  // Decorators may come before the modifiers or after them (`export @d class`).
  auto take_decorators = [&] {
    NodeList l = list_from(dm);
    if (m.decorators.empty()) {
      m.decorators = l;
    } else if (!l.empty()) {
      std::vector<Node*> all(m.decorators.begin(), m.decorators.end());
      all.insert(all.end(), l.begin(), l.end());
      m.decorators = make_list(arena, all.data(), all.size());
    }
  };
  take_decorators();
  // Modifiers are read until one fails its follow check. seen_static lets try_parse_modifier
  // refuse a second `static`.
  while (try_parse_modifier(m, permit_const, stop_on_static_block, seen_static)) {
    if (m.is_static) seen_static = true;
    leading = true;
  }
  // Decorators after the modifiers are read only when at least one modifier came first, as in
  // `export @d abstract class C {}`. One more run of modifiers may follow them. This second loop
  // does not look for a third group of decorators.
  if (leading && allow_decorators && at(Tok::At)) {
    dm = mark();
    while (at(Tok::At)) scratch.push_back(parse_decorator());
    take_decorators();
    while (try_parse_modifier(m, permit_const, stop_on_static_block, seen_static)) {
      if (m.is_static) seen_static = true;
    }
  }
}

// ---------------------------------------------------------------------------
// Statements

bool Parser::is_let_declaration() {
  // `let` starts a declaration only before a binding name, `{` or `[`; otherwise it is an
  // identifier, as in `let = 1`. Unlike `using`, a line break between them is allowed, so `let`
  // followed by a newline and `x` declares x.
  return look_ahead([&] {
    next();
    return is_binding_identifier() || at(Tok::LBrace) || at(Tok::LBracket);
  });
}

bool Parser::is_using_declaration() {
  return look_ahead([&] {
    next();
    // `using` declares only when a binding name or `{` follows on the same line. `[` is left out,
    // so `using[0]` stays an element access on a variable named using.
    return (is_binding_identifier() || at(Tok::LBrace)) && !newline_before();
  });
}

bool Parser::is_await_using_declaration() {
  // This is the same rule as is_using_declaration, after both `await` and `using` have been
  // consumed inside the look-ahead.
  return look_ahead([&] {
    next();
    if (!at_kw(Kw::Using)) return false;
    next();
    return (is_binding_identifier() || at(Tok::LBrace)) && !newline_before();
  });
}

bool Parser::is_start_of_declaration() {
  // The whole check runs in a look-ahead, so the caller's position is unchanged. Modifier keywords
  // are stepped over in the loop until a declaration keyword decides the answer. A line break
  // right after a modifier ends the check with false.
  return look_ahead([&] {
    while (true) {
      if (at(Tok::At)) return true;  // decorators are handled by the caller
      if (!at(Tok::Name)) return false;
      switch (tok().kw) {
        case Kw::Var:
        case Kw::Let:
        case Kw::Const:
        case Kw::Function:
        case Kw::Class:
        case Kw::Enum:
          return true;
        case Kw::Using:
          return is_using_declaration();
        case Kw::Await:
          return is_await_using_declaration();
        case Kw::Interface:
        case Kw::Type:
          return next_is_identifier_on_same_line();
        case Kw::Module:
        case Kw::Namespace:
          next();
          // `module` and `namespace` need a name or a string on the same line; otherwise they are
          // ordinary identifiers.
          return !newline_before() && (is_identifier() || at(Tok::String));
        case Kw::Abstract:
        case Kw::Accessor:
        case Kw::Async:
        case Kw::Declare:
        case Kw::Private:
        case Kw::Protected:
        case Kw::Public:
        case Kw::Readonly: {
          Kw prev = tok().kw;
          next();
          if (newline_before()) return false;
          // `declare type` is taken as a declaration at once, without checking what follows
          // `type`.
          if (prev == Kw::Declare && at_kw(Kw::Type)) return true;
          continue;
        }
        case Kw::Global:
          next();
          return at(Tok::LBrace) || (at(Tok::Name) && tok().kw == Kw::None) || at_kw(Kw::Export);
        case Kw::Import:
          next();
          return at(Tok::String) || at(Tok::Star) || at(Tok::LBrace) || at(Tok::Name);
        case Kw::Export: {
          next();
          Token t = tok();
          // For `export type`, the token after `type` decides, so `export type {` and `export type
          // *` count like `export {` and `export *`. Anything else continues the loop at the token
          // after `export`, where `export type X` then meets the Type case.
          if (at_kw(Kw::Type))
            t = look_ahead([&] {
              next();
              return tok();
            });
          if (t.kind == Tok::Eq || t.kind == Tok::Star || t.kind == Tok::LBrace ||
              t.kind == Tok::At || (t.kind == Tok::Name && (t.kw == Kw::Default || t.kw == Kw::As)))
            return true;
          continue;
        }
        case Kw::Static:
          // Unlike the modifiers above, `static` may be followed by a line break and the loop
          // still continues.
          next();
          continue;
        default:
          return false;
      }
    }
  });
}

bool Parser::is_start_of_statement() {
  // This decides whether a statement can begin here without parsing one. Keywords that can also be
  // identifiers defer to is_start_of_declaration, or fall through to is_start_of_expression.
  if (at(Tok::At) || at(Tok::Semicolon) || at(Tok::LBrace)) return true;
  if (at(Tok::Name)) {
    switch (tok().kw) {
      case Kw::Var:
      case Kw::Let:
      case Kw::Function:
      case Kw::Class:
      case Kw::Enum:
      case Kw::If:
      case Kw::Do:
      case Kw::While:
      case Kw::For:
      case Kw::Continue:
      case Kw::Break:
      case Kw::Return:
      case Kw::With:
      case Kw::Switch:
      case Kw::Throw:
      case Kw::Try:
      case Kw::Debugger:
      case Kw::Catch:
      case Kw::Finally:
        return true;
      case Kw::Import:
        // `import` also begins expression statements: `import(`, `import<` and `import.`.
        return is_start_of_declaration() || look_ahead([&] {
                 next();
                 return at(Tok::LParen) || at(Tok::Less) || at(Tok::Dot);
               });
      case Kw::Const:
      case Kw::Export:
        return is_start_of_declaration();
      case Kw::Async:
      case Kw::Declare:
      case Kw::Interface:
      case Kw::Module:
      case Kw::Namespace:
      case Kw::Type:
      case Kw::Global:
        // These always count, since each of them can at least be read as an identifier expression.
        return true;
      case Kw::Accessor:
      case Kw::Public:
      case Kw::Private:
      case Kw::Protected:
      case Kw::Static:
      case Kw::Readonly:
      case Kw::Abstract:
      case Kw::Override:
        // A class-member modifier at statement level starts a statement unless a name follows it
        // on the same line without forming a declaration. Example: for `public x`,
        // is_start_of_declaration is false and a name follows, so the answer is false.
        return is_start_of_declaration() || !next_is_identifier_or_keyword_on_same_line();
      default:
        break;
    }
  }
  return is_start_of_expression();
}

BlockStatement* Parser::parse_block() {
  std::uint32_t s = start();
  expect(Tok::LBrace, "'{' expected.");
  NodeList body = parse_statement_list_until_brace();
  expect(Tok::RBrace, "'}' expected.");
  // The span covers both braces, since mk takes the end from prev_end after `}`.
  auto* b = mk<BlockStatement>(s);
  b->body = body;
  return b;
}

NodeList Parser::parse_statement_list_until_brace() {
  std::size_t m = mark();
  while (!at(Tok::RBrace) && !at(Tok::EndOfFile)) scratch.push_back(parse_statement());
  return list_from(m);
}

Node* Parser::parse_statement() {
  if (low_on_stack()) return on_fresh_stack([&] { return parse_statement(); });
  // Each statement counts one level of nesting. The guard's destructor gives the level back on
  // return or on a throw.
  DepthGuard guard(*this);
  std::uint32_t s = start();
  if (at(Tok::Semicolon)) {
    next();
    return mk<EmptyStatement>(s);
  }
  if (at(Tok::LBrace)) return parse_block();
  // A leading decorator can only begin a declaration, so the statement goes straight to the
  // declaration path.
  if (at(Tok::At)) return parse_declaration();
  if (at(Tok::Name)) {
    switch (tok().kw) {
      case Kw::Var: {
        Modifiers m;
        return parse_variable_statement(s, m);
      }
      case Kw::Let:
        if (is_let_declaration()) {
          Modifiers m;
          return parse_variable_statement(s, m);
        }
        // A `let` that does not begin a declaration falls through to be read as an expression
        // statement.
        break;
      case Kw::Await:
        if (is_await_using_declaration()) return parse_declaration();
        break;
      case Kw::Using:
        if (is_using_declaration()) return parse_declaration();
        break;
      case Kw::Function: {
        Modifiers m;
        // With no modifiers read, m.start is the keyword itself.
        m.start = s;
        return parse_function_declaration(s, m);
      }
      case Kw::Class: {
        Modifiers m;
        m.start = s;
        return parse_class(s, m, false);
      }
      case Kw::If: {
        // An `else if` chain nests only in the tree: its links are read in a loop and the
        // chain is built from its end.
        struct Link {
          std::uint32_t start;
          Node* test;
          Node* consequent;
        };
        std::vector<Link> links;
        Node* alt = nullptr;
        // `is` starts at the first `if`. After `else`, it moves to the next `if`, which the next()
        // at the top of the loop then consumes.
        for (std::uint32_t is = s;;) {
          next();
          expect(Tok::LParen, "'(' expected.");
          Node* test = parse_expression_allow_in();
          expect(Tok::RParen, "')' expected.");
          links.push_back({is, test, parse_statement()});
          if (!eat_kw(Kw::Else)) break;
          if (!at_kw(Kw::If)) {
            alt = parse_statement();
            break;
          }
          is = start();
        }
        // The chain is built from its end. Example: `if (a) x; else if (b) y; else z` gives links
        // for a and b and alt z, so this loop builds If(b, y, z) and then If(a, x, that). Every
        // IfStatement made here ends where the whole chain ends, because mk takes prev_end after
        // the last statement.
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
          auto* n = mk<IfStatement>(it->start);
          n->test = it->test;
          n->consequent = it->consequent;
          n->alternate = alt;
          alt = n;
        }
        return alt;
      }
      case Kw::Do: {
        next();
        Node* body = parse_statement();
        expect_kw(Kw::While, "'while' expected.");
        expect(Tok::LParen, "'(' expected.");
        Node* test = parse_expression_allow_in();
        expect(Tok::RParen, "')' expected.");
        // The semicolon after do-while is always optional.
        eat(Tok::Semicolon);
        auto* n = mk<DoWhileStatement>(s);
        n->body = body;
        n->test = test;
        return n;
      }
      case Kw::While: {
        next();
        expect(Tok::LParen, "'(' expected.");
        Node* test = parse_expression_allow_in();
        expect(Tok::RParen, "')' expected.");
        Node* body = parse_statement();
        auto* n = mk<WhileStatement>(s);
        n->test = test;
        n->body = body;
        return n;
      }
      case Kw::For:
        return parse_for_statement();
      case Kw::Continue:
      case Kw::Break: {
        bool is_break = tok().kw == Kw::Break;
        next();
        Node* label = nullptr;
        // A label is read only when the statement cannot end at this token.
        if (!can_parse_semicolon()) label = parse_identifier();
        parse_semicolon();
        if (is_break) {
          auto* n = mk<BreakStatement>(s);
          n->label = label;
          return n;
        }
        auto* n = mk<ContinueStatement>(s);
        n->label = label;
        return n;
      }
      case Kw::Return: {
        next();
        Node* arg = nullptr;
        if (!can_parse_semicolon()) arg = parse_expression_allow_in();
        parse_semicolon();
        // This error is only recorded, not thrown, so the parse goes on and the statement is still
        // built.
        if (!in_function && !options.allow_return_outside_function)
          diagnostics.push_back(
              {s, prev_end(), "A 'return' statement can only be used within a function body."});
        auto* n = mk<ReturnStatement>(s);
        n->argument = arg;
        return n;
      }
      case Kw::With: {
        next();
        expect(Tok::LParen, "'(' expected.");
        Node* obj = parse_expression_allow_in();
        expect(Tok::RParen, "')' expected.");
        Node* body = parse_statement();
        auto* n = mk<WithStatement>(s);
        n->object = obj;
        n->body = body;
        return n;
      }
      case Kw::Switch: {
        next();
        expect(Tok::LParen, "'(' expected.");
        Node* disc = parse_expression_allow_in();
        expect(Tok::RParen, "')' expected.");
        expect(Tok::LBrace, "'{' expected.");
        // Each case's statements run until the next `case`, `default`, `}` or end of file. At end
        // of file the outer loop resumes and fails with the 'case' or 'default' message.
        std::size_t m = mark();
        while (!at(Tok::RBrace)) {
          std::uint32_t cs = start();
          Node* test = nullptr;
          if (eat_kw(Kw::Case)) {
            test = parse_expression_allow_in();
          } else if (!eat_kw(Kw::Default)) {
            fail("'case' or 'default' expected.");
          }
          expect(Tok::Colon, "':' expected.");
          std::size_t cm = mark();
          while (!at(Tok::RBrace) && !at_kw(Kw::Case) && !at_kw(Kw::Default) && !at(Tok::EndOfFile))
            scratch.push_back(parse_statement());
          NodeList cons = list_from(cm);
          auto* c = mk<SwitchCase>(cs);
          c->test = test;
          c->consequent = cons;
          // The finished SwitchCase goes onto scratch above the outer mark m, after its
          // consequents were cut off at cm, so the two lists never mix.
          scratch.push_back(c);
        }
        NodeList cases = list_from(m);
        expect(Tok::RBrace, "'}' expected.");
        auto* n = mk<SwitchStatement>(s);
        n->discriminant = disc;
        n->cases = cases;
        return n;
      }
      case Kw::Throw: {
        next();
        // `throw` then a line break: the compiler parses an empty name and
        // leaves the error to its checker.
        Node* arg;
        if (newline_before()) {
          // The empty name is a zero-width span at the end of `throw`.
          auto* id = mk<Identifier>(prev_end(), prev_end());
          id->name = std::string_view("", 0);
          arg = id;
        } else {
          arg = parse_expression_allow_in();
        }
        parse_semicolon();
        auto* n = mk<ThrowStatement>(s);
        n->argument = arg;
        return n;
      }
      case Kw::Try:
      case Kw::Catch:
      case Kw::Finally: {
        // A `catch` or `finally` with no `try` before it arrives here and fails with "'try'
        // expected.".
        expect_kw(Kw::Try, "'try' expected.");
        BlockStatement* block = parse_block();
        Node* handler = nullptr;
        Node* finalizer = nullptr;
        if (at_kw(Kw::Catch)) {
          std::uint32_t cs = start();
          next();
          Node* param = nullptr;
          // `catch {` with no parentheses leaves param null.
          if (eat(Tok::LParen)) {
            param = parse_binding_pattern_or_identifier();
            // The annotation is attached to whichever of the three binding shapes was parsed, and
            // it extends the parameter's span to the annotation's end.
            if (at(Tok::Colon)) {
              Node* ta = parse_type_annotation_colon();
              if (param->type == NodeType::Identifier) {
                param->as<Identifier>().typeAnnotation = ta;
              } else if (param->type == NodeType::ObjectPattern) {
                param->as<ObjectPattern>().typeAnnotation = ta;
              } else if (param->type == NodeType::ArrayPattern) {
                param->as<ArrayPattern>().typeAnnotation = ta;
              }
              param->end = ta->end;
            }
            expect(Tok::RParen, "')' expected.");
          }
          BlockStatement* body = parse_block();
          auto* c = mk<CatchClause>(cs);
          c->param = param;
          c->body = body;
          handler = c;
        }
        // `finally` is required when there is no catch clause, and it is read when it is present
        // after one.
        if (handler == nullptr || at_kw(Kw::Finally)) {
          expect_kw(Kw::Finally, "'catch' or 'finally' expected.");
          finalizer = parse_block();
        }
        auto* n = mk<TryStatement>(s);
        n->block = block;
        n->handler = handler;
        n->finalizer = finalizer;
        return n;
      }
      case Kw::Debugger:
        next();
        parse_semicolon();
        return mk<DebuggerStatement>(s);
      case Kw::Async:
      case Kw::Interface:
      case Kw::Type:
      case Kw::Module:
      case Kw::Namespace:
      case Kw::Declare:
      case Kw::Const:
      case Kw::Enum:
      case Kw::Export:
      case Kw::Import:
      case Kw::Private:
      case Kw::Protected:
      case Kw::Public:
      case Kw::Abstract:
      case Kw::Accessor:
      case Kw::Static:
      case Kw::Readonly:
      case Kw::Global:
        if (is_start_of_declaration()) return parse_declaration();
        break;
      default:
        break;
    }
  }
  return parse_expression_or_labeled_statement();
}

Node* Parser::parse_expression_or_labeled_statement() {
  std::uint32_t s = start();
  Node* expr = parse_expression_allow_in();
  // Only a bare Identifier followed by `:` makes a label. `a.b:` is read as an expression and then
  // fails at the semicolon check.
  if (expr->type == NodeType::Identifier && at(Tok::Colon)) {
    next();
    Node* body = parse_statement();
    auto* n = mk<LabeledStatement>(s);
    n->label = expr;
    n->body = body;
    return n;
  }
  // The compiler reports no missing semicolon after a bare `declare`
  // (`declare {}` is an expression statement and a block).
  if (!try_parse_semicolon() && !(expr->type == NodeType::Identifier &&
                                  expr->as<Identifier>().name == "declare" && !tok().escaped))
    fail("';' expected.");
  // The statement spans from the start of the expression to the end of any semicolon that was
  // consumed.
  auto* n = mk<ExpressionStatement>(s);
  n->expression = expr;
  return n;
}

VariableDeclaration* Parser::parse_variable_declaration_list(std::uint32_t s, bool in_for) {
  std::string_view kind_text;
  switch (tok().kw) {
    case Kw::Var:
      kind_text = "var";
      break;
    case Kw::Let:
      kind_text = "let";
      break;
    case Kw::Const:
      kind_text = "const";
      break;
    case Kw::Using:
      kind_text = "using";
      break;
    // This consumes `await`; the shared next() below then consumes `using`.
    case Kw::Await:
      kind_text = "await using";
      next();
      break;
    default:
      // fail throws, so the shared next() is never reached with an unknown keyword.
      fail("Variable declaration expected.");
  }
  next();
  std::size_t m = mark();
  // If `of` is followed by a name and `)`, the `of` belongs to the for-of. Example: `for (var of
  // x)` yields a declaration with no declarators and leaves `of` for parse_for_statement.
  bool contextual_of = at_kw(Kw::Of) && look_ahead([&] {
                         next();
                         if (!is_identifier()) return false;
                         next();
                         return at(Tok::RParen);
                       });
  if (!contextual_of) {
    bool saved = disallow_in;
    // Inside a for head, `in` is kept out of the initializers, so the head can still end at `in`.
    disallow_in = in_for;
    while (true) {
      // An element comes first: `var\nx` declares x, `const of = 1` declares `of`.
      bool element =
          is_binding_identifier() || at(Tok::LBracket) || at(Tok::LBrace) || at(Tok::PrivateName);
      if (!element) {
        // An empty list is accepted where the statement can end, or where `in`, `of` or `=>`
        // follows. `var;` therefore yields a declaration with zero declarators.
        if (can_parse_semicolon() || at_kw(Kw::In) || at_kw(Kw::Of) || at(Tok::Arrow)) break;
        fail("Variable declaration expected.");
      }
      std::uint32_t ds = start();
      Node* id = parse_binding_pattern_or_identifier();
      bool definite = false;
      // A definite-assignment `!`, as in `let x!: T`, is taken only on a plain name, outside for
      // heads, and on the same line.
      if (!in_for && id->type == NodeType::Identifier && at(Tok::Bang) && !newline_before()) {
        next();
        definite = true;
      }
      if (at(Tok::Colon)) {
        Node* ta = parse_type_annotation_colon();
        if (id->type == NodeType::Identifier) id->as<Identifier>().typeAnnotation = ta;
        if (id->type == NodeType::ObjectPattern) id->as<ObjectPattern>().typeAnnotation = ta;
        if (id->type == NodeType::ArrayPattern) id->as<ArrayPattern>().typeAnnotation = ta;
        id->end = ta->end;
      }
      Node* init = nullptr;
      // The initializer is read with parse_assignment, so a comma separates declarators instead of
      // forming a sequence expression. `=` is not consumed when `in` or `of` comes first.
      if (!at_kw(Kw::In) && !at_kw(Kw::Of) && eat(Tok::Eq)) init = parse_assignment();
      auto* d = mk<VariableDeclarator>(ds);
      d->id = id;
      d->init = init;
      d->definite = definite;
      scratch.push_back(d);
      // Without a comma, the list must end at a point where a statement or for head can go on;
      // otherwise a missing comma is reported.
      if (!eat(Tok::Comma)) {
        if (can_parse_semicolon() || at_kw(Kw::In) || at_kw(Kw::Of) || at(Tok::Arrow)) break;
        fail("',' expected.");
      }
    }
    disallow_in = saved;
  }
  auto* decl = mk<VariableDeclaration>(s);
  decl->declarations = list_from(m);
  decl->kind = kind_text;
  return decl;
}

Node* Parser::parse_variable_statement(std::uint32_t s, Modifiers& m) {
  VariableDeclaration* decl = parse_variable_declaration_list(s, false);
  parse_semicolon();
  // The list's own span stops before the semicolon, so the end is moved past it here. The
  // `declare` flag comes from the modifiers that parse_declaration read.
  decl->end = prev_end();
  decl->declare = m.is_declare;
  return decl;
}

Node* Parser::parse_for_statement() {
  std::uint32_t s = start();
  next();  // for
  bool is_await = false;
  // `for await` is recorded here, and it makes `of` mandatory further down.
  if (at_kw(Kw::Await)) {
    is_await = true;
    next();
  }
  expect(Tok::LParen, "'(' expected.");
  Node* init = nullptr;
  if (!at(Tok::Semicolon)) {
    bool decl = at_kw(Kw::Var) || at_kw(Kw::Let) || at_kw(Kw::Const);
    // `using` and `await using` count as declarations only when `of` does not directly follow, so
    // `for (using of x)` iterates into a variable named using.
    if (!decl && at_kw(Kw::Using))
      decl = look_ahead([&] {
        next();
        if (at_kw(Kw::Of)) return false;
        return (is_binding_identifier() || at(Tok::LBrace)) && !newline_before();
      });
    if (!decl && at_kw(Kw::Await))
      decl = look_ahead([&] {
        next();
        if (!at_kw(Kw::Using)) return false;
        next();
        if (at_kw(Kw::Of)) return false;
        return (is_binding_identifier() || at(Tok::LBrace)) && !newline_before();
      });
    if (decl) {
      init = parse_variable_declaration_list(start(), true);
    } else {
      bool saved = disallow_in;
      // The expression head is read with `in` disallowed, so `for (a in b)` stops before `in`
      // instead of parsing a binary `in` expression.
      disallow_in = true;
      init = parse_expression();
      disallow_in = saved;
    }
  }
  // With `await`, `of` is required and its absence fails. Without `await`, `of` is optional and
  // selects a for-of loop.
  if (is_await ? (expect_kw(Kw::Of, "'of' expected."), true) : eat_kw(Kw::Of)) {
    bool saved = disallow_in;
    // The right side of a for-of is one assignment expression, so a comma there ends it; a for-in
    // takes a full expression with commas.
    disallow_in = false;
    Node* right = parse_assignment();
    disallow_in = saved;
    expect(Tok::RParen, "')' expected.");
    Node* body = parse_statement();
    auto* n = mk<ForOfStatement>(s);
    // A declaration head is kept as it is. An expression head is passed through to_pattern first.
    n->left = init->type == NodeType::VariableDeclaration ? init : to_pattern(init);
    n->right = right;
    n->body = body;
    n->await = is_await;
    return n;
  }
  if (eat_kw(Kw::In)) {
    Node* right = parse_expression_allow_in();
    expect(Tok::RParen, "')' expected.");
    Node* body = parse_statement();
    auto* n = mk<ForInStatement>(s);
    n->left = init->type == NodeType::VariableDeclaration ? init : to_pattern(init);
    n->right = right;
    n->body = body;
    return n;
  }
  // This is the classic for loop. init, test and update may each be empty and then stay null.
  expect(Tok::Semicolon, "';' expected.");
  Node* test = nullptr;
  Node* update = nullptr;
  if (!at(Tok::Semicolon) && !at(Tok::RParen)) test = parse_expression_allow_in();
  expect(Tok::Semicolon, "';' expected.");
  if (!at(Tok::RParen)) update = parse_expression_allow_in();
  expect(Tok::RParen, "')' expected.");
  Node* body = parse_statement();
  auto* n = mk<ForStatement>(s);
  n->init = init;
  n->test = test;
  n->update = update;
  n->body = body;
  return n;
}

// ---------------------------------------------------------------------------
// Declarations

Node* Parser::parse_declaration() {
  std::uint32_t s = start();
  Modifiers m;
  parse_modifiers(m, true);
  // `declare` sets in_ambient for the whole declaration, and the earlier value is restored
  // afterwards.
  bool saved_ambient = in_ambient;
  if (m.is_declare) in_ambient = true;
  Node* decl = parse_declaration_worker(m, s);
  in_ambient = saved_ambient;
  return decl;
}

// This dispatches on the keyword after the modifiers, then wraps the result with wrap_export.
// Example: for `@d export class C {}` at offset 0, s is 0 and after_export is 10 (`class`). The
// class therefore spans from 10, while its export node starts at `export`, offset 3.
Node* Parser::parse_declaration_worker(Modifiers& m, std::uint32_t s) {
  // The declaration proper starts after `export` and `default` (decorators
  // written before `export` are left out of its span).
  const std::uint32_t ks = m.first_kw == Kw::Export ? m.after_export : s;
  Node* decl = nullptr;
  if (at(Tok::Name)) {
    switch (tok().kw) {
      case Kw::Var:
      case Kw::Let:
      case Kw::Const:
      case Kw::Using:
      case Kw::Await:
        // Every variable form, `using` and `await using` included, goes through
        // parse_variable_statement with ks as its start.
        decl = parse_variable_statement(ks, m);
        break;
      case Kw::Function:
        decl = parse_function_declaration(ks, m);
        break;
      case Kw::Class:
        decl = parse_class(ks, m, false);
        break;
      case Kw::Interface:
        decl = parse_interface(ks, m);
        break;
      case Kw::Type:
        decl = parse_type_alias(ks, m);
        break;
      case Kw::Enum:
        decl = parse_enum(ks, m);
        break;
      case Kw::Global:
      case Kw::Module:
      case Kw::Namespace:
        decl = parse_module_declaration(ks, m);
        break;
      case Kw::Import:
        decl = parse_import(ks, m);
        break;
      case Kw::Export: {
        // Here `export` was not taken as a modifier, as in `export {`, `export *`, `export =` or
        // `export default` before an expression. The node starts at an earlier `export` modifier
        // if there was one, otherwise at this keyword.
        std::uint32_t es = m.is_export ? m.export_start : start();
        next();
        // These paths return at once, without wrap_export, because the callee builds the export
        // node itself.
        if (at_kw(Kw::Default) || at(Tok::Eq)) return parse_export_assignment(es, m);
        if (at_kw(Kw::As)) {
          next();
          expect_kw(Kw::Namespace, "'namespace' expected.");
          Node* id = parse_identifier();
          parse_semicolon();
          auto* n = mk<TSNamespaceExportDeclaration>(es);
          n->id = id;
          return n;
        }
        return parse_export_declaration(es, m);
      }
      default:
        break;
    }
  }
  // Decorators or modifiers that are followed by something other than a declaration keyword fail
  // here, as in `@d x;`.
  if (decl == nullptr) fail("Declaration expected.");
  return wrap_export(decl, m, s);
}

// Wraps a declaration with `export` / `export default` modifiers into the
// ExportNamedDeclaration / ExportDefaultDeclaration typescript-estree makes.
Node* Parser::wrap_export(Node* decl, Modifiers& m, std::uint32_t stmt_start) {
  // Only an `export` that was the first modifier wraps the declaration. `declare export function
  // f()` stays a bare declaration.
  if (m.first_kw != Kw::Export) return decl;
  // `export import {..} from` stays an import, spanning the `export`.
  if (decl->type == NodeType::ImportDeclaration) {
    decl->start = m.export_start;
    return decl;
  }
  // The export node starts at `export`, or at decorators written before it;
  // typescript-estree starts it at `export` in both cases.
  std::uint32_t es = m.export_start;
  (void)stmt_start;
  // `default` as the second modifier, right after `export`, makes a default export, always with
  // exportKind "value".
  if (m.second_kw == Kw::Default) {
    // The export node ends where the declaration ends; for a variable statement, that includes its
    // semicolon.
    auto* n = mk<ExportDefaultDeclaration>(es, decl->end);
    n->declaration = decl;
    n->exportKind = "value";
    return n;
  }
  auto* n = mk<ExportNamedDeclaration>(es, decl->end);
  n->declaration = decl;
  // Type aliases, interfaces, any declaration with `declare`, and a TSModuleDeclaration marked
  // declare are exported as "type". All else, classes and enums without declare included, is
  // "value".
  bool type_kind = decl->type == NodeType::TSTypeAliasDeclaration ||
                   decl->type == NodeType::TSInterfaceDeclaration || m.is_declare;
  if (decl->type == NodeType::TSModuleDeclaration && decl->as<TSModuleDeclaration>().declare)
    type_kind = true;
  n->exportKind = type_kind ? "type" : "value";
  return n;
}

}  // namespace ts_canon
