/*
 * Checks the Python parser against CPython: which sources it accepts or refuses, where its depth
 * and literal-size limits fall, and the shape of the trees it builds. Each test passes source text
 * to parse_module or parse_module_diag. It then walks the module body through as<T>() casts to
 * check node kinds, decoded constants, flags, contexts and source ranges. Ranges are checked by
 * cutting Tree::source at a node's start and end offsets. The helpers slice, only_expr and repeat
 * are shared by the tests below.
 */
#include "py_canon/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace py_canon {
namespace {

// Returns the tree's source text from start up to but not including end, so offsets 4 and 9 give
// the five bytes beginning at offset 4.
std::string_view slice(const Tree& t, std::uint32_t start, std::uint32_t end) {
  // Taking substr of a string_view over the tree's source gives a view into the tree's own text,
  // valid only while the Tree lives.
  return std::string_view(t.source).substr(start, end - start);
}

// The value of the expression statement that `src` consists of.
const Expr* only_expr(const Tree& t) {
  // Null unless the module holds exactly one statement and that statement is an expression
  // statement. Callers call as<T>() on the result straight away, so their sources must each be a
  // single expression.
  if (t.module.body.size() != 1 || t.module.body[0]->kind != StmtKind::Expr) return nullptr;
  // The downcast to ExprStmt is reached only after the kind check above, so it always matches the
  // node.
  return t.module.body[0]->as<ExprStmt>().value;
}

// Every source in the list must parse. The cases cover type-parameter defaults, bare CR line
// endings, match, type and case used as plain names, parenthesised with items, starred subscripts,
// and sources CPython refuses only when compiling.
TEST(Parser, AcceptsWhatCPythonAccepts) {
  const char* accepted[] = {
      "type X[T=int, *Ts=*tuple[int], **P=[int]] = T\n",
      "def f[T: int = str](): pass\n",
      "a = 1\rb = 2\r",
      "def f(a, /, b=1, *args: *Ts, c, d=2, **kw) -> int: ...\n",
      "lambda *a, b=1, **c: 0\n",
      "async def f():\n  async with a as b, c: pass\n  async for x in y: pass\n  await z\n",
      "with (a as b, c as d,): pass\n",
      "with (yield x): pass\n",
      "match x:\n case [1, *r] if r: pass\n case {'a': 1, **kw}: pass\n"
      " case Point(x=0) | None: pass\n case -1+2j: pass\n case _: pass\n",
      "match = 1\nmatch.x = 2\nmatch(x)\ntype = 1\ntype(x)\ncase = 3\n",
      "match x, y:\n case a: pass\n",
      "x: int = 1\n(y): int\na.b: c\na[1]: c = 2\n",
      "*a = b\n*a\nx = *a, *b\nx = yield y\na, *b, *c = d\n[a, *b] = c\n",
      "del a, (b, c), [d], a.b, a[1], ()\n",
      "try:\n  pass\nexcept* A: pass\n",
      "f(*a, *b, c=1, **d, e=2)\nf(a=1, *b)\nf(x for x in y)\n",
      "a[1:2, ::3, *b]\na[*b]\na[x:=1]\n{(c := a): 1}\n",
      "x = 1;\nif x: pass; y\n",
      "nonlocal x\nbreak\nreturn 1\nawait x\nlambda: (yield)\n",  // compile-time errors only
      "f'{x:=10}' f'{(x:=10)}' f'{x!r:>{w}}' f'{x = !r:^20}' f'{x:\n}'\n",
      "f'{x:{y:{z:a}}}'\n",  // fields nest three deep through specs
      "f'''{\nx # comment\n}'''\n",
      "match x:\n case f'{y}': pass\n",
      "\xEF\xBB\xBF\xC3\xA9 = '\\N{EM DASH}'\n",
      "class A[T](B, metaclass=M, *c, **d): pass\n",
      "from . import (a, b,)\nfrom .. a import b as c\nfrom ... import *\nimport a.b.c as d, e\n",
      "t'{x}'\n",  // template strings
  };
  for (const char* src : accepted) {
    // The diagnostic form is used so that a failure can print the parser's error text and byte
    // offset next to the source.
    ParseResult r = parse_module_diag(src);
    EXPECT_TRUE(r.tree) << src << "\n  error: " << r.error << " at " << r.error_offset;
  }
}

// Every source in the list must fail to parse, grouped by what it breaks. Among them are Python 2
// syntax, mixed string prefixes, inconsistent tab indentation, invalid UTF-8, a NUL byte, and a
// format spec nested a fourth level.
TEST(Parser, RejectsWhatCPythonRejects) {
  const char* rejected[] = {
      "x := 1\n",
      "del f()\n",
      "f(a=1, b)\n",
      "def f(a=1, b): pass\n",
      "print x\n",
      "10L\n",
      "0777\n",
      "bf''\n",
      "b'a' 'b'\n",
      "f'a' b'c'\n",
      "try:\n  pass\nexcept A, B:\n  pass\n",
      "if x:\n\tpass\n        pass\n",
      // call arguments
      "f(**k, *a)\n",
      "f(x for x in y, 1)\n",
      "f(1, x for x in y)\n",
      "f(**k, a)\n",
      "f(a.b=1)\n",
      "f(True=1)\n",
      "class A(x for x in y): pass\n",
      // parameters
      "def f(*): pass\n",
      "def f(*, **k): pass\n",
      "def f(**k, a): pass\n",
      "def f(/, a): pass\n",
      "lambda *: 0\n",
      "def f(a, /, b, /): pass\n",
      "def f(*a=1): pass\n",
      // targets
      "f() = 1\n",
      "a + 1 = 2\n",
      "(a, b): int\n",
      "a, b += 1\n",
      "f() += 1\n",
      "del *a\n",
      "del a + b\n",
      "for (x in y) in z: pass\n",
      "with a as f(): pass\n",
      "(*a) = b\n",
      "x: int, y = 1\n",
      "[x for x in y] = 1\n",
      "a.b := 1\n",
      "(yield) = 1\n",
      // statements
      "try:\n  pass\n",
      "try:\n  pass\nexcept* A: pass\nexcept B: pass\n",
      "try:\n  pass\nexcept*: pass\n",
      "from a import b,\n",
      "from a import\n",
      "if x:\npass\n",
      "  x = 1\n",
      "x = 1\n  y = 2\n",
      ";\n",
      "x = 1;;\n",
      "a <> b\n",
      "exec 'x'\n",
      "async = 1\n",
      "def f():\n    return x\n  y\n",
      // patterns
      "match x:\n case {**_}: pass\n",
      "match x:\n case A(b=1, c): pass\n",
      "match x:\n case *a: pass\n",
      "match x:\n case 1+2: pass\n",
      "match x:\n case y as _: pass\n",
      "match x:\n pass\n",
      // literals and f-strings
      "'\\N{nonexistent}'\n",
      "'\\x1'\n",
      "b'\\xe9\xC3\xA9'\n",
      "f'{}'\n",
      "f'{x!}'\n",
      "f'{x!z}'\n",
      "f'{x!  r}'\n",
      "f'{x!r=}'\n",
      "'abc\n",
      "f'{x:{y:{z:{w}}}}'\n",
      "await await x\n",
      "{x := 1: 2}\n",
      "{**a for a in b}\n",
      "[*a for a in b]\n",
      "x = `1`\n",
      "\xff = 1\n",
      "x = 'a\x00'\n",
  };
  // Only failure or success is checked here, not which error is reported.
  for (const char* src : rejected) EXPECT_FALSE(parse_module(src)) << src;
}

// Each pair of cases sits on a limit: the first length must parse and one more must fail. The runs
// of 100000 check that, far past the limit, the parser returns failure instead of exhausting the
// stack.
TEST(Parser, DeepNestingFailsWithoutCrashing) {
  // CPython's limits: 200 nested brackets, about 6000 levels of unary
  // operators or conditional expressions, about 3000 lambdas or powers.
  struct Case {
    std::string src;
    // Whether the source is expected to parse.
    bool ok;
  } cases[] = {
      {std::string(5969, '-') + "x", true},
      {std::string(5970, '-') + "x", false},
      {std::string(100000, '~') + "x", false},
      {std::string(200, '[') + std::string(200, ']'), true},
      {std::string(201, '[') + std::string(201, ']'), false},
      {std::string(100000, '(') + std::string(100000, ')'), false},
  };
  // The parse result is compared with nullptr so that ok can be checked both ways. The message
  // prints only the source length, since the sources run to thousands of characters.
  for (const Case& c : cases) EXPECT_EQ(parse_module(c.src) != nullptr, c.ok) << c.src.size();
  std::string lambdas, powers;
  // 2984 links is the longest chain that parses for both lambda and power; the checks below add
  // one link more to cross the limit.
  for (int i = 0; i < 2984; ++i) lambdas += "lambda:";
  for (int i = 0; i < 2984; ++i) powers += "a**";
  EXPECT_TRUE(parse_module(lambdas + "x"));
  EXPECT_FALSE(parse_module(lambdas + "lambda:x"));
  EXPECT_TRUE(parse_module(powers + "x"));
  EXPECT_FALSE(parse_module(powers + "a**x"));
}

// Concatenates n copies of s; any n of zero or below gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Chains read in a loop nest one tree level per link; CPython refuses a tree
// deeper than 9997 levels (the module counting as one) however it was
// written. Each case is at the longest chain CPython 3.13 accepts, measured
// by bisection; one link more is refused.
TEST(Parser, LongChainsStopAtCPythonsTreeDepth) {
  // Each case builds head, then link repeated longest times, then tail. That many links must
  // parse, and one more must fail.
  struct Case {
    const char* head;
    const char* link;
    const char* tail;
    // For a top-level ".b" chain, the module, the expression statement, 9994 Attribute nodes and
    // the innermost Name make 9997 levels. Inside a def, the FunctionDef and the Return take two
    // of those levels, leaving 9993. A ".a()" link adds both a Call and an Attribute, so its limit
    // is about half.
    int longest;
  } cases[] = {
      {"x", ".b", "\n", 9994},
      {"x", "()", "\n", 9994},
      {"x", "[0]", "\n", 9994},
      {"x", " + x", "\n", 9994},
      {"x", ".a()", "\n", 4997},
      {"x", "(a=1)", "\n", 9993},
      {"x", "(lambda a: 1)", "\n", 9992},
      {"def f(x):\n    return x", ".b", "\n", 9993},
      {"def f(x):\n    return x", "[0]", "\n", 9993},
      {"def f(x):\n    return x", ".a()", "\n", 4996},
      {"class C:\n    def f(x):\n        return x", ".b", "\n", 9992},
  };
  for (const Case& c : cases) {
    // ok and over differ by exactly one link.
    const std::string ok = c.head + repeat(c.link, c.longest) + c.tail;
    const std::string over = c.head + repeat(c.link, c.longest + 1) + c.tail;
    EXPECT_TRUE(parse_module(ok)) << c.head << " " << c.link;
    EXPECT_FALSE(parse_module(over)) << c.head << " " << c.link;
  }
  // Far past the limit, and flat runs that CPython takes at any length.
  EXPECT_FALSE(parse_module("def f(x):\n    return x" + repeat(".b", 400000) + "\n"));
  // Python builds one BoolOp with a flat list of operands for an "and" run and one Compare for a
  // "<" run, and comprehension clauses form a flat generators list. Their tree depth therefore
  // stays fixed however long they grow.
  EXPECT_TRUE(parse_module("x" + repeat(" and x", 100000) + "\n"));
  EXPECT_TRUE(parse_module("x" + repeat(" < x", 100000) + "\n"));
  EXPECT_TRUE(parse_module("[x" + repeat(" for x in y", 20000) + "]\n"));
}

// Every block a statement opens costs CPython's parser stack some levels, so
// the deepest unary chain it accepts shrinks with the nesting around it.
TEST(Parser, NestedBlocksCountTowardsTheParserDepth) {
  // Each case puts head before a chain of "not", and longest is the deepest chain that still
  // parses after that head.
  struct Case {
    const char* head;  // the chain follows on the last line
    // A bare chain allows 5969. One indented def or class body lowers this to 5962, a cost of
    // seven levels. A one-line "def f(): " body costs four (5965), and three nested defs cost 21
    // (5948).
    int longest;
  } cases[] = {
      {"", 5969},
      {"def f():\n    ", 5962},
      {"class C:\n    ", 5962},
      {"if x:\n    ", 5963},
      {"if x:\n    pass\nelif y:\n    ", 5962},
      {"while x:\n    pass\nelse:\n    ", 5962},
      {"try:\n    pass\nexcept E as e:\n    ", 5961},
      {"match x:\n    case 1:\n        ", 5961},
      {"async def f():\n    async with x:\n        ", 5956},
      {"def f(): ", 5965},
      {"if x: ", 5966},
      {"def f():\n    def g():\n        def h():\n            ", 5948},
  };
  for (const Case& c : cases) {
    const std::string ok = c.head + repeat("not ", c.longest) + "x\n";
    const std::string over = c.head + repeat("not ", c.longest + 1) + "x\n";
    EXPECT_TRUE(parse_module(ok)) << c.head;
    EXPECT_FALSE(parse_module(over)) << c.head;
  }
  // An elif chain nests one level per clause.
  const std::string elifs = "if x:\n    pass\n" + repeat("elif x:\n    pass\n", 3000);
  // After 3000 elif clauses, the condition of the next elif takes at most 2969 levels, exactly
  // 3000 fewer than the 5969 a bare chain allows.
  EXPECT_TRUE(parse_module(elifs + "elif " + repeat("not ", 2969) + "x:\n    pass\n"));
  EXPECT_FALSE(parse_module(elifs + "elif " + repeat("not ", 2970) + "x:\n    pass\n"));
  // 100000 elif clauses exceed the depth limit on their own, with no unary chain at all.
  EXPECT_FALSE(parse_module("if x:\n    pass\n" + repeat("elif x:\n    pass\n", 100000)));
}

// CPython converts decimal literals of at most 4300 digits and refuses the file beyond; zeros,
// other bases and floats are not limited.
TEST(Parser, LongDecimalLiteralsStopWhereCPythonStops) {
  // d4300 is "1" followed by 4299 zeros, exactly 4300 digits; appending "1" makes it 4301.
  const std::string d4300 = "1" + repeat("0", 4299);
  EXPECT_TRUE(parse_module(d4300 + "\n"));
  EXPECT_FALSE(parse_module(d4300 + "1\n"));
  // An underscore separator does not let a 4301-digit literal through.
  EXPECT_FALSE(parse_module("1_" + d4300 + "\n"));
  EXPECT_TRUE(parse_module(repeat("0", 5000) + "\n"));
  EXPECT_TRUE(parse_module("0x" + repeat("f", 5000) + "\n"));
  EXPECT_TRUE(parse_module("0b" + repeat("1", 20000) + "\n"));
  // The same 4301 digits are accepted once the literal is a float or an imaginary number.
  EXPECT_TRUE(parse_module(d4300 + "1.0\n"));
  EXPECT_TRUE(parse_module(d4300 + "1j\n"));
}

// Each string case parses a single literal and checks both the Constant's kind and its decoded
// content.
TEST(Parser, DecodesLiterals) {
  struct Case {
    const char* src;
    ConstKind kind;
    // For BigInt cases str holds the decimal digits of the value. The hex literal
    // 0x1_0000_0000_0000_0000, which is 2^64, therefore appears as 18446744073709551616.
    std::string str;
  } strings[] = {
      {"'a\\tb\\n\\\\\\'\\x41\\101\\u00e9\\U0001F600'", ConstKind::Str,
       "a\tb\n\\'AA\xC3\xA9\xF0\x9F\x98\x80"},
      {"'\\N{EM DASH}\\N{latin small letter a}'", ConstKind::Str,
       "\xE2\x80\x94"
       "a"},
      // Aliases ICU lacks: abbreviation, control, variation selector.
      {"'\\N{BEL}\\N{zwj}\\N{Line Feed}\\N{VS17}'", ConstKind::Str,
       "\x07\xE2\x80\x8D\n\xF3\xA0\x84\x80"},
      {"'\\d\\\n'", ConstKind::Str, "\\d"},  // unknown escape kept, line continuation dropped
      {"r'\\n\\''", ConstKind::Str, "\\n\\'"},
      {"'''a\r\nb\rc'''", ConstKind::Str, "a\nb\nc"},
      {"b'\\xff\\u1234\\777'", ConstKind::Bytes, "\xff\\u1234\xff"},
      {"'a' \"b\" '''c'''", ConstKind::Str, "abc"},
      {"18446744073709551616", ConstKind::BigInt, "18446744073709551616"},
      {"0x1_0000_0000_0000_0000", ConstKind::BigInt, "18446744073709551616"},
  };
  for (const Case& c : strings) {
    auto t = parse_module(c.src);
    ASSERT_TRUE(t) << c.src;
    // only_expr must find one expression statement, so each src here is a single literal.
    const Constant& k = only_expr(*t)->as<Constant>();
    EXPECT_EQ(k.value_kind, c.kind) << c.src;
    EXPECT_EQ(k.str, c.str) << c.src;
  }

  // i is the expected int_value and f the expected float_value, and the one a kind does not use
  // must stay 0. 18446744073709551615, the largest uint64, is still Int, while one more becomes
  // BigInt in the cases above. Complex literals keep their imaginary part in float_value, so 2.5j
  // gives 2.5.
  struct Num {
    const char* src;
    ConstKind kind;
    std::uint64_t i;
    double f;
  } numbers[] = {
      {"18446744073709551615", ConstKind::Int, 18446744073709551615ull, 0},
      {"0x10", ConstKind::Int, 16, 0},
      {"0o17", ConstKind::Int, 15, 0},
      {"0b101", ConstKind::Int, 5, 0},
      {"1_000", ConstKind::Int, 1000, 0},
      {"00", ConstKind::Int, 0, 0},
      {"1.5e3", ConstKind::Float, 0, 1500.0},
      {"1_0.2_5", ConstKind::Float, 0, 10.25},
      {".5", ConstKind::Float, 0, 0.5},
      {"2.5j", ConstKind::Complex, 0, 2.5},
      {"1e16J", ConstKind::Complex, 0, 1e16},
      {"0.1", ConstKind::Float, 0, 0.1},
  };
  for (const Num& n : numbers) {
    auto t = parse_module(n.src);
    ASSERT_TRUE(t) << n.src;
    const Constant& k = only_expr(*t)->as<Constant>();
    EXPECT_EQ(k.value_kind, n.kind) << n.src;
    EXPECT_EQ(k.int_value, n.i) << n.src;
    // The comparison is exact, so "0.1" must round to the same nearest double as the C++ literal
    // 0.1.
    EXPECT_EQ(k.float_value, n.f) << n.src;
  }
  // 1e400 is beyond the range of a double, so the literal parses to infinity instead of failing.
  auto inf = parse_module("1e400");
  EXPECT_TRUE(std::isinf(only_expr(*inf)->as<Constant>().float_value));

  // kind 'u' comes from a lower-case u on the first piece only.
  auto u = parse_module("u'a' 'b'\n'a' u'b'\nU'a'\n");
  ASSERT_TRUE(u);
  // Only the first statement has a lower-case u on its first piece. The second has u only on its
  // second piece and the third uses upper-case U, so neither sets u_kind.
  EXPECT_TRUE(u->module.body[0]->as<ExprStmt>().value->as<Constant>().u_kind);
  EXPECT_FALSE(u->module.body[1]->as<ExprStmt>().value->as<Constant>().u_kind);
  EXPECT_FALSE(u->module.body[2]->as<ExprStmt>().value->as<Constant>().u_kind);

  // Inside an f-string each merged text takes the kind of the piece that
  // opened it, an empty one included.
  auto f = parse_module("f'{x}' u'' 'a' f'{y}' 'b' u'c'");
  ASSERT_TRUE(f);
  const JoinedStr& j = only_expr(*f)->as<JoinedStr>();
  ASSERT_EQ(j.values.size(), 4u);
  EXPECT_TRUE(j.values[1]->as<Constant>().u_kind);
  EXPECT_EQ(j.values[1]->as<Constant>().str, "a");
  EXPECT_FALSE(j.values[3]->as<Constant>().u_kind);
  EXPECT_EQ(j.values[3]->as<Constant>().str, "bc");
}

TEST(Parser, KeepsImplicitlyConcatenatedParts) {
  // The raw piece keeps its backslash and n, so the joined str is "a", a backslash, "n" and "c".
  auto t = parse_module("x = 'a' r'\\n' \"c\"");
  ASSERT_TRUE(t);
  const Constant& c = t->module.body[0]->as<Assign>().value->as<Constant>();
  EXPECT_EQ(c.str, "a\\nc");
  // parts records each piece as written, with its own decoded value, its raw flag and its source
  // range.
  ASSERT_EQ(c.parts.size(), 3u);
  EXPECT_EQ(c.parts[1].value, "\\n");
  EXPECT_TRUE(c.parts[1].raw);
  EXPECT_EQ(slice(*t, c.parts[1].start, c.parts[1].end), "r'\\n'");
}

TEST(Parser, BuildsFStringsInCPythonsShapeAndAsWritten) {
  // The values are "ax=" (text a plus the debug text x=), field x, "bc" (b merged with the next
  // piece c), field y, and "{" from the escaped "{{".
  auto t = parse_module("f'a{x=}b' 'c' f'{y!r:>{w}}{{'");
  ASSERT_TRUE(t);
  const JoinedStr& j = only_expr(*t)->as<JoinedStr>();
  // CPython's values: literal text merged, the debug text included.
  ASSERT_EQ(j.values.size(), 5u);
  EXPECT_EQ(j.values[0]->as<Constant>().str, "ax=");
  const FormattedValue& fx = j.values[1]->as<FormattedValue>();
  // 114 is the character code of 'r'. conversion_char is 0 because no conversion was written, so
  // the 'r' comes from the = alone.
  EXPECT_EQ(fx.conversion, 114);  // debug without conversion or spec
  EXPECT_EQ(fx.conversion_char, 0);
  EXPECT_TRUE(fx.has_debug);
  EXPECT_EQ(fx.debug_lead, "");
  EXPECT_EQ(fx.debug_trail, "=");
  EXPECT_EQ(j.values[2]->as<Constant>().str, "bc");
  const FormattedValue& fy = j.values[3]->as<FormattedValue>();
  EXPECT_EQ(fy.conversion, 114);
  EXPECT_EQ(fy.conversion_char, 'r');
  ASSERT_TRUE(fy.format_spec);
  // The spec ">{w}" becomes its own JoinedStr with a Constant ">" and a FormattedValue for w, and
  // its as-written part holds the same two elements.
  ASSERT_EQ(fy.format_spec->values.size(), 2u);
  EXPECT_EQ(fy.format_spec->values[0]->as<Constant>().str, ">");
  EXPECT_EQ(fy.format_spec->values[1]->kind, ExprKind::FormattedValue);
  EXPECT_EQ(fy.format_spec->parts[0].elements.size(), 2u);
  EXPECT_EQ(j.values[4]->as<Constant>().str, "{");
  // As written: three parts; the last f-string holds the field and "{".
  ASSERT_EQ(j.parts.size(), 3u);
  EXPECT_FALSE(j.parts[1].is_fstring);
  EXPECT_EQ(j.parts[1].value, "c");
  ASSERT_EQ(j.parts[2].elements.size(), 2u);
  EXPECT_EQ(j.parts[2].elements[1]->as<Constant>().str, "{");

  struct Debug {
    const char* src;
    const char* lead;
    const char* trail;
    const char* text;  // CPython's Constant before the field
    // Here 115 is the code of 's', and -1 means no conversion: a format spec after = drops the
    // implied 'r'.
    int conversion;
  } debugs[] = {
      {"f'{ x = }'", " ", " = ", " x = ", 114},
      {"f'{x=!s}'", "", "=", "x=", 115},
      {"f'{x=:>5}'", "", "=", "x=", -1},
      {"f'{x = # c\n}'", "", " = ", "x = \n", 114},  // a comment ends the trailing text
  };
  // The text Constant before the field carries the lead, the expression text and the trail, while
  // the value's own range still covers only "x".
  for (const Debug& d : debugs) {
    auto dt = parse_module(d.src);
    ASSERT_TRUE(dt) << d.src;
    const JoinedStr& dj = only_expr(*dt)->as<JoinedStr>();
    ASSERT_EQ(dj.values.size(), 2u) << d.src;
    EXPECT_EQ(dj.values[0]->as<Constant>().str, d.text) << d.src;
    const FormattedValue& fv = dj.values[1]->as<FormattedValue>();
    EXPECT_EQ(fv.debug_lead, d.lead) << d.src;
    EXPECT_EQ(fv.debug_trail, d.trail) << d.src;
    EXPECT_EQ(fv.conversion, d.conversion) << d.src;
    EXPECT_EQ(slice(*dt, fv.value->start, fv.value->end), "x") << d.src;
  }
}

TEST(Parser, TemplateStringsGiveInterpolations) {
  // Interpolation keeps the expression's source text in str and a conversion coded as in
  // FormattedValue, so !r gives 114.
  auto t = parse_module("t'a{x!r}'");
  ASSERT_TRUE(t);
  const TemplateStr& ts = only_expr(*t)->as<TemplateStr>();
  ASSERT_EQ(ts.values.size(), 2u);
  const Interpolation& in = ts.values[1]->as<Interpolation>();
  EXPECT_EQ(in.str, "x");
  EXPECT_EQ(in.conversion, 114);
  // A template string cannot be joined with a plain string or an f-string piece.
  EXPECT_FALSE(parse_module("t'a' 'b'"));
  EXPECT_FALSE(parse_module("t'a' f'b'"));
}

TEST(Parser, RangesCoverStatementsAsCPythonDoes) {
  const char* src =
      "@dec(1)\n"
      "async def f(a: int = 1, *, k=2):\n"
      "    if a:\n"
      "        pass\n"
      "    elif k:\n"
      "        return g(x=1)\n"
      "    else:\n"
      "        if a: pass\n";
  auto t = parse_module(src);
  ASSERT_TRUE(t);
  const FunctionDef& f = t->module.body[0]->as<FunctionDef>();
  EXPECT_TRUE(f.is_async);
  // class_name gives the CPython node name, which is chosen from is_async.
  EXPECT_EQ(class_name(f), "AsyncFunctionDef");
  EXPECT_EQ(slice(*t, f.start, f.start + 9), "async def");  // not at the decorator
  // The source's size minus 1 is the offset of its final newline, so the function ends just after
  // the last "pass".
  EXPECT_EQ(f.end, std::string_view(src).size() - 1);       // up to the last statement
  EXPECT_EQ(slice(*t, f.decorator_list[0]->start, f.decorator_list[0]->end), "dec(1)");
  const arg& a = *f.args->args[0];
  EXPECT_EQ(slice(*t, a.start, a.end), "a: int");
  EXPECT_EQ(slice(*t, f.args->defaults[0]->start, f.args->defaults[0]->end), "1");
  // One kw_defaults entry, for k, the only keyword-only parameter.
  ASSERT_EQ(f.args->kw_defaults.size(), 1u);
  // The arguments range runs from the first parameter to the last default and leaves out the
  // parentheses.
  EXPECT_EQ(slice(*t, f.args->start, f.args->end), "a: int = 1, *, k=2");

  const If& outer = f.body[0]->as<If>();
  EXPECT_FALSE(outer.is_elif);
  const If& elif = outer.orelse[0]->as<If>();
  EXPECT_TRUE(elif.is_elif);
  // An elif node's range begins at the elif keyword.
  EXPECT_EQ(slice(*t, elif.start, elif.start + 4), "elif");
  // `else:` holding a lone `if` has the same shape but is not an elif.
  const If& nested = elif.orelse[0]->as<If>();
  EXPECT_FALSE(nested.is_elif);
  const Return& ret = elif.body[0]->as<Return>();
  EXPECT_EQ(slice(*t, ret.start, ret.end), "return g(x=1)");
  const keyword& kw = *ret.value->as<Call>().keywords[0];
  EXPECT_EQ(slice(*t, kw.start, kw.end), "x=1");
}

// An empty parameter list gives an empty range, and a trailing comma falls outside the range.
TEST(Parser, ArgumentsRangeCoversTheParameters) {
  struct Case {
    const char* src;
    const char* params;
  } cases[] = {
      {"def f(): pass", ""},          {"def f(a, /, b=1,): pass", "a, /, b=1"},
      {"def f(**kw,): pass", "**kw"}, {"lambda: 0", ""},
      {"lambda *a, b: 0", "*a, b"},
  };
  for (const Case& c : cases) {
    auto t = parse_module(c.src);
    ASSERT_TRUE(t) << c.src;
    const Stmt* s = t->module.body[0];
    // Function sources give a FunctionDef, and lambda sources give an expression statement holding
    // a Lambda.
    const arguments* a = s->kind == StmtKind::FunctionDef
                             ? s->as<FunctionDef>().args
                             : s->as<ExprStmt>().value->as<Lambda>().args;
    EXPECT_EQ(slice(*t, a->start, a->end), c.params) << c.src;
  }
}

// simple is 1 only for a bare Name target, so "(y): int" gives 0. except* sets is_star and the
// name TryStar, and an async comprehension marks its generator async. Delete targets get Del while
// an Attribute's base stays Load, and a for target and its starred element get Store.
TEST(Parser, SetsFlagsAndContexts) {
  auto t = parse_module(
      "x: int\n(y): int = 1\n"
      "try:\n  pass\nexcept* E as e:\n  pass\n"
      "async def g():\n  [a async for a in b]\n"
      "del a, b.c\n"
      "for i, *j in k: pass\n");
  ASSERT_TRUE(t);
  const auto& body = t->module.body;
  EXPECT_EQ(body[0]->as<AnnAssign>().simple, 1);
  EXPECT_EQ(body[1]->as<AnnAssign>().simple, 0);
  EXPECT_TRUE(body[2]->as<Try>().is_star);
  EXPECT_EQ(class_name(*body[2]), "TryStar");
  EXPECT_EQ(body[2]->as<Try>().handlers[0]->name, "e");
  const Expr* comp = body[3]->as<FunctionDef>().body[0]->as<ExprStmt>().value;
  EXPECT_EQ(comp->as<ListComp>().generators[0]->is_async, 1);
  const Delete& d = body[4]->as<Delete>();
  EXPECT_EQ(d.targets[0]->as<Name>().ctx, ExprContext::Del);
  EXPECT_EQ(d.targets[1]->as<Attribute>().ctx, ExprContext::Del);
  EXPECT_EQ(d.targets[1]->as<Attribute>().value->as<Name>().ctx, ExprContext::Load);
  const Tuple& target = body[5]->as<For>().target->as<Tuple>();
  EXPECT_EQ(target.ctx, ExprContext::Store);
  EXPECT_EQ(target.elts[1]->as<Starred>().value->as<Name>().ctx, ExprContext::Store);
}

TEST(Parser, NormalisesIdentifiersAndDottedNames) {
  auto t = parse_module("\xEF\xBD\x98 = 1\nimport a . b\nfrom  .. c . d import e\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->module.body[0]->as<Assign>().targets[0]->as<Name>().id, "x");  // NFKC
  // Spaces around the dots are dropped when dotted names are joined, and level counts the leading
  // dots, so ".." gives 2.
  EXPECT_EQ(t->module.body[1]->as<Import>().names[0]->name, "a.b");
  const ImportFrom& f = t->module.body[2]->as<ImportFrom>();
  EXPECT_EQ(f.module, "c.d");
  EXPECT_EQ(f.level, 2);
}

TEST(Parser, RejectsInvalidUtf8AndReportsWhere) {
  // "x = 1\n" is 6 bytes and "y = '" is 5 more, so the lone lead byte sits at offset 11.
  ParseResult r = parse_module_diag("x = 1\ny = '\xC3'\n");
  EXPECT_FALSE(r.tree);
  EXPECT_EQ(r.error_offset, 11u);
  // An unclosed bracket at the end of input still fails with a non-empty message.
  ParseResult s = parse_module_diag("x = (1,\n");
  EXPECT_FALSE(s.tree);
  EXPECT_FALSE(s.error.empty());
}

}  // namespace
}  // namespace py_canon
