/*
 * Provides the parser's token-level helpers: expect and eat wrappers that throw SyntaxError on a
 * mismatch, semicolon-insertion rules, identifier classification by keyword order, literal nodes,
 * and whole-program parsing with module detection. parse_typescript builds a Parser and calls
 * parse_program. For a module in which `await` was read as a name, it parses again in the await
 * context. On SyntaxError it returns an empty script program with one more diagnostic and gave_up
 * set. All nodes are allocated in the caller's arena. List builders share the scratch stack by
 * marking a depth and collecting everything above it.
 */
#include "ts_canon/parse/parser.h"

#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {

Parser::Parser(std::string_view text, const SourceType& src, Arena& a, const ParseOptions& opts)
    : lex(text), arena(a), source(src), options(opts) {
  scratch.reserve(256);
  // Declaration files start in the ambient context.
  in_ambient = source.language == Language::Declaration;
}

// Both functions throw, so callers never continue after them. fail reports the start of the
// current token.
void Parser::fail(const char* message) {
  throw SyntaxError{start(), message};
}
void Parser::fail_at(std::uint32_t pos, const char* message) {
  throw SyntaxError{pos, message};
}

void Parser::expect(Tok t, const char* what) {
  if (!at(t)) fail(what);
  next();
}

void Parser::expect_kw(Kw k, const char* what) {
  if (!at_kw(k)) fail(what);
  next();
}

// A statement may end at `;`, before `}`, at end of file, or where a line break precedes the
// current token. Only an actual `;` is consumed.
bool Parser::can_parse_semicolon() const {
  return at(Tok::Semicolon) || at(Tok::RBrace) || at(Tok::EndOfFile) || newline_before();
}

bool Parser::try_parse_semicolon() {
  if (!can_parse_semicolon()) return false;
  eat(Tok::Semicolon);
  return true;
}

void Parser::parse_semicolon() {
  if (!try_parse_semicolon()) fail("';' expected.");
}

// Non-keyword names always pass. `yield` and `await` are rejected only inside their contexts. Any
// other keyword passes only if it is ordered after LastReserved in Kw.
bool Parser::is_identifier() const {
  const Token& t = tok();
  if (t.kind != Tok::Name) return false;
  if (t.kw == Kw::None) return true;
  if (t.kw == Kw::Yield && in_yield) return false;
  if (t.kw == Kw::Await && in_await) return false;
  return t.kw > Kw::LastReserved;
}

bool Parser::is_literal_property_name() const {
  return at(Tok::Name) || at(Tok::String) || at(Tok::Number) || at(Tok::BigInt) ||
         at(Tok::PrivateName);
}

std::string_view Parser::name_text() const {
  std::string_view t = lex.token_text();
  // Escaped names are decoded into the arena. Otherwise the result is a view into the source text.
  if (tok().escaped) return decode_identifier(arena, t);
  return t;
}

Identifier* Parser::ident_here() {
  // This flag tells parse_typescript that a module must be parsed again in the await context.
  if (tok().kw == Kw::Await) saw_await_name = true;
  auto* id = make_node<Identifier>(arena, tok().start, tok().end);
  id->name = name_text();
  next();
  return id;
}

Identifier* Parser::parse_identifier(const char* message) {
  if (!is_identifier()) fail(message);
  return ident_here();
}

Identifier* Parser::parse_binding_identifier() {
  if (!is_binding_identifier()) fail("Identifier expected.");
  return ident_here();
}

Identifier* Parser::parse_identifier_name(const char* message) {
  if (!at(Tok::Name)) fail(message);
  return ident_here();
}

Node* Parser::parse_private_identifier() {
  auto* id = make_node<PrivateIdentifier>(arena, tok().start, tok().end);
  // substr(1) drops the leading `#`.
  std::string_view t = lex.token_text().substr(1);
  id->name = tok().escaped ? decode_identifier(arena, t) : t;
  next();
  return id;
}

Literal* Parser::parse_literal() {
  const Token& t = tok();
  auto* lit = make_node<Literal>(arena, t.start, t.end);
  std::string_view raw = lex.token_text();
  lit->raw = raw;
  switch (t.kind) {
    case Tok::String:
      lit->value.kind = LiteralKind::String;
      // The quotes are stripped before cooking, so `'ab'` passes `ab`. A result with null data is
      // replaced by an empty view just after the opening quote.
      lit->value.text = cook_string(arena, raw.substr(1, raw.size() - 2), t.escaped);
      if (lit->value.text.data() == nullptr) lit->value.text = raw.substr(1, 0);
      break;
    case Tok::Number:
      lit->value.kind = LiteralKind::Number;
      lit->value.number = number_value(raw);
      break;
    case Tok::BigInt:
      lit->value.kind = LiteralKind::BigInt;
      lit->value.text = bigint_digits(arena, raw);
      break;
    case Tok::Regex: {
      lit->value.kind = LiteralKind::RegExp;
      // The pattern runs from after the first slash to the last slash, and the flags follow it.
      // `/a\/b/gi` gives text `a\/b` and flags `gi`.
      std::size_t slash = raw.rfind('/');
      lit->value.text = raw.substr(1, slash - 1);
      lit->value.flags = raw.substr(slash + 1);
      break;
    }
    default:
      fail("Expression expected.");
  }
  next();
  return lit;
}

