/*
 * Checks which names the scope helpers treat as local to a statement, and how the canonical dump
 * numbers them. scope_of parses a source and, for a function, seeds a ScopeSet with its
 * parameters. It then adds every name collect_py_bound_names finds and sorts the result, so the
 * order of collection does not matter. The numbering test builds a CanonContext over a ScopeSet,
 * dumps a statement and inspects the placeholders it assigns.
 */
#include "py_canon/scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "py_canon/canon_context.h"
#include "py_canon/dump.h"
#include "py_canon/parser.h"

namespace py_canon {
namespace {

// The scope set of the first statement, as the canonical forms build it:
// parameters of a function definition, then every name the statement binds.
std::vector<std::string> scope_of(const std::string& src) {
  auto tree = parse_module(src);
  EXPECT_TRUE(tree && !tree->module.body.empty()) << "does not parse: " << src;
  // On a parse failure a marker list is returned, so the comparison fails visibly and the null
  // tree is never used.
  if (!tree || tree->module.body.empty()) return {"<no tree>"};
  const Stmt* s = tree->module.body[0];
  ScopeSet scope;
  if (s->kind == StmtKind::FunctionDef) bind_py_parameter_names(scope, *s->as<FunctionDef>().args);
  collect_py_bound_names(scope, s);
  std::vector<std::string> names(scope.begin(), scope.end());
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST(PyScopeSet, BindingPositions) {
  struct Case {
    const char* src;
    Names names;
  };
  const Case cases[] = {
      {"def f(a, /, b, *args, c, **kw): pass", {"a", "args", "b", "c", "kw"}},
      {"def f():\n    x = y = 0\n    a, (b, c) = t\n    [d, *e] = u\n    self.x = 1\n"
       "    d2[k] = 1\n",
       {"a", "b", "c", "d", "e", "x", "y"}},
      {"def f():\n    for i, (j, k) in z: pass\n    n += 1\n    m: int\n",
       {"i", "j", "k", "m", "n"}},
      {"def f():\n    import os.path\n    import os.path as p\n    from . import m as n\n"
       "    from m import a\n",
       {"a", "n", "os", "p"}},
      {"def f():\n    with open(p) as (g, h), lock: pass\n", {"g", "h"}},
      {"def f():\n    try: pass\n    except E as e: pass\n    try: pass\n    except* F as g: pass\n"
       "    try: pass\n    except: pass\n",
       {"e", "g"}},
      {"def f():\n    [i for i in r]\n    {k: v for k, v in items}\n    (y := 0)\n",
       {"i", "k", "v", "y"}},
      {"def f():\n    lambda a, *r, k, **kw: 0\n", {"a", "k"}},
      {"def f():\n    match p:\n        case Point(x=a) | [a, *rest]: pass\n"
       "        case {**rest2}: pass\n",
       {}},
      {"def f():\n    global g\n    g = 1\n    del h\n", {"g"}},
      {"def f():\n    def inner(p):\n        q = 1\n    class C:\n        x = 1\n", {"q", "x"}},
      {"def f(cb=lambda x: x): pass", {"cb", "x"}},
      {"def f(a: (b := int)) -> (c := int):\n    @(d := dec)\n    def g(e=(h := 1)): pass\n",
       {"a", "b", "c", "d", "h"}},
      {"def f():\n    print(f'{(x := 1)}{y:{(z := 2)}}')\n", {"x", "z"}},
      {"import os.path", {"os"}},
  };
  // The expected lists show that attribute and subscript targets bind nothing, and that nested def
  // and class bodies contribute their assignments but not their names or parameters. Lambda
  // parameters contribute only plain and keyword-only names. Match captures and del bind nothing,
  // while a name declared global and assigned is kept.
  for (const Case& c : cases) EXPECT_EQ(scope_of(c.src), c.names) << c.src;
}

// Numbering follows the printed text, not the order of collection, and a
// member that is never printed takes no number.
TEST(PyScopeSet, NumberingFollowsThePrintedText) {
  auto tree = parse_module("def f(b, a):\n    return a + b\n");
  ASSERT_TRUE(tree);
  const Stmt& f = *tree->module.body[0];
  // The same members inserted in different orders must give identical dumps.
  ScopeSet one = {"a", "b", "unused"};
  ScopeSet other = {"unused", "b", "a"};
  CanonContext c1 = make_canon_context(tree->source, &one);
  CanonContext c2 = make_canon_context(tree->source, &other);
  std::string d1 = dump_py_stmt(c1, f);
  EXPECT_EQ(d1, dump_py_stmt(c2, f));
  EXPECT_EQ(c1.placeholders.size(), 2u);
  // b is numbered 0 and a is numbered 1 because b is printed first in the parameter list. "unused"
  // is never printed, so only two placeholders exist.
  EXPECT_EQ(c1.placeholders.at("b"), 0u);
  EXPECT_EQ(c1.placeholders.at("a"), 1u);
}

}  // namespace
}  // namespace py_canon
