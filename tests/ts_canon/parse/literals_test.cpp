// Literal values as the parser decodes them: strings, templates, numbers,
// BigInt digits, identifier escapes and JSX character references.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "ts_canon/parse/ast.h"
#include "ts_canon/parse/parser.h"

namespace ts_canon {
namespace {

using namespace ast;

// The initializer of `let x = <src>;`.
const Node* init_of(Arena& arena, const std::string& expr, bool jsx = false) {
  SourceType st;
  st.jsx = jsx;
  // The tree holds views into the text: keep every text alive.
  static std::deque<std::string> texts;
  // A deque keeps earlier strings in place when it grows, so views held by trees from earlier
  // calls stay valid; the static storage also outlives each test's arena.
  texts.push_back("let x = " + expr + ";");
  ParseResult r = parse_typescript(texts.back(), st, arena);
  // On a give-up, the first diagnostic, if there is one, is added to the failure message, and
  // callers get nullptr to check with ASSERT_NE.
  EXPECT_FALSE(r.gave_up) << expr << (r.diagnostics.empty() ? "" : ": " + r.diagnostics[0].message);
  if (r.gave_up) return nullptr;
  // Relies on the wrapper's shape: the first statement is the VariableDeclaration, and its first
  // declarator holds the expression as init.
  return r.program->body[0]
      ->as<VariableDeclaration>()
      .declarations[0]
      ->as<VariableDeclarator>()
      .init;
}

TEST(TsLiterals, StringsAreCooked) {
  struct Case {
    const char* source;
    std::string value;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"('a\nb\tc\rd\be\ff\vg')", "a\nb\tc\rd\be\ff\vg"},
      {R"("\0")", std::string(1, '\0')},
      {R"("\x41\u0042\u{43}\u{1F600}")", "ABC\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},  // a surrogate pair joins
      {R"("\uD800")", "\xED\xA0\x80"},            // a lone surrogate stays (WTF-8)
      {R"("\uDC00\uD800")", "\xED\xB0\x80\xED\xA0\x80"},
      {"\"a\\\nb\"", "ab"},  // line continuation
      {"\"a\\\r\nb\"", "ab"},
      {R"("\q\'\"\\")", "q'\"\\"},
      {"\"\xE2\x80\xA8\"", "\xE2\x80\xA8"},  // U+2028 may appear in a string
  };
  for (const auto& c : cases) {
    Arena arena;
    const Node* n = init_of(arena, c.source);
    ASSERT_NE(n, nullptr);
    const auto& lit = n->as<Literal>();
    EXPECT_EQ(lit.value.kind, LiteralKind::String);
    // value.text is the cooked string, while raw (checked next) keeps the quoted source with its
    // escapes and quotes.
    EXPECT_EQ(std::string(lit.value.text), c.value) << c.source;
    EXPECT_EQ(lit.raw, c.source);
  }
}

TEST(TsLiterals, NumbersAreDecodedAndCorrectlyRounded) {
  struct Case {
    const char* source;
    double value;
  } cases[] = {
      {"0", 0},
      {"1_000_000", 1e6},
      {".5", 0.5},
      {"1.5e3", 1500},
      {"1E-3", 0.001},
      {"0x1F", 31},
      {"0XfF_fF", 65535},
      {"0b1010", 10},
      {"0o17", 15},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1 rounds to even
      {"9007199254740995", 9007199254740996.0},
      {"0x20000000000001", 9007199254740992.0},  // the same in hex
      {"0x20000000000003", 9007199254740996.0},
      {"0b100000000000000000000000000000000000000000000000000001", 9007199254740992.0},
      {"1e400", HUGE_VAL},
      {"1e-400", 0},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  // EXPECT_EQ compares the doubles exactly, so each case checks the correctly rounded value, not a
  // near one. 9007199254740993 is 2^53+1, halfway between 2^53 and 2^53+2, and the tie goes to the
  // neighbour with an even last mantissa bit, 2^53; 2^53+3 rounds up to 2^53+4 the same way. 1e400
  // overflows to infinity, and 1e-400 underflows to zero.
  for (const auto& c : cases) {
    Arena arena;
    const Node* n = init_of(arena, c.source);
    ASSERT_NE(n, nullptr);
    const auto& lit = n->as<Literal>();
    EXPECT_EQ(lit.value.kind, LiteralKind::Number) << c.source;
    EXPECT_EQ(lit.value.number, c.value) << c.source;
  }
}

TEST(TsLiterals, BigIntsKeepTheirDecimalDigits) {
  struct Case {
    const char* source;
    const char* digits;
  } cases[] = {
      {"0n", "0"},
      {"123n", "123"},
      {"1_000n", "1000"},
      {"0x1Fn", "31"},
      {"0xFFFF_FFFF_FFFF_FFFF_FFFFn", "1208925819614629174706175"},
      {"0b11n", "3"},
      {"0o777n", "511"},
  };
  for (const auto& c : cases) {
    Arena arena;
    const Node* n = init_of(arena, c.source);
    ASSERT_NE(n, nullptr);
    const auto& lit = n->as<Literal>();
    // text holds the value in decimal, whatever the base, without separators or the `n` suffix,
    // while raw keeps both. Twenty hex F digits are 80 one-bits, and 2^80 - 1 =
    // 1208925819614629174706175.
    EXPECT_EQ(lit.value.kind, LiteralKind::BigInt);
    EXPECT_EQ(lit.value.text, c.digits) << c.source;
    EXPECT_EQ(lit.raw, c.source);
  }
}

TEST(TsLiterals, TemplatesAreCookedWithNormalisedLineEnds) {
  Arena arena;
  // The one substitution splits the template into two quasis. Both `\r\n` and a lone `\r` become
  // `\n` in raw as well as in cooked, while the tail's escapes stay as written in raw and decode
  // only in cooked.
  const Node* n = init_of(arena, "`a\r\nb\rc${x}\\u0041\\n`");
  ASSERT_NE(n, nullptr);
  const auto& t = n->as<TemplateLiteral>();
  ASSERT_EQ(t.quasis.size(), 2u);
  const auto& head = t.quasis[0]->as<TemplateElement>();
  EXPECT_EQ(head.value.raw, "a\nb\nc");
  EXPECT_EQ(head.value.cooked, "a\nb\nc");
  EXPECT_FALSE(head.tail);
  const auto& tail = t.quasis[1]->as<TemplateElement>();
  EXPECT_EQ(tail.value.raw, "\\u0041\\n");
  EXPECT_EQ(tail.value.cooked, "A\n");
  EXPECT_TRUE(tail.value.cooked_valid);
  EXPECT_TRUE(tail.tail);
}

TEST(TsLiterals, InvalidEscapesLeaveTaggedTemplatesUncookedAndRejectOthers) {
  // Each piece is an escape that cannot be cooked. In a tagged template it only marks that quasi
  // as uncooked and keeps its raw text, and the quasi after the substitution stays valid.
  for (const char* piece :
       {"\\1", "\\01", "\\xZ", "\\u12", "\\u{zz}", "\\u{110000}", "\\unicode"}) {
    Arena arena;
    const Node* n = init_of(arena, std::string("tag`a") + piece + "${b}c`");
    ASSERT_NE(n, nullptr) << piece;
    const auto& t = n->as<TaggedTemplateExpression>().quasi->as<TemplateLiteral>();
    const auto& head = t.quasis[0]->as<TemplateElement>().value;
    EXPECT_FALSE(head.cooked_valid) << piece;
    EXPECT_EQ(head.raw, std::string("a") + piece);
    EXPECT_TRUE(t.quasis[1]->as<TemplateElement>().value.cooked_valid);
    // The same piece in an untagged template makes the whole parse give up; the arena is reused
    // for this second parse.
    ParseResult r = parse_typescript(std::string("let x = `a") + piece + "`;", SourceType{}, arena);
    EXPECT_TRUE(r.gave_up) << piece;
  }
}

TEST(TsLiterals, IdentifierEscapesAndJsxReferencesAreDecoded) {
  Arena arena;
  const Node* id = init_of(arena, "\\u0061b\\u{63}");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->as<Identifier>().name, "abc");
  const Node* el =
      init_of(arena, "<a b=\"&amp;&#65;&#x42;&nbsp;&bogus;\">&lt;x&gt; &copy;</a>", true);
  ASSERT_NE(el, nullptr);
  const auto& e = el->as<JSXElement>();
  const auto& attr = e.openingElement->as<JSXOpeningElement>().attributes[0]->as<JSXAttribute>();
  // Named (`&amp;`, `&nbsp;`), decimal and hex references decode; an unknown name such as
  // `&bogus;` stays as written.
  EXPECT_EQ(attr.value->as<Literal>().value.text, "&AB\xC2\xA0&bogus;");
  const auto& text = e.children[0]->as<JSXText>();
  EXPECT_EQ(text.value, "<x> \xC2\xA9");
  // JSXText decodes references in value but keeps raw as written.
  EXPECT_EQ(text.raw, "&lt;x&gt; &copy;");
}

}  // namespace
}  // namespace ts_canon
