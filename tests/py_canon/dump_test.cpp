/*
 * Tests the canonical dump of parsed Python statements and expressions. Each case parses source
 * with parse_module, builds a CanonContext and compares the string from dump_py_stmt or
 * dump_py_expr with an expected ast-style rendering. In plain mode names are kept. Given a
 * ScopeSet, the first definition's name becomes _fn and set members become _v0, _v1 in order of
 * first appearance. An own_name in the context turns that name into _t0 and wraps its attribute
 * and keyword names in '#...#'. The context's node_count records how many nodes a dump visited,
 * and the last two tests check that very deep trees still dump.
 */
#include "py_canon/dump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "py_canon/parser.h"
#include "py_canon/scope.h"

namespace py_canon {
namespace {

// Marks the current test failed, without stopping it, when the source does not parse or gives an
// empty module, and still returns the tree so callers can guard it.
std::unique_ptr<Tree> parse(const std::string& src) {
  auto tree = parse_module(src);
  EXPECT_TRUE(tree && !tree->module.body.empty()) << "does not parse: " << src;
  return tree;
}

// Dumps the first statement of `src`; with `names`, in rename mode over them.
std::string dump_first(const std::string& src, const ScopeSet* names = nullptr,
                       std::uint64_t* count = nullptr) {
  auto tree = parse(src);
  // After a non-fatal parse failure this guard keeps body[0] from being read out of range; the
  // placeholder string then fails the comparison as well.
  if (!tree || tree->module.body.empty()) return "<no tree>";
  // A null names pointer gives plain mode; any non-null set, even an empty one, gives rename mode.
  CanonContext ctx = make_canon_context(tree->source, names);
  std::string out = dump_py_stmt(ctx, *tree->module.body[0]);
  // node_count is read only after the dump, since the dump is what advances it.
  if (count) *count = ctx.node_count;
  return out;
}

// Dumps the expression of an expression statement.
std::string dump_expression(const std::string& src, CanonContext ctx = {}) {
  // ctx is taken by value, so each call keeps the caller's own_name but starts from its own copy;
  // the source is pointed at this tree's text before dumping.
  auto tree = parse(src);
  if (!tree || tree->module.body.empty()) return "<no tree>";
  const Stmt* s = tree->module.body[0];
  // Any other statement kind returns a marker that no expected dump can match.
  if (s->kind != StmtKind::Expr) return "<not an expression>";
  ctx.source = tree->source;
  return dump_py_expr(ctx, *s->as<ExprStmt>().value);
}

TEST(DumpPyStmt, PlainStatements) {
  struct Case {
    const char* src;
    const char* out;
  };
  // The first statement of each source is dumped whole. A string-only first body statement counts
  // as a docstring: it becomes Pass, or is dropped when more statements follow, also in nested
  // defs. An f-string or bytes literal is no docstring and stays an Expr. The top-level
  // statement's own decorators are dropped, while a nested method keeps its decorator_list.
  const Case cases[] = {
      // Held-back empty posonlyargs printed before args; the missing vararg
      // switches the rest of arguments to keyword form; trailing empty lists
      // disappear.
      {"def f(a, b=1): return a + b",
       "FunctionDef('f', arguments([], [arg('a'), arg('b')], defaults=[Constant(1)]), "
       "[Return(BinOp(Name('a', Load()), Add(), Name('b', Load())))])"},
      {"def f():\n    '''doc'''\n", "FunctionDef('f', arguments(), [Pass()])"},
      {"def f():\n    'doc'\n    def g():\n        'inner'\n        return 1\n",
       "FunctionDef('f', arguments(), [FunctionDef('g', arguments(), [Return(Constant(1))])])"},
      {"def f():\n    f'doc'\n",
       "FunctionDef('f', arguments(), [Expr(JoinedStr([Constant('doc')]))])"},
      {"def f():\n    b'doc'\n", "FunctionDef('f', arguments(), [Expr(Constant(b'doc'))])"},
      {"@dec\n@other(1)\ndef f(): pass", "FunctionDef('f', arguments(), [Pass()])"},
      {"@dec\nclass C:\n    @staticmethod\n    def m(): pass\n",
       "ClassDef('C', [], [], [FunctionDef('m', arguments(), [Pass()], "
       "[Name('staticmethod', Load())])])"},
      {"def f() -> int: pass", "FunctionDef('f', arguments(), [Pass()], [], Name('int', Load()))"},
      {"def f[T](): pass", "FunctionDef('f', arguments(), [Pass()], type_params=[TypeVar('T')])"},
      {"def f(*, a, b=2): pass",
       "FunctionDef('f', arguments(kwonlyargs=[arg('a'), arg('b')], "
       "kw_defaults=[None, Constant(2)]), [Pass()])"},
      {"async def f(a, /, *r, **k): pass",
       "AsyncFunctionDef('f', arguments([arg('a')], [], arg('r'), [], [], arg('k')), [Pass()])"},
      {"class A: pass", "ClassDef('A', [], [], [Pass()])"},
      {"class A(): pass", "ClassDef('A', [], [], [Pass()])"},
      {"class A(B, metaclass=M): 'doc'",
       "ClassDef('A', [Name('B', Load())], [keyword('metaclass', Name('M', Load()))], "
       "[Pass()])"},
      {"x: int", "AnnAssign(Name('x', Store()), Name('int', Load()), simple=1)"},
      {"(x): int = 1", "AnnAssign(Name('x', Store()), Name('int', Load()), Constant(1), 0)"},
      {"from . import x", "ImportFrom(names=[alias('x')], level=1)"},
      {"from a import b", "ImportFrom('a', [alias('b')], 0)"},
      {"import a.b as c, d", "Import([alias('a.b', 'c'), alias('d')])"},
      {"try:\n    pass\nexcept:\n    pass\n", "Try([Pass()], [ExceptHandler(body=[Pass()])])"},
      {"try:\n    pass\nexcept* E as e:\n    pass\nfinally:\n    pass\n",
       "TryStar([Pass()], [ExceptHandler(Name('E', Load()), 'e', [Pass()])], [], [Pass()])"},
      {"if a:\n    pass\nelif b:\n    pass\nelse:\n    x\n",
       "If(Name('a', Load()), [Pass()], [If(Name('b', Load()), [Pass()], "
       "[Expr(Name('x', Load()))])])"},
      {"for i in r:\n    break\nelse:\n    continue\n",
       "For(Name('i', Store()), Name('r', Load()), [Break()], [Continue()])"},
      {"with a as b, c:\n    pass\n",
       "With([withitem(Name('a', Load()), Name('b', Store())), withitem(Name('c', Load()))], "
       "[Pass()])"},
      {"match x:\n    case _:\n        pass\n",
       "Match(Name('x', Load()), [match_case(MatchAs(), body=[Pass()])])"},
      {"match x:\n    case {1: a, **rest} if a:\n        pass\n    case P(1, k=[*s]) | None:\n"
       "        pass\n",
       "Match(Name('x', Load()), [match_case(MatchMapping([Constant(1)], [MatchAs(name='a')], "
       "'rest'), Name('a', Load()), [Pass()]), match_case(MatchOr([MatchClass(Name('P', "
       "Load()), [MatchValue(Constant(1))], ['k'], [MatchSequence([MatchStar('s')])]), "
       "MatchSingleton(None)]), body=[Pass()])])"},
      {"raise E from c", "Raise(Name('E', Load()), Name('c', Load()))"},
      {"raise", "Raise()"},
      {"global a, b", "Global(['a', 'b'])"},
      {"del a[1], b",
       "Delete([Subscript(Name('a', Load()), Constant(1), Del()), "
       "Name('b', Del())])"},
      {"type X[T: int = str, *Ts, **P] = list[T]",
       "TypeAlias(Name('X', Store()), [TypeVar('T', Name('int', Load()), Name('str', Load())), "
       "TypeVarTuple('Ts'), ParamSpec('P')], Subscript(Name('list', Load()), Name('T', Load()), "
       "Load()))"},
      {"x += 1", "AugAssign(Name('x', Store()), Add(), Constant(1))"},
      {"assert x", "Assert(Name('x', Load()))"},
  };
  // The source is streamed into the failure message so a failing case names its input.
  for (const Case& c : cases) EXPECT_EQ(dump_first(c.src), c.out) << c.src;
}

TEST(DumpPyStmt, ReturnInsideFunction) {
  // A bare return inside a function dumps as Return() with no value field.
  EXPECT_EQ(dump_first("def f():\n    return\n"), "FunctionDef('f', arguments(), [Return()])");
}

TEST(DumpPyExpr, Expressions) {
  struct Case {
    const char* src;
    const char* out;
  };
  // Adjacent plain string literals merge into one Constant, and with any f-string they form one
  // JoinedStr in which empty pieces vanish. Numbers are printed by value: 0x10 as 16, 1_000 as
  // 1000, 1e400 overflows to inf and a 30-digit int is kept exactly. The debug form x= moves its
  // text into the Constant before the FormattedValue.
  const Case cases[] = {
      {"{}", "Dict()"},
      {"{**a}", "Dict([None], [Name('a', Load())])"},
      {"()", "Tuple([], Load())"},
      {"f()", "Call(Name('f', Load()))"},
      {"f(**kw)", "Call(Name('f', Load()), [], [keyword(value=Name('kw', Load()))])"},
      {"a[:2]", "Subscript(Name('a', Load()), Slice(upper=Constant(2)), Load())"},
      {"lambda: 0", "Lambda(arguments(), Constant(0))"},
      {"a < b < c",
       "Compare(Name('a', Load()), [Lt(), Lt()], [Name('b', Load()), Name('c', Load())])"},
      {"f'a{x=}b'",
       "JoinedStr([Constant('ax='), FormattedValue(Name('x', Load()), 114), Constant('b')])"},
      {"f'{x!r:>4}'",
       "JoinedStr([FormattedValue(Name('x', Load()), 114, JoinedStr([Constant('>4')]))])"},
      {"f'{x = :>{w}}'",
       "JoinedStr([Constant('x = '), FormattedValue(Name('x', Load()), -1, "
       "JoinedStr([Constant('>'), FormattedValue(Name('w', Load()), -1)]))])"},
      {"'a' f'{x!s}' 'b' f''",
       "JoinedStr([Constant('a'), FormattedValue(Name('x', Load()), 115), Constant('b')])"},
      {"f''", "JoinedStr()"},
      {"u'x' 'y'", "Constant('xy')"},
      {"b'a' b'\\x00'", "Constant(b'a\\x00')"},
      {"...", "Constant(Ellipsis)"},
      {"(None, True, 1.5, 3j, 0x10, 1_000, 1e16j)",
       "Tuple([Constant(None), Constant(True), Constant(1.5), Constant(3j), Constant(16), "
       "Constant(1000), Constant(10000000000000000j)], Load())"},
      {"123456789012345678901234567890", "Constant(123456789012345678901234567890)"},
      {"1e400", "Constant(inf)"},
      {"not -x", "UnaryOp(Not(), UnaryOp(USub(), Name('x', Load())))"},
      {"a and b or c",
       "BoolOp(Or(), [BoolOp(And(), [Name('a', Load()), Name('b', Load())]), Name('c', Load())])"},
      {"[*a, (b := 1)]",
       "List([Starred(Name('a', Load()), Load()), NamedExpr(Name('b', Store()), Constant(1))], "
       "Load())"},
      {"{k: v for k, v in x if k}",
       "DictComp(Name('k', Load()), Name('v', Load()), [comprehension(Tuple([Name('k', "
       "Store()), Name('v', Store())], Store()), Name('x', Load()), [Name('k', Load())], 0)])"},
      {"x if y else z", "IfExp(Name('y', Load()), Name('x', Load()), Name('z', Load()))"},
      {"a[1:2, ::3]",
       "Subscript(Name('a', Load()), Tuple([Slice(Constant(1), Constant(2)), "
       "Slice(step=Constant(3))], Load()), Load())"},
  };
  // Each case dumps the expression with a default context, so no names are renamed.
  for (const Case& c : cases) EXPECT_EQ(dump_expression(c.src), c.out) << c.src;
}

TEST(DumpPyStmt, RenameModeNumbersInOrderOfAppearance) {
  ScopeSet names = {"a", "b"};
  std::uint64_t count = 0;
  EXPECT_EQ(dump_first("def f(a, b=1): return a + b", &names, &count),
            "FunctionDef('_fn', arguments([], [arg('_v0'), arg('_v1')], defaults=[Constant(1)]), "
            "[Return(BinOp(Name('_v0', Load()), Add(), Name('_v1', Load())))])");
  // Twelve nodes: FunctionDef, arguments, two arg, Constant, Return, BinOp, Add, and two Name with
  // a Load each.
  EXPECT_EQ(count, 12u);

  // Only the first definition becomes "_fn"; a nested one keeps its name,
  // while Name uses of it are renamed when it is in the set. Attributes and
  // keyword names keep the parameter's name.
  ScopeSet inner = {"g", "x"};
  // x is numbered first at the parameter, so the use of g becomes _v1 even though g is defined
  // earlier in the body.
  EXPECT_EQ(dump_first("def f(x):\n    def g(): pass\n    return g(x=x.x)\n", &inner),
            "FunctionDef('_fn', arguments([], [arg('_v0')]), [FunctionDef('g', arguments(), "
            "[Pass()]), Return(Call(Name('_v1', Load()), [], [keyword('x', Attribute(Name('_v0', "
            "Load()), 'x', Load()))]))])");

  // An empty set is still rename mode for the definition's name only.
  ScopeSet empty;
  // With no members, a keeps its name while f still becomes _fn.
  EXPECT_EQ(dump_first("def f(a): pass", &empty),
            "FunctionDef('_fn', arguments([], "
            "[arg('a')]), [Pass()])");
}

TEST(DumpPyStmt, DebugTextKeepsTheNameAsWritten) {
  ScopeSet names = {"x"};
  // The Constant keeps 'x=' as written while the Name inside the FormattedValue is renamed to _v0,
  // so the debug text and the name no longer match.
  EXPECT_EQ(dump_first("def f(x): return f'{x=}'", &names),
            "FunctionDef('_fn', arguments([], [arg('_v0')]), [Return(JoinedStr([Constant('x='), "
            "FormattedValue(Name('_v0', Load()), 114)]))])");
}

TEST(DumpPyStmt, TemplateStringIsOneOpaqueNode) {
  ScopeSet names = {"x", "y"};
  std::uint64_t count = 0;
  // t'{x}' dumps as one childless TemplateStr(), so x inside it is never numbered; y is the first
  // member met and gets _v0.
  EXPECT_EQ(dump_first("def f(y): return t'{x}' + y", &names, &count),
            "FunctionDef('_fn', arguments([], [arg('_v0')]), [Return(BinOp(TemplateStr(), Add(), "
            "Name('_v0', Load())))])");
  // FunctionDef, arguments, arg, Return, BinOp, TemplateStr, Add, Name, Load.
  EXPECT_EQ(count, 9u);
}

// Only an attribute or keyword hanging directly off the own name is marked. In g(1).attr the
// attribute's value is a Call, so 'attr' stays plain, and h(key=1) keeps its keyword because h is
// not the own name.
TEST(DumpPyExpr, OwnNameOfTheUsedDefinition) {
  CanonContext ctx;
  ctx.own_name = "g";
  struct Case {
    const char* src;
    const char* out;
  };
  const Case cases[] = {
      {"g.attr", "Attribute(Name('_t0', Load()), '#attr#', Load())"},
      {"g(key=1)", "Call(Name('_t0', Load()), [], [keyword('#key#', Constant(1))])"},
      {"h(key=1)", "Call(Name('h', Load()), [], [keyword('key', Constant(1))])"},
      {"g(1).attr", "Attribute(Call(Name('_t0', Load()), [Constant(1)]), 'attr', Load())"},
  };
  // ctx is copied into each call, so nothing carries over from one case to the next.
  for (const Case& c : cases) EXPECT_EQ(dump_expression(c.src, ctx), c.out) << c.src;
}

TEST(DumpPyStmt, ModuleNamesRenameMembersToo) {
  auto tree = parse("def f(x):\n    return x.helper(helper=CONST)\n");
  ASSERT_TRUE(tree);
  const Stmt& f = *tree->module.body[0];
  ScopeSet scope;
  // The scope is filled in two steps into one set: parameter names first, then the names bound in
  // the body.
  bind_py_parameter_names(scope, *f.as<FunctionDef>().args);
  collect_py_bound_names(scope, &f);
  ScopeSet module = {"f", "helper", "CONST"};
  // The module set is passed as the third argument. Attribute and keyword names that are module
  // names are then renamed as well: helper becomes _v1 in both places and CONST becomes _v2.
  CanonContext ctx = make_canon_context(tree->source, &scope, &module);
  EXPECT_EQ(dump_py_stmt(ctx, f),
            "FunctionDef('_fn', arguments([], [arg('_v0')]), [Return(Call(Attribute(Name('_v0', "
            "Load()), '_v1', Load()), [], [keyword('_v1', Name('_v2', Load()))]))])");
}

TEST(DumpPyExpr, LongOperatorChainsDoNotExhaustTheStack) {
  // The longest chain CPython accepts: its tree is 9997 levels deep.
  const int terms = 9995;
  // With 9995 terms, "a + a + ... + a" parses left-deep, so the expected dump opens with 9994
  // "BinOp(" before the first Name.
  std::string chain = "a";
  for (int i = 1; i < terms; ++i) chain += " + a";
  auto tree = parse_module(chain);
  ASSERT_TRUE(tree);
  CanonContext ctx = make_canon_context(tree->source);
  std::string out = dump_py_expr(ctx, *tree->module.body[0]->as<ExprStmt>().value);
  std::string expected;
  for (int i = 1; i < terms; ++i) expected += "BinOp(";
  expected += "Name('a', Load())";
  for (int i = 1; i < terms; ++i) expected += ", Add(), Name('a', Load()))";
  // A boolean check is used so that a failure does not print both strings, each several hundred
  // kilobytes long.
  EXPECT_TRUE(out == expected) << "the dump of a long chain differs";
  // Each Name with its Load, each BinOp with its Add.
  EXPECT_EQ(ctx.node_count, 4u * terms - 2);
}

TEST(DumpPyStmt, DeepNestingDoesNotCrash) {
  // As deep as the parser accepts; the dump must get through it.
  for (int depth : {50, 200, 1000}) {
    // The source is "x = " followed by depth opening and depth closing brackets, that is depth
    // nested empty lists.
    std::string src = "x = " + std::string(depth, '[') + std::string(depth, ']');
    auto tree = parse_module(src);
    // A depth the parser rejects is skipped, not failed; only trees that parse must dump.
    if (!tree) continue;
    CanonContext ctx = make_canon_context(tree->source);
    std::string out = dump_py_stmt(ctx, *tree->module.body[0]);
    // The Assign, Name and Store give 3, and each nested List with its Load gives 2; at depth 50
    // that is 103.
    EXPECT_EQ(ctx.node_count, 3u + 2u * static_cast<unsigned>(depth));
  }
}

}  // namespace
}  // namespace py_canon
