// Lens facts of TypeScript definitions, as the lens definitions show them.
#include <gtest/gtest.h>

#include "core/kind.h"
#include "ts_canon/extract.h"
#include "ts_test_util.h"

namespace ts_canon {
namespace {

using quorvel::core::Def;
using Items = std::vector<std::string>;

// Only lenses are asked for, yet extraction still returns other kinds too, as
// OutputOrderAndModuleNames shows, so only lens definitions are kept.
std::vector<Def> lens_defs(std::string_view text, std::string path = "a.ts") {
  std::vector<Def> out;
  for (Def& d : extract_ts_defs(text, quorvel::core::make_shared_str(std::move(path)),
                                std::vector<std::string>{"lenses"})) {
    if (d.kind == &quorvel::core::KIND_LENSES) out.push_back(std::move(d));
  }
  return out;
}

// The items of the lens definition of the file's one function `f`, without its scope item.
Items items_of(std::string_view text) {
  for (const Def& d : lens_defs(text)) {
    if (d.name != "f") continue;
    Items out;
    for (const std::string& item : d.analysis->type3_lines) {
      if (item.rfind("scope:", 0) != 0) out.push_back(item);
    }
    return out;
  }
  // A missing lens definition shows up as this single item in the failed comparison, instead of as
  // a crash.
  return {"<no lens definition>"};
}

// Two items make no lens: a body with only a local gives just arity and scope. The text of a lens
// definition is its items one per line, scope last, with the function renamed _fn.
TEST(TsLens, TwoItemsGiveNoLensDefinitionAThirdDoes) {
  EXPECT_TRUE(lens_defs("function f() { let a = 1; }").empty());
  std::vector<Def> one = lens_defs("function f() { g(); }");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text_orig,
            "outgoing:g\neffects:g\nsignature:arity=0\nscope:Func('_fn', Params(), "
            "Block(Expr(Call(Id('g'), '', []))))");
  EXPECT_EQ(one[0].lang, "ts");
}

// A member call is keyed by its last name with a leading dot. The outgoing items are sorted and
// listed once, so .bar sorts before f2, while effects follow the call nesting, outer call before
// its arguments. Calls inside the arrow callback and in the arguments of new do not appear, and a
// parenthesised await gives no item at all.
TEST(TsLens, CalleesAndEffects) {
  EXPECT_EQ(items_of("function f() { a.b.c(); }"),
            (Items{"outgoing:.c", "effects:.c", "signature:arity=0"}));
  EXPECT_EQ(items_of("function f() { f2(g(x)); foo().bar(); }"),
            (Items{"outgoing:.bar", "outgoing:f2", "outgoing:foo", "outgoing:g", "effects:f2",
                   "effects:g", "effects:.bar", "effects:foo", "signature:arity=0"}));
  // Top-level names of the file are not callees; imported names are.
  EXPECT_EQ(items_of("import { load } from './l';\nfunction helper() { go(); }\n"
                     "function f() { helper(); load(); }"),
            (Items{"outgoing:load", "effects:load", "signature:arity=0"}));
  EXPECT_EQ(items_of("function f(xs) { xs.map(x => g(x)); new Map(); new Foo(bar()); }"),
            (Items{"outgoing:.map", "outgoing:Foo", "outgoing:Map", "effects:.map", "effects:Map",
                   "effects:Foo", "signature:arity=1"}));
  EXPECT_EQ(items_of("async function f() { (await g()); }"),
            (Items{"signature:arity=0", "signature:async"}));
}

// Each level of nesting adds one plus sign, up to four: the do-while one level below the for-in
// still reads ++++. An else-if counts one level deeper than its if, a ternary sits at the level of
// the return holding it, and a call in a loop condition gives no outgoing item.
TEST(TsLens, ControlTokensAndDepth) {
  EXPECT_EQ(items_of("function f() { if (a) { while (b) { if (c) { for (;;) { for (k in o) "
                     "{ do {} while (d); } } } } } }"),
            (Items{"control:if", "control:+while", "control:++if", "control:+++for",
                   "control:++++forin", "control:++++dowhile", "signature:arity=0"}));
  EXPECT_EQ(items_of("function f() { if (a) {} else if (b) {} }"),
            (Items{"control:if", "control:+if", "signature:arity=0"}));
  EXPECT_EQ(items_of("function f() { for (let i = 0; i < n(); i++) {} }"),
            (Items{"control:for", "signature:arity=0"}));
  EXPECT_EQ(items_of("async function f(x) { switch (x) { case 1: return x ? 1 : 2; } for await "
                     "(const y of x) {} }"),
            (Items{"control:switch", "control:+return", "control:+ternary", "control:forawaitof",
                   "signature:arity=1", "signature:async"}));
}

// A thrown new expression gives outgoing, effects and failures items under its class name. A
// thrown variable, or a class declared in the same file, gives only control:throw. A catch
// clause's type annotation counts as a failure. Only `using` and `await using` initialisers are
// resources, and outgoing lists open once while effects lists it twice.
TEST(TsLens, FailuresAndResources) {
  EXPECT_EQ(items_of("function f(m) { go(); throw new Error(m); }"),
            (Items{"outgoing:Error", "outgoing:go", "effects:go", "effects:Error", "control:throw",
                   "failures:Error", "signature:arity=1"}));
  EXPECT_EQ(items_of("function f() { throw new errs.NotFound(); }"),
            (Items{"outgoing:.NotFound", "effects:.NotFound", "control:throw", "failures:.NotFound",
                   "signature:arity=0"}));
  EXPECT_EQ(items_of("class AppError {}\nfunction f(e) { if (e) throw e; throw new AppError(); }"),
            (Items{"control:if", "control:+throw", "control:throw", "signature:arity=1"}));
  EXPECT_EQ(items_of("function f() { try { } catch (e: unknown) { } finally { } }"),
            (Items{"control:try", "control:catch", "control:finally", "failures:unknown",
                   "signature:arity=0"}));
  EXPECT_EQ(items_of("async function f() { using r = await open(); await using c = connect(); "
                     "const x = open(); }"),
            (Items{"outgoing:connect", "outgoing:open", "effects:open", "effects:connect",
                   "effects:open", "control:await", "resources:open", "resources:connect",
                   "signature:arity=0", "signature:async"}));
}

// The arity counts the optional parameter but not the rest one. Parameter types are split into
// parts in parameter order: union members, an array as [] then its element, a qualified generic by
// last name then its argument, a tuple as ?, and a type declared in the file as _.
TEST(TsLens, Signatures) {
  EXPECT_EQ(items_of("async function f(a?: string, ...rest: number[]): Promise<void> { go(); }"),
            (Items{"outgoing:go", "effects:go", "signature:arity=1", "signature:rest",
                   "signature:async", "signature:optional", "signature:param:string",
                   "signature:ret:Promise", "signature:ret:void"}));
  EXPECT_EQ(items_of("interface Item {}\nfunction f(a: string | null, b: Item[], c: Other[], d: "
                     "ns.Deep<number>, e: [A]) { go(); }"),
            (Items{"outgoing:go", "effects:go", "signature:arity=5", "signature:param:string",
                   "signature:param:null", "signature:param:[]", "signature:param:_",
                   "signature:param:[]", "signature:param:Other", "signature:param:Deep",
                   "signature:param:number", "signature:param:?"}));
}

// Parameters, locals and module-level constants become _vN in the order the scope text meets them.
// So a is _v0, b is bound as _v1 before LIMIT is read as _v2, and go, declared nowhere in the
// file, keeps its name. The constant itself gets no lens.
TEST(TsLens, ScopeTextReplacesParametersLocalsAndModuleNames) {
  std::vector<Def> defs =
      lens_defs("const LIMIT = 3;\nexport const f = (a) => { const b = a + LIMIT; go(b); };");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].analysis->type3_lines.back(),
            "scope:Func('_fn', Params(Param(Bind('_v0'), )), Block(Var('const', "
            "[Decl(Bind('_v1'), Bin(Id('_v0'), 'Addition', Id('_v2')))]), "
            "Expr(Call(Id('go'), '', [Id('_v1')]))))");
}