Literal* Parser::parse_string_literal() {
  if (!at(Tok::String)) fail("String literal expected.");
  return parse_literal();
}

bool Parser::next_is_identifier_on_same_line() {
  return look_ahead([&] {
    next();
    return !newline_before() && is_identifier();
  });
}

bool Parser::next_is_identifier_or_keyword_on_same_line() {
  return look_ahead([&] {
    next();
    return !newline_before() && at(Tok::Name);
  });
}

bool Parser::next_token_is_open_paren_or_less_than() {
  return look_ahead([&] {
    next();
    return at(Tok::LParen) || at(Tok::Less);
  });
}

// Only the leading run of string expression statements is marked. Each directive is the raw text
// without quotes, not the cooked value.
void Parser::mark_directives(NodeList& body) {
  for (Node* s : body) {
    if (s->type != NodeType::ExpressionStatement) break;
    auto& es = s->as<ExpressionStatement>();
    if (es.expression->type != NodeType::Literal) break;
    auto& lit = es.expression->as<Literal>();
    if (lit.value.kind != LiteralKind::String) break;
    es.directive = lit.raw.substr(1, lit.raw.size() - 2);
  }
}

Program* Parser::parse_program() {
  std::size_t m = mark();
  while (!at(Tok::EndOfFile)) scratch.push_back(parse_statement());
  auto* prog = make_node<Program>(arena, 0, static_cast<std::uint32_t>(lex.text().size()));
  prog->body = list_from(m);
  mark_directives(prog->body);
  // A module when a top-level statement imports or exports (as the
  // compiler's external-module indicator), or import.meta is used.
  bool module = source.module == ModuleKind::Module || saw_import_meta;
  for (const Node* s : prog->body) {
    switch (s->type) {
      case NodeType::ImportDeclaration:
      case NodeType::ExportNamedDeclaration:
      case NodeType::ExportDefaultDeclaration:
      case NodeType::ExportAllDeclaration:
      case NodeType::TSExportAssignment:
        module = true;
        break;
      case NodeType::TSImportEqualsDeclaration:
        if (s->as<TSImportEqualsDeclaration>().moduleReference->type ==
            NodeType::TSExternalModuleReference)
          module = true;
        break;
      default:
        break;
    }
  }
  prog->sourceType = module ? "module" : "script";
  is_module = module;
  return prog;
}

// A higher number binds tighter, and -1 means not a binary operator. `a + b * c` compares 13 with
// 14, so `*` groups first. `in`, `instanceof`, `as` and `satisfies` share level 11 with the
// relational operators.
int binary_precedence(const Token& t) {
  switch (t.kind) {
    case Tok::QuestionQuestion:
      return 4;
    case Tok::BarBar:
      return 5;
    case Tok::AmpAmp:
      return 6;
    case Tok::Bar:
      return 7;
    case Tok::Caret:
      return 8;
    case Tok::Amp:
      return 9;
    case Tok::EqEq:
    case Tok::NotEq:
    case Tok::EqEqEq:
    case Tok::NotEqEq:
      return 10;
    case Tok::Less:
    case Tok::Greater:
    case Tok::LessEq:
    case Tok::GreaterEq:
      return 11;
    case Tok::LessLess:
    case Tok::GreaterGreater:
    case Tok::GreaterGreaterGreater:
      return 12;
    case Tok::Plus:
    case Tok::Minus:
      return 13;
    case Tok::Star:
    case Tok::Slash:
    case Tok::Percent:
      return 14;
    case Tok::StarStar:
      return 15;
    case Tok::Name:
      if (t.kw == Kw::Instanceof || t.kw == Kw::In || t.kw == Kw::As || t.kw == Kw::Satisfies)
        return 11;
      return -1;
    default:
      return -1;
  }
}

ParseResult parse_typescript(std::string_view text, const SourceType& source, Arena& arena,
                             const ParseOptions& options) {
  ParseResult r;
  try {
    Parser p(text, source, arena, options);
    r.program = p.parse_program();
    r.diagnostics = std::move(p.diagnostics);
    // In a module, top-level `await` is an operator: the compiler re-parses
    // the statements where it read `await` as a name. Parsing the whole top
    // level again in the await context comes to the same.
    if (p.is_module && p.saw_await_name) {
      // The new parser uses the same arena, so the first tree's nodes stay allocated but are no
      // longer referenced.
      Parser again(text, source, arena, options);
      again.in_await = true;
      r.program = again.parse_program();
      r.diagnostics = std::move(again.diagnostics);
    }
  } catch (const SyntaxError& e) {
    r.gave_up = true;
    r.program = make_node<ast::Program>(arena, 0, static_cast<std::uint32_t>(text.size()));
    r.program->sourceType = "script";
    r.diagnostics.push_back({e.pos, e.pos, e.message});
  }
  return r;
}

}  // namespace ts_canon
