// Helper texts and templates of real Python dumps: source through the front end, the pattern
// pass's reading of the dump, and the renderer, row by row.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "core/kind.h"
#include "passes/pattern/accept.h"
#include "passes/pattern/anti_unify.h"
#include "passes/pattern/dialect.h"
#include "passes/pattern/py_fields.h"
#include "py_canon/extract.h"

namespace quorvel::passes::pattern {
namespace {

// The name-normalised dump of the one function in `source`, as the pattern pass reads it.
std::string pass_text(const std::string& source) {
  const core::RequestedKinds kinds{std::vector<std::string>{"functions"}};
  std::vector<core::Def> defs =
      py_canon::extract_py_defs(source, core::make_shared_str("t.py"), kinds);
  if (defs.size() != 1 || !defs[0].analysis) return "";
  return python_positional_dump(defs[0].analysis->xname_canonical);
}

std::string helper_text(const TemplateNode& v) {
  return render_template_text(python_dialect(), v);
}

TemplateNode whole_fn(const std::string& source) {
  const std::string text = pass_text(source);
  CanonReader r(text);
  return r.read_node();
}

// The function's body statements, as a sub-block template shows them.
std::string body_text(const std::string& source) {
  std::vector<TemplateNode> body = python_dialect().function_body(pass_text(source));
  return helper_text(TemplateNode::node(std::string(STMTS_WRAPPER), {TemplateNode::list(body)}));
}

TEST(PatternPythonRows, HelperTextsReadAsTheCode) {
  struct Case {
    const char* source;  // the body of `def f(p, q):`, indented by the test
    const char* text;
  } cases[] = {
      {"try:\n    p()\nexcept:\n    q()", "try: _v0(); except: _v1()"},
      {"try:\n    p()\nexcept ValueError:\n    q()", "try: _v0(); except ValueError: _v1()"},
      {"try:\n    p()\nexcept (A, B) as e:\n    q(e)\nelse:\n    q()\nfinally:\n    p()",
       "try: _v0(); except (A, B) as _v2: _v1(_v2); else: _v1(); finally: _v0()"},
      {"return g(p, **q)", "return g(_v0, **_v1)"},
      {"return g(*p, k=q)", "return g(*_v0, k=_v1)"},
      // The dump keeps imported names and renames their uses: the text shows what it holds.
      {"from . import tools\nreturn tools", "from . import tools; return _v2"},
      {"from ..m import a as b\nreturn b", "from ..m import a as b; return _v2"},
      {"x: int\nreturn p", "_v2: int; return _v0"},
      {"x: int = p\nreturn x", "_v2: int = _v0; return _v2"},
      {"return p[:2], p[::2], p[1:], q[1:2:3]", "return (_v0[:2], _v0[::2], _v0[1:], _v1[1:2:3])"},
      {"return b'xy' + p", "return b'xy' + _v0"},
      {"return (p,)", "return (_v0,)"},
      {"return ()", "return ()"},
      {"return f'{p:>4}{q!r}-{p=}'", "return f'{_v0:>4}{_v1!r}-p={_v0!r}'"},
      {"return f\"it's {p}\"", "return f'it\\'s {_v0}'"},
      {"match p:\n    case {'k': v, **rest}:\n        return v",
       "match _v0: case {'k': v, **rest}: return v"},
      {"match p:\n    case C(1, k=v) | [*_, None] as w:\n        return w",
       "match _v0: case (C(1, k=v) | [*_, None]) as w: return w"},
      {"raise ValueError(p) from q", "raise ValueError(_v0) from _v1"},
      {"x = y = (p + q) * 2\nreturn x, y", "_v2 = _v3 = (_v0 + _v1) * 2; return (_v2, _v3)"},
      {"return -p ** 2, (-p) ** 2, not (p and q) or p",
       "return (-_v0 ** 2, (-_v0) ** 2, not (_v0 and _v1) or _v0)"},
      {"return lambda: p, lambda a, *, b=1: a", "return (lambda: _v0, lambda _v2, *, _v3=1: _v2)"},
      {"for a in p:\n    q(a)\nelse:\n    return 1", "for _v2 in _v0: _v1(_v2) else: return 1"},
      {"global G\nreturn p", "global G; return _v0"},
      {"with open(p) as fh, q:\n    return fh.read()",
       "with open(_v0) as _v2, _v1: return _v2.read()"},
      {"return {**p, 'k': q}, {p, q}, [x async for x in p if x]",
       "return ({**_v0, 'k': _v1}, {_v0, _v1}, [_v2 async for _v2 in _v0 if _v2])"},
      {"return await p", "return await _v0"},
  };
  for (const Case& c : cases) {
    std::string source = "async def f(p, q):\n";
    std::string_view rest = c.source;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      source += "    " + std::string(rest.substr(0, nl)) + "\n";
      rest = nl == rest.npos ? "" : rest.substr(nl + 1);
    }
    EXPECT_EQ(body_text(source), c.text) << c.source;
  }
}

TEST(PatternPythonRows, ParametersOfADefShowTheirStarsAndDefaults) {
  struct Case {
    const char* def;
    const char* text;
  } cases[] = {
      {"def f(**kw): return g(kw)", "def _fn(**_v0): return g(_v0)"},
      {"def f(*a, **kw): return g(a, kw)", "def _fn(*_v0, **_v1): return g(_v0, _v1)"},
      {"def f(a, b=1, /, c=2, *, d, e=3, **kw): return g(a)",
       "def _fn(_v0, _v1=1, /, _v2=2, *, _v3, _v4=3, **_v5): return g(_v0)"},
      {"def f(a: int, *b: str) -> bool: return g(a)",
       "def _fn(_v0: int, *_v1: str) -> bool: return g(_v0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(helper_text(whole_fn(c.def)), c.text) << c.def;
}

TEST(PatternPythonRows, LaidOutSourceNestsBlocksByIndentation) {
  std::string out;
  render_py_source(whole_fn("def f(p):\n"
                            "    for a in p:\n"
                            "        try:\n"
                            "            g(a)\n"
                            "        except E:\n"
                            "            pass\n"
                            "    else:\n"
                            "        return 1\n"),
                   out);
  EXPECT_EQ(out,
            "def _fn(_v0):\n"
            "    for _v1 in _v0:\n"
            "        try:\n"
            "            g(_v1)\n"
            "        except E:\n"
            "            pass\n"
            "    else:\n"
            "        return 1");
}

TEST(PatternPythonRows, AnAbsentFieldIsNoParameter) {
  // Bare handlers whose bodies differ: the difference is a statement, a block hole, so no
  // helper; it once read as a parameter in the handler's absent exception type.
  const TemplateNode a =
      whole_fn("def f(p):\n    try:\n        p.a()\n    except:\n        return 1\n");
  const TemplateNode b =
      whole_fn("def f(p):\n    try:\n        p.a()\n    except:\n        raise\n");
  TemplateStats stats;
  template_stats(python_dialect(), anti_unify(a, b), ChildRole::Expr, stats);
  EXPECT_EQ(stats.params, 0u);
  EXPECT_EQ(stats.block_holes, 1u);

  // A call with keywords and one without differ in the keyword list: a hole, not a template
  // that claims both are f(p).
  const TemplateNode with_kw = whole_fn("def f(p):\n    return g(p, k=1)\n");
  const TemplateNode without = whole_fn("def f(p):\n    return g(p)\n");
  EXPECT_EQ(helper_text(anti_unify(with_kw, without)), "def _fn(_v0): return g(_v0, ?)");

  // Fields absent from both trees are equal, and not counted as code.
  TemplateStats same;
  template_stats(python_dialect(), anti_unify(without, without), ChildRole::Expr, same);
  EXPECT_EQ(same.params, 0u);
  EXPECT_EQ(same.names, std::set<std::string>{"g"});
}

TEST(PatternPythonRows, PositionalDumpPutsEveryFieldInItsPlace) {
  struct Case {
    std::string_view dump, positional;
  } cases[] = {
      {"ExceptHandler(body=[Pass()])", "ExceptHandler(None, None, [Pass()])"},
      {"ExceptHandler(Name('E', Load()), body=[Pass()])",
       "ExceptHandler(Name('E', Load()), None, [Pass()])"},
      {"keyword(value=Name('kw', Load()))", "keyword(None, Name('kw', Load()))"},
      {"Call(Name('f', Load()))", "Call(Name('f', Load()), [], [])"},
      {"Slice(upper=Constant(2))", "Slice(None, Constant(2), None)"},
      {"Constant(b'x y')", "Constant(b'x y')"},
      {"arg('a', type_comment='t')", "arg('a', None, 't')"},  // a field it never writes, kept
      {"Foo(a=1, 2)", "Foo(1, 2)"},  // a class it does not know: keys dropped, order kept
      {"Pass() trailing", "Pass() trailing"},
  };
  for (const Case& c : cases) EXPECT_EQ(python_positional_dump(c.dump), c.positional);
  // Nesting past the readers' depth limit is copied as it stands, without deep recursion.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(python_positional_dump(deep).size(), deep.size());
}

TEST(PatternPythonRows, PositionalDumpCopiesPlainStretchesAsTheWalkWritesThem) {
  // Dumps as the front end writes them, keyed nodes inside plain ones and the reverse, and text
  // that leaves the copying to the walk: odd spaces, stray closers, open quotes, keys in lists.
  const std::string_view cases[] = {
      "FunctionDef('_fn', arguments(), [Return(Name('_v0', Load()))])",
      "FunctionDef('_fn', arguments([], [arg('_v0')], defaults=[Constant(1)]), "
      "[Try([Pass()], [ExceptHandler(body=[Expr(Call(Name('f', Load())))])])])",
      "Call(Name('f', Load()), [Slice(upper=Subscript(Name('x', Load()), Slice(step=Constant(2)), "
      "Load()))], [keyword(value=Name('kw', Load()))])",
      "Module([Assign([Name('x', Store())], Constant(b'x y')), Expr(Constant(-1.5e-3))])",
      "Constant('it\\'s, ]')",
      "List([k=1, Name('x', Load())], Load())",
      "Call(Name('f', Load()) , [])",
      "Call(Name('f', Load()),[])",
      "Call(Name('f', Load()), [], )",
      "Call(Name('f', Load())]",
      "Call(Name('f",
      " Pass()",
      "Pass() trailing",
      "Foo(a=1, 2)",
      "x",
      "",
  };
  for (std::string_view c : cases) {
    EXPECT_EQ(python_positional_dump(c), python_positional_dump_by_values(c)) << c;
  }
  const std::string_view tokens[] = {
      "Call(", "Name(", "Load()", "Slice(", "arguments(", "[",  "]",  ")", "(",  ", ",   ",",
      " ",     "body=", "k=",     "'a'",    "'",          "\"", "\\", "x", "12", "b'q'", "="};
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int count = int(rng() % 30);
    for (int k = 0; k < count; ++k) text += tokens[rng() % std::size(tokens)];
    EXPECT_EQ(python_positional_dump(text), python_positional_dump_by_values(text)) << text;
  }
}

// The body shapes the dump's walk finds on its way (always where the dump is regular) are
// those body_item_shapes reads from the finished dump, places included; the constructor names
// it gives, only where the dump is regular, are those of the dump and of the text. Whether it
// found the shapes; `kinds_given` tells whether it gave names.
bool expect_walk_shapes(std::string_view text, bool* kinds_given = nullptr) {
  bool regular = false;
  std::optional<PackedShapes> found;
  std::vector<uint8_t> kinds{99};
  const std::string dump = python_positional_dump(text, regular, found, &kinds);
  EXPECT_EQ(dump, python_positional_dump(text)) << text;
  if (kinds_given != nullptr) *kinds_given = !kinds.empty();
  if (!kinds.empty()) {
    EXPECT_TRUE(regular) << text;
    std::vector<std::string_view> names;
    for (uint8_t k : kinds) names.push_back(python_kind_names()[k]);
    EXPECT_EQ(names, node_kind_names(dump)) << text;
    EXPECT_EQ(names, node_kind_names(text)) << text;
  }
  if (regular) {
    EXPECT_TRUE(found.has_value()) << text;
  }
  if (!found) return false;
  const auto read = python_dialect().body_item_shapes(dump);
  EXPECT_TRUE(read.has_value()) << text;
  if (!read) return true;
  EXPECT_EQ(found->size(), read->size()) << text;
  for (size_t i = 0; i < std::min(found->size(), read->size()); ++i) {
    EXPECT_EQ(found->items[i].begin, (*read)[i].begin) << text;
    EXPECT_EQ(found->items[i].end, (*read)[i].end) << text;
    EXPECT_EQ(found->shape(i), (*read)[i].shape) << text;
  }
  return true;
}

TEST(PatternPythonRows, PositionalDumpFindsTheBodyShapesOnItsWay) {
  // Absent fields inside statements (their shapes come from the dump, not the input), context
  // markers kept in lists and dropped in nodes, "Async" names, bodies that are empty, absent
  // or no list, other classes, and keyed items that leave the dump irregular.
  const std::string_view cases[] = {
      "FunctionDef('_fn', arguments([], [arg('_v0')]), [Return(Name('_v0', Load())), Pass(), "
      "Return()])",
      "AsyncFunctionDef('_fn', arguments(), [AsyncWith([withitem(Name('a', Load()))], [Pass()]), "
      "Expr(Await(Call(Name('f', Load()))))], [])",
      "FunctionDef('_fn', arguments(), [Try([Pass()], [ExceptHandler(None, None, [Raise()])]), "
      "If(Compare(Name('x', Load()), [Eq()], [Constant(1)]), [Pass()])])",
      "FunctionDef('_fn', arguments(), [Assign([Name('x', Store())], Constant(b'x y')), "
      "Delete([Name('x', Del())]), Expr(Constant('it\\'s, ]'))])",
      "FunctionDef('_fn', arguments(), [Load(), Store(x), Foo(Load()), [Load(), Store()], "
      "Async(), Asyn(Load()), Call(Load())])",
      "FunctionDef('_fn', arguments(), [x, -1, 1.5e-3, b'q', [], [[]]])",
      "FunctionDef('_fn', arguments(), [])",
      "FunctionDef('_fn', arguments())",
      "FunctionDef('_fn', arguments(), Pass())",
      "FunctionDef('_fn')",
      "FunctionDef()",
      "ClassDef('C', [], [], [Pass()])",
      "Pass()",
      "FunctionDef('_fn', arguments(), [Expr(Call(Name('f', Load()), "
      "keywords=[keyword('a', Constant(1))]))])",
      "FunctionDef('_fn', arguments(), [Pass()]) trailing",
  };
  size_t regular = 0;
  for (std::string_view c : cases) regular += expect_walk_shapes(c);
  EXPECT_GE(regular, 12u);
  // Names given for a regular dump of known classes, operators included; none where a class
  // is unknown or a key comes up.
  bool kinds_given = false;
  expect_walk_shapes(cases[2], &kinds_given);
  EXPECT_TRUE(kinds_given);
  expect_walk_shapes(cases[4], &kinds_given);
  EXPECT_FALSE(kinds_given);
  expect_walk_shapes(cases[13], &kinds_given);
  EXPECT_FALSE(kinds_given);
  const std::string_view tokens[] = {
      "Call(", "Name(", "Load()", "Slice(", "Return(", "Async", "[", "]",  ")",    "(",   ", ",
      ",",     " ",     "body=",  "'a'",    "'",       "\\",    "x", "12", "b'q'", "If(", "="};
  std::mt19937 rng(7);
  regular = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string body;
    const int count = int(rng() % 24);
    for (int k = 0; k < count; ++k) body += tokens[rng() % std::size(tokens)];
    regular += expect_walk_shapes("FunctionDef('_fn', arguments(), [" + body + "])");
    expect_walk_shapes(body);
    // Keys and odd tokens before the body leave its shapes to be found after them.
    std::string args;
    const int args_count = int(rng() % 8);
    for (int k = 0; k < args_count; ++k) args += tokens[rng() % std::size(tokens)];
    expect_walk_shapes("FunctionDef('_fn', arguments(" + args + "), [" + body + "])");
    expect_walk_shapes("FunctionDef('_fn', arguments(" + args + "), [Pass(), If(x, [Pass()])])");
  }
  EXPECT_GT(regular, 100u);
  // Keys within the body: each keyed value's shape is read from what the walk wrote for it.
  const std::string_view keyed_bodies[] = {
      "FunctionDef('_fn', arguments(), [Try([Pass()], [ExceptHandler(body=[Pass()])]), "
      "Expr(Subscript(Name('x', Load()), Slice(upper=Constant(2)), Load()))])",
      "FunctionDef('_fn', arguments(), [Expr(Call(Name('f', Load()), [], "
      "[keyword(value=Name('kw', Load()))])), Return()])",
      "FunctionDef('_fn', arguments(), [Expr(Name('x', Load(k=1))), Assign(targets=[], "
      "value=Constant(1)), Pass()])",
  };
  for (std::string_view c : keyed_bodies) EXPECT_TRUE(expect_walk_shapes(c)) << c;
  // A key outside the body leaves the dump irregular, and the body's shapes found.
  bool keyed_regular = true;
  std::optional<PackedShapes> keyed_shapes;
  python_positional_dump(
      "FunctionDef('_fn', arguments([], [arg('a')], defaults=[Constant(1)]), [Return()])",
      keyed_regular, keyed_shapes);
  EXPECT_FALSE(keyed_regular);
  ASSERT_TRUE(keyed_shapes.has_value());
  ASSERT_EQ(keyed_shapes->size(), 1u);
  EXPECT_EQ(keyed_shapes->shape(0), "Return(?)");
}

}  // namespace
}  // namespace quorvel::passes::pattern