TEST(TsLens, ScopeTextReplacesModuleNamesInAFunctionWithoutLocals) {
  std::vector<Def> defs = lens_defs("const LIMIT = 3;\nexport function f() { go(LIMIT); }");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].analysis->type3_lines.back(),
            "scope:Func('_fn', Params(), Block(Expr(Call(Id('go'), '', [Id('_v0')]))))");
}

// A destructured parameter keeps its property key n while its binding becomes _v0.
TEST(TsLens, TsxScopeTextsHoldTheirElements) {
  std::vector<Def> defs =
      lens_defs("export function Badge({ n }) { const t = fmt(n); return <span>{t}</span>; }",
                "ui/badge.tsx");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].analysis->type3_lines.back(),
            "scope:Func('_fn', Params(Param(BindObj(BindProp('n', Bind('_v0'))), )), "
            "Block(Var('const', [Decl(Bind('_v1'), Call(Id('fmt'), '', [Id('_v0')]))]), "
            "Return(JSX('span'))))");
}

// Two lenses result, one for the class and one for the interface. Decorators are listed by name,
// with ns.Thing not among them. Schema items are sorted, and the untyped field gives an empty one.
// The column is 39 because the three decorators and their trailing spaces take 14+1+11+1+11+1
// characters.
TEST(TsLens, ClassesInterfacesAndDecorators) {
  std::vector<Def> defs = lens_defs(
      "@Component({}) @Injectable @ns.Thing() class C {\n"
      "  static readonly x?: number; y: string; z; w: string; m() {}\n}\n"
      "interface I { a?: string; readonly b: number; m(): void; n(); (): void }\n");
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "C");
  EXPECT_EQ(defs[0].text_orig,
            "decorators:Component\ndecorators:Injectable\nschema:\nschema:number static "
            "readonly optional\nschema:string\nschema:string");
  EXPECT_EQ(defs[1].text_orig,
            "schema:method \nschema:method void\nschema:number readonly\nschema:string optional");
  // The class lens sits where the class text begins, after the decorators.
  EXPECT_EQ(defs[0].col, 39u);
}

