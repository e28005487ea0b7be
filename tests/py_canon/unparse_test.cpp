/*
 * Checks the Python unparser by parsing source with parse_module, printing the first statement
 * through PyUnparser and comparing the text exactly. unparse_first passes the tree's source and an
 * optional ScopeSet to the printer. With a set, the outer function prints as _fn and names in the
 * set print as _v0, _v1 and so on, numbered in the order the printer first meets them. body_line
 * wraps one statement in a function so expressions and simple statements can be compared without
 * the header. The last two tests build very long or deeply nested expressions and check that
 * printing finishes with the right text.
 */
#include "py_canon/unparse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "py_canon/parser.h"

namespace py_canon {
namespace {

// Renders the first statement of `src`; with `names`, renaming over them
// from an empty placeholder map.
std::string unparse_first(const std::string& src, const ScopeSet* names = nullptr) {
  auto tree = parse_module(src);
  EXPECT_TRUE(tree && !tree->module.body.empty()) << "does not parse: " << src;
  // EXPECT_TRUE only records the failure, so this return is still needed: it keeps body[0] from
  // being read on a missing tree or an empty module.
  if (!tree || tree->module.body.empty()) return "<no tree>";
  PyUnparser printer;
  printer.source = tree->source;
  printer.rename_set = names;
  unparse_py_stmt(printer, *tree->module.body[0]);
  // A whole statement must leave the printer at the indent it started with, so every block that
  // was entered has been left again.
  EXPECT_EQ(printer.indent, 0u);
  return printer.output;
}

// Renders one statement as the body of a plain function and returns its line.
std::string body_line(const std::string& stmt, const char* head = "def f():") {
  std::string out = unparse_first(std::string(head) + "\n    " + stmt + "\n");
  std::string prefix = std::string(head) + "\n    ";
  // The head is printed as written when no rename set is given; if anything else comes back, the
  // marker makes the case fail visibly instead of cutting the wrong bytes off the output.
  if (out.compare(0, prefix.size(), prefix) != 0) return "<unexpected: " + out + ">";
  return out.substr(prefix.size());
}

TEST(UnparsePyStmt, WorkedExample) {
  const char* src =
      "@decorator\n"
      "def total(items, *, scale=1.0):\n"
      "    \"\"\"Sum the values.\"\"\"\n"
      "    result = 0\n"
      "    for item in items:\n"
      "        if item.ok:\n"
      "            result += item.value * scale\n"
      "        elif item is None:\n"
      "            continue\n"
      "        else:\n"
      "            raise ValueError(f'bad {item!r}')\n"
      "    return result\n";
  ScopeSet names = {"items", "scale", "result", "item"};
  // Numbering follows first appearance, not the set: items, scale, result and item become _v0 to
  // _v3. The decorator and the docstring vanish, and the f-string field is renamed too.
  EXPECT_EQ(unparse_first(src, &names),
            "def _fn(_v0, *, _v1=1.0):\n"
            "    _v2 = 0\n"
            "    for _v3 in _v0:\n"
            "        if _v3.ok:\n"
            "            _v2 += _v3.value * _v1\n"
            "        elif _v3 is None:\n"
            "            continue\n"
            "        else:\n"
            "            raise ValueError(f'bad {_v3!r}')\n"
            "    return _v2");
}

TEST(UnparsePyStmt, HeadersAndBlocks) {
  ScopeSet six = {"a", "b", "args", "c", "d", "kw"};
  // Parameters are renamed while defaults, annotations and the *, ** markers stay in place: six
  // names give _v0 to _v5.
  EXPECT_EQ(unparse_first("def f(a, b=1, *args, c, d=2, **kw) -> int: pass", &six),
            "def _fn(_v0, _v1=1, *_v2, _v3, _v4=2, **_v5) -> int:\n    pass");
  ScopeSet two = {"a", "b"};
  EXPECT_EQ(unparse_first("def f(a, /, b): pass", &two), "def _fn(_v0, /, _v1):\n    pass");
  // Without a rename set the function keeps its name and no placeholders appear.
  EXPECT_EQ(unparse_first("def f(a, /, b): pass"), "def f(a, /, b):\n    pass");
  // An annotated default prints with no spaces around '=': `k: int = 1` becomes `k: int=1`.
  EXPECT_EQ(unparse_first("def f(*, k: int = 1, **kw): pass"),
            "def f(*, k: int=1, **kw):\n    pass");
  EXPECT_EQ(unparse_first("async def f[T: int, *Ts, **P](a=None): pass"),
            "async def f[T: int, *Ts, **P](a=None):\n    pass");
  // A body that holds only a docstring becomes pass; in the next case the docstring is dropped and
  // the other statements remain.
  EXPECT_EQ(unparse_first("def f():\n    'doc'\n"), "def f():\n    pass");
  EXPECT_EQ(unparse_first("def f():\n    'doc'\n    return 1\n"), "def f():\n    return 1");
  // A nested definition keeps its name and gets no blank line; decorators
  // never appear.
  ScopeSet none;
  // Even an empty set renames the outer function to _fn, while the nested g keeps its name.
  EXPECT_EQ(unparse_first("def f():\n\n    @dec\n    def g(): pass\n", &none),
            "def _fn():\n    def g():\n        pass");
  EXPECT_EQ(unparse_first("class C(Base, metaclass=M):\n    'doc'\n"),
            "class C(Base, metaclass=M):\n    pass");
  // An empty base list loses its parentheses.
  EXPECT_EQ(unparse_first("class C(): pass"), "class C:\n    pass");
  // An if that is the only statement under else stays a nested block and is not turned into elif.
  EXPECT_EQ(unparse_first("if a:\n    pass\nelse:\n    if b:\n        pass\n"),
            "if a:\n    pass\nelse:\n    if b:\n        pass");
  // Case clauses print at the match line's own indent, with their bodies one level deeper.
  EXPECT_EQ(unparse_first("match p:\n    case [1, *rest] if rest:\n        pass\n"
                          "    case Point(x=0) | None:\n        pass\n"),
            "match p:\ncase [1, *rest] if rest:\n    pass\ncase Point(x=0) | None:\n    pass");
  ScopeSet handler = {"e"};
  // The star of except* is kept, and the bound name e is renamed.
  EXPECT_EQ(unparse_first("try:\n    pass\nexcept* E as e:\n    pass\n", &handler),
            "try:\n    pass\nexcept* E as _v0:\n    pass");
  EXPECT_EQ(
      unparse_first("try:\n    pass\nexcept:\n    pass\nelse:\n    pass\nfinally:\n    pass\n"),
      "try:\n    pass\nexcept:\n    pass\nelse:\n    pass\nfinally:\n    pass");
  EXPECT_EQ(unparse_first("while x:\n    break\nelse:\n    pass\n"),
            "while x:\n    break\nelse:\n    pass");
  EXPECT_EQ(unparse_first("async def f():\n    async with a as b, c:\n        async for i in j:\n"
                          "            await f()\n"),
            "async def f():\n    async with a as b, c:\n        async for i in j:\n"
            "            await f()");
}

TEST(UnparsePyStmt, GlobalAndImportNamesAreNeverRenamed) {
  ScopeSet names = {"x", "y", "b", "c"};
  // Names in global and import statements print as written; x and y are renamed only in the
  // assignment, and get _v0 and _v1 because that is where they are first renamed.
  EXPECT_EQ(unparse_first("def f():\n    global x, y\n    from ..pkg import a as b, c\n"
                          "    import os.path as p\n    x = y\n",
                          &names),
            "def _fn():\n    global x, y\n    from ..pkg import a as b, c\n"
            "    import os.path as p\n    _v0 = _v1");
}

TEST(UnparsePyExpr, PrecedenceAndParentheses) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each input is the body of def f(). A tuple that is not an assignment target gains parentheses.
  // Parentheses are dropped where precedence makes them redundant and kept where they change
  // meaning. A not inside and/or is wrapped. Numbers print by value, e.g. 1e400 as inf and 0x1f as
  // 31. Adjacent strings merge into one literal, whose quotes are picked to avoid escapes.
  const Case cases[] = {
      {"x = 1, 2", "x = (1, 2)"},
      {"a, b = c", "a, b = c"},
      {"return a, b", "return (a, b)"},
      {"a, b", "(a, b)"},
      {"(x := 1)", "(x := 1)"},
      {"y = (x := a + 1)", "y = (x := (a + 1))"},
      {"a or b or not c", "a or b or (not c)"},
      {"a and not b", "a and (not b)"},
      {"not a", "not a"},
      {"(a or b) and c", "(a or b) and c"},
      {"a or (b or c)", "a or (b or c)"},
      {"2 ** 3 ** 4", "2 ** 3 ** 4"},
      {"(2 ** 3) ** 4", "(2 ** 3) ** 4"},
      {"a - (b - c)", "a - (b - c)"},
      {"(a - b) - c", "a - b - c"},
      {"-x ** 2", "-x ** 2"},
      {"(-x) ** 2", "(-x) ** 2"},
      {"(a + b) * c", "(a + b) * c"},
      {"a * b + c * d - e", "a * b + c * d - e"},
      {"((a + b) * c - d) // e", "((a + b) * c - d) // e"},
      {"2 ** -x * y", "2 ** (-x) * y"},
      {"(a ** b) ** c ** d", "(a ** b) ** c ** d"},
      {"a | b ^ c & d << e", "a | b ^ c & d << e"},
      {"not (a < b < c)", "not a < b < c"},
      {"(a < b) < c", "(a < b) < c"},
      {"f(x for x in y)", "f((x for x in y))"},
      {"f(*a, k=1, **kw)", "f(*a, k=1, **kw)"},
      {"{k: v for k, v in d}", "{k: v for k, v in d}"},
      {"{*a, b}", "{*a, b}"},
      {"a[1:2, 3]", "a[1:2, 3]"},
      {"a[b,]", "a[b,]"},
      {"a[()]", "a[()]"},
      {"a[::2]", "a[::2]"},
      {"a[:]", "a[:]"},
      {"{**a, \"k\": v}", "{**a, 'k': v}"},
      {"{**(a or b)}", "{**(a or b)}"},
      {"lambda: 0", "lambda: 0"},
      {"lambda x, *, y=1: x", "lambda x, *, y=1: x"},
      {"lambda *a, **k: 0", "lambda *a, **k: 0"},
      {"f(lambda: 0)", "f(lambda: 0)"},
      {"x if (lambda: 0) else y", "x if (lambda: 0) else y"},
      {"(x if y else z) if a else b", "(x if y else z) if a else b"},
      {"x = yield y", "x = (yield y)"},
      {"yield a, b", "yield (a, b)"},
      {"yield", "yield"},
      {"x = yield from f()", "x = (yield from f())"},
      {"(3).real", "3.real"},
      {"3.5.real", "3.5.real"},
      {"x = u'text'", "x = 'text'"},
      {"x = 'it' \"'s\"", "x = \"it's\""},
      {"[x for x in (a if b else c)]", "[x for x in (a if b else c)]"},
      {"b'\\x00' b'x'", "b'\\x00x'"},
      {"1e400 + 1j + 1e16j + 0x1f", "inf + 1j + 10000000000000000j + 31"},
      {"...", "..."},
      {"x: int = 1", "x: int = 1"},
      {"(x): int", "(x): int"},
      {"a.b: int", "a.b: int"},
      {"del a, b[0]", "del a, b[0]"},
      {"assert x, 'm'", "assert x, 'm'"},
      {"raise E from c", "raise E from c"},
      {"x += -1", "x += -1"},
      {"a = b = c", "a = b = c"},
      {"print(*a, sep='')", "print(*a, sep='')"},
      {"type X[T = int] = list[T]", "type X[T = int] = list[T]"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_line(c.in), c.out) << c.in;
  // await and async comprehensions need an async function, so these two cases use a different
  // head.
  EXPECT_EQ(body_line("await f()", "async def f():"), "await f()");
  EXPECT_EQ(body_line("[x async for x in y if x if not x]", "async def f():"),
            "[x async for x in y if x if not x]");
}

// A tuple pattern prints in list brackets, and an or-pattern under `as` loses its parentheses.
TEST(UnparsePyExpr, Patterns) {
  struct Case {
    const char* pattern;
    const char* out;
  };
  const Case cases[] = {
      {"[1, *rest]", "[1, *rest]"},
      {"(a, *_)", "[a, *_]"},
      {"{'k': v, **rest}", "{'k': v, **rest}"},
      {"{**rest}", "{**rest}"},
      {"Point(1, y=2)", "Point(1, y=2)"},
      {"(1 | 2) as x", "1 | 2 as x"},
      {"(a as b) | c", "a as b | c"},
      {"None | True | False", "None | True | False"},
      {"-1 | 1 + 2j", "-1 | 1 + 2j"},
      {"_", "_"},
  };
  for (const Case& c : cases) {
    // Each pattern becomes the only case of a match statement.
    std::string src = std::string("match p:\n    case ") + c.pattern + ":\n        pass\n";
    EXPECT_EQ(unparse_first(src), std::string("match p:\ncase ") + c.out + ":\n    pass")
        << c.pattern;
  }
}

// Adjacent literals join into one f-string. Quotes switch to avoid those used inside a field. A
// debug '=' becomes literal text plus !r unless a conversion or spec is given. A raw f-string is
// re-escaped, and F is written as f.
TEST(UnparsePyFString, BodiesAndQuotes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"f''", "f''"},
      {"f'{x}'", "f'{x}'"},
      {"'a' f'{x}'", "f'a{x}'"},
      {"f'{\"a\"}'", "f\"{'a'}\""},
      {"f\"\"\"{'a'}\"b\"\"\"", "f\"\"\"{'a'}\"b\"\"\""},
      {"f\"\"\"{'a'}\\\"\"\"\"", "f'''{'a'}\"'''"},
      {"f\"\"\"'''{x}\\\"\"\"\"", "f\"\"\"'''{x}\\\"\"\"\""},
      {"f'''\"\"\"{x}''' f\"'''\"", "f'''\"\"\"{x}''''''"},
      {"f'{x=}'", "f'x={x!r}'"},
      {"f'{x = }'", "f'x = {x!r}'"},
      {"f'{x=:>5}'", "f'x={x:>5}'"},
      {"f'{x=!s}'", "f'x={x!s}'"},
      {"f'{x!r:>{width}}'", "f'{x!r:>{width}}'"},
      {"f'{{}}'", "f'{{}}'"},
      {"f'\\t{x}\\u00a0\\u2028'", "f'\\t{x}\\xa0\\u2028'"},
      {"f'{x:\\t}'", "f'{x:\t}'"},
      {"f'{x:\\'}'", "f\"{x:\\'}\""},
      {"f'{ {1: 2}[1]}'", "f'{ {1: 2}[1]}'"},
      {"f'{(lambda: 0)}'", "f'{(lambda: 0)}'"},
      {"f'{(x := 1)}'", "f'{(x := 1)}'"},
      {"f'{a, b}'", "f'{(a, b)}'"},
      {"f'{a if b else c}'", "f'{(a if b else c)}'"},
      {"f'{a or b}'", "f'{a or b}'"},
      {"rf'\\d{x}'", "f'\\\\d{x}'"},
      {"F'{x}'", "f'{x}'"},
      {"t'{x}'", "t'{x}'"},
      {"t'a{x!r:>3}'", "t'a{x!r:>3}'"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_line(c.in), c.out) << c.in;
}

TEST(UnparsePyFString, PlaceholdersInsideInterpolationsAndDebugText) {
  // w is met first, as the parameter, so it becomes _v0 and x becomes _v1. The debug text x= keeps
  // the name as written, and the nested spec field is renamed.
  ScopeSet names = {"x", "w"};
  EXPECT_EQ(unparse_first("def f(w): return f'{x=:>{w}}'", &names),
            "def _fn(_v0):\n    return f'x={_v1:>{_v0}}'");
}

TEST(UnparsePyStmt, LongOperatorChainsDoNotExhaustTheStack) {
  // The longest chain CPython accepts: its tree is 9997 levels deep.
  std::string chain = "a";
  // 9994 pieces after the first a make 9995 operands, alternating - and + and starting with -. A
  // left-associative chain needs no parentheses, so the output equals the input.
  for (int i = 0; i < 9994; ++i) chain += i % 2 ? " + a" : " - a";
  auto tree = parse_module("x = " + chain + " * (b + c)");
  ASSERT_TRUE(tree);
  PyUnparser printer;
  unparse_py_stmt(printer, *tree->module.body[0]);
  // (b + c) keeps its parentheses because it is the right operand of *, which binds tighter than
  // +.
  EXPECT_EQ(printer.output, "x = " + chain + " * (b + c)");
}

TEST(UnparsePyStmt, DeepNestingDoesNotCrash) {
  // Each depth nests that many parentheses around 1 and that many list brackets.
  for (int depth : {50, 200, 1000}) {
    std::string src = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + " + " +
                      std::string(depth, '[') + std::string(depth, ']');
    auto tree = parse_module(src);
    // A depth the parser refuses is skipped, so only trees that exist are printed.
    if (!tree) continue;
    PyUnparser printer;
    unparse_py_stmt(printer, *tree->module.body[0]);
    // The redundant parentheses around 1 disappear, while the nested empty lists keep every
    // bracket.
    EXPECT_EQ(printer.output, "x = 1 + " + std::string(depth, '[') + std::string(depth, ']'));
  }
}

}  // namespace
}  // namespace py_canon