// A method's lens comes before the method, and a function's after the function; enums give no
// definitions. all[1] is the lens of K.m, where the exported E keeps its name and the plain F
// reads as _.
TEST(TsLens, OutputOrderAndModuleNames) {
  std::vector<Def> all = extract_ts_defs(
      "export enum E { A }\nenum F { B }\n"
      "class K { m(x: E, y: F) { g(); h(); } }\nfunction f() { g(); h(); }\n",
      quorvel::core::make_shared_str("a.ts"), std::vector<std::string>{"lenses"});
  std::vector<std::string> order;
  for (const Def& d : all) order.push_back(std::string(d.kind->id) + " " + d.name);
  EXPECT_EQ(order, (std::vector<std::string>{"classes K", "lenses K.m", "methods K.m",
                                             "functions f", "lenses f"}));
  // An exported enum is not a module-level name; a plain one is.
  EXPECT_NE(all[1].text_orig.find("signature:param:E\nsignature:param:_"), std::string::npos)
      << all[1].text_orig;
}

// Each `else if` goes one level deeper, as long as the ladder is; walked on a stack that holds
// no recursion per link.
TEST(TsLens, LongElseIfLaddersAreWalkedInALoop) {
  const int n = testing::CHAIN_LINKS;
  Items items;
  testing::on_stack(testing::LOOP_STACK, [&] {
    items = items_of("function f() { if (a) x();" + testing::repeat(" else if (a) x();", n) +
                     " else y(); }");
  });
  Items control;
  for (const std::string& item : items) {
    if (item.rfind("control:", 0) == 0) control.push_back(item);
  }
  // One control item for the if, and one for each else-if link.
  ASSERT_EQ(control.size(), n + 1u);
  EXPECT_EQ(Items(control.begin(), control.begin() + 6),
            (Items{"control:if", "control:+if", "control:++if", "control:+++if", "control:++++if",
                   "control:++++if"}));
  EXPECT_EQ(control.back(), "control:++++if");
  EXPECT_NE(std::find(items.begin(), items.end(), "outgoing:y"), items.end());
}

}  // namespace
}  // namespace ts_canon
