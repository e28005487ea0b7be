/*
 * Measures how deeply a parsed module nests by walking it with an explicit stack instead of
 * recursion, so the walk cannot run out of call stack however deep the tree is. DepthWalk::run
 * seeds the stack with the module's statements at depth 2. It then keeps popping an item,
 * recording its depth and pushing each child one level deeper. children() dispatches on a Tag, and
 * the helpers stmt, expr and pattern know which fields of each node kind hold child nodes. Each
 * node is stored as a void pointer with a Tag that says how to cast it back, and the walk ends
 * once the deepest depth seen passes the limit.
 */
#include "py_canon/tree_depth.h"

#include <vector>

namespace py_canon {

namespace {

// Selects the cast and the field list that children() applies to an Item's node. There is one tag
// per node family that counts as a level, so an Alias counts even though it has no children.
enum class Tag : std::uint8_t {
  Stmt,
  Expr,
  Pattern,
  Arguments,
  Arg,
  Keyword,
  Alias,
  WithItem,
  MatchCase,
  Handler,
  TypeParam,
  Comprehension
};

// A pending node: its address, how to read it, and the depth it sits at, with the module itself as
// depth 1.
struct Item {
  const void* node;
  Tag tag;
  std::uint32_t depth;
};

class DepthWalk {
 public:
  // The limit is only compared against. Any value works, including 0, for which run returns 1 at
  // once because max_ starts above it.
  explicit DepthWalk(std::uint32_t limit) : limit_(limit) {}

  // Returns the deepest depth reached, or limit + 1 once any node lies deeper; an empty module
  // body pushes nothing, so the result is 1. Example with limit 3 and `x = a + b`: the Assign is
  // at 2, the Name x and the BinOp at 3, and a and b at 4. Popping a makes max_ 4, the loop stops,
  // and 4 is returned.
  std::uint32_t run(const Module& m) {
    max_ = 1;
    push_all(Tag::Stmt, m.body, 2);
    // Popping is last in, first out. That order does not matter for a maximum, and nodes still on
    // the stack when the limit is passed are dropped with the walker.
    while (!stack_.empty() && max_ <= limit_) {
      Item it = stack_.back();
      stack_.pop_back();
      if (it.depth > max_) max_ = it.depth;
      children(it);
    }
    // Caps the answer so callers only need to compare it against limit.
    return max_ > limit_ ? limit_ + 1 : max_;
  }

 private:
  std::uint32_t limit_;
  // Deepest depth popped so far; run resets it to 1 before each walk.
  std::uint32_t max_ = 0;
  // Nodes still to visit; its size grows with the breadth of the tree rather than with call depth.
  std::vector<Item> stack_;

  // Absent optional children are dropped here, such as a missing return annotation, a bare raise
  // or a null entry in a sequence, so no caller checks for null itself.
  void push(Tag tag, const void* node, std::uint32_t depth) {
    if (node != nullptr) stack_.push_back({node, tag, depth});
  }
  template <class T>
  void push_all(Tag tag, const Seq<T*>& items, std::uint32_t depth) {
    for (const T* n : items) push(tag, n, depth);
  }

  // Every child is pushed one more than its parent. Leaf kinds such as Alias push nothing but were
  // already counted when popped.
  void children(const Item& it) {
    const std::uint32_t d = it.depth + 1;
    switch (it.tag) {
      case Tag::Stmt:
        stmt(*static_cast<const Stmt*>(it.node), d);
        break;
      case Tag::Expr:
        expr(*static_cast<const Expr*>(it.node), d);
        break;
      case Tag::Pattern:
        pattern(*static_cast<const Pattern*>(it.node), d);
        break;
      // The arguments node is a level of its own between a function or lambda and its parameters.
      // A parameter annotation therefore sits three levels below its def: arguments, arg, then the
      // annotation.
      case Tag::Arguments: {
        const auto& a = *static_cast<const arguments*>(it.node);
        push_all(Tag::Arg, a.posonlyargs, d);
        push_all(Tag::Arg, a.args, d);
        push(Tag::Arg, a.vararg, d);
        push_all(Tag::Arg, a.kwonlyargs, d);
        // kw_defaults may hold null entries for keyword-only parameters without a default; push
        // skips them.
        push_all(Tag::Expr, a.kw_defaults, d);
        push(Tag::Arg, a.kwarg, d);
        push_all(Tag::Expr, a.defaults, d);
        break;
      }
      case Tag::Arg:
        push(Tag::Expr, static_cast<const arg*>(it.node)->annotation, d);
        break;
      case Tag::Keyword:
        push(Tag::Expr, static_cast<const keyword*>(it.node)->value, d);
        break;
      case Tag::Alias:
        break;
      case Tag::WithItem: {
        const auto& w = *static_cast<const withitem*>(it.node);
        push(Tag::Expr, w.context_expr, d);
        push(Tag::Expr, w.optional_vars, d);
        break;
      }
      case Tag::MatchCase: {
        const auto& c = *static_cast<const match_case*>(it.node);
        push(Tag::Pattern, c.pattern, d);
        push(Tag::Expr, c.guard, d);
        push_all(Tag::Stmt, c.body, d);
        break;
      }
      case Tag::Handler: {
        const auto& h = *static_cast<const ExceptHandler*>(it.node);
        push(Tag::Expr, h.type, d);
        push_all(Tag::Stmt, h.body, d);
        break;
      }
      case Tag::TypeParam: {
        const auto& t = *static_cast<const TypeParam*>(it.node);
        push(Tag::Expr, t.bound, d);
        push(Tag::Expr, t.default_value, d);
        break;
      }
      case Tag::Comprehension: {
        const auto& c = *static_cast<const comprehension*>(it.node);
        push(Tag::Expr, c.target, d);
        push(Tag::Expr, c.iter, d);
        push_all(Tag::Expr, c.ifs, d);
        break;
      }
    }
  }

  // Pushes each child field of a statement. A decorator, return annotation or type parameter
  // counts as a child of the def, one level below it.
  void stmt(const Stmt& s, std::uint32_t d) {
    switch (s.kind) {
      case StmtKind::FunctionDef: {
        const auto& f = s.as<FunctionDef>();
        push(Tag::Arguments, f.args, d);
        push_all(Tag::Stmt, f.body, d);
        push_all(Tag::Expr, f.decorator_list, d);
        push(Tag::Expr, f.returns, d);
        push_all(Tag::TypeParam, f.type_params, d);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& c = s.as<ClassDef>();
        push_all(Tag::Expr, c.bases, d);
        push_all(Tag::Keyword, c.keywords, d);
        push_all(Tag::Stmt, c.body, d);
        push_all(Tag::Expr, c.decorator_list, d);
        push_all(Tag::TypeParam, c.type_params, d);
        break;
      }
      case StmtKind::Return:
        push(Tag::Expr, s.as<Return>().value, d);
        break;
      case StmtKind::Delete:
        push_all(Tag::Expr, s.as<Delete>().targets, d);
        break;
      case StmtKind::Assign:
        push_all(Tag::Expr, s.as<Assign>().targets, d);
        push(Tag::Expr, s.as<Assign>().value, d);
        break;
      case StmtKind::TypeAlias: {
        const auto& t = s.as<TypeAlias>();
        push(Tag::Expr, t.name, d);
        push_all(Tag::TypeParam, t.type_params, d);
        push(Tag::Expr, t.value, d);
        break;
      }
      case StmtKind::AugAssign:
        push(Tag::Expr, s.as<AugAssign>().target, d);
        push(Tag::Expr, s.as<AugAssign>().value, d);
        break;
      case StmtKind::AnnAssign: {
        const auto& a = s.as<AnnAssign>();
        push(Tag::Expr, a.target, d);
        push(Tag::Expr, a.annotation, d);
        push(Tag::Expr, a.value, d);
        break;
      }
      case StmtKind::For: {
        const auto& f = s.as<For>();
        push(Tag::Expr, f.target, d);
        push(Tag::Expr, f.iter, d);
        push_all(Tag::Stmt, f.body, d);
        push_all(Tag::Stmt, f.orelse, d);
        break;
      }
      case StmtKind::While: {
        const auto& w = s.as<While>();
        push(Tag::Expr, w.test, d);
        push_all(Tag::Stmt, w.body, d);
        push_all(Tag::Stmt, w.orelse, d);
        break;
      }
      case StmtKind::If: {
        const auto& i = s.as<If>();
        push(Tag::Expr, i.test, d);
        push_all(Tag::Stmt, i.body, d);
        push_all(Tag::Stmt, i.orelse, d);
        break;
      }
      case StmtKind::With:
        push_all(Tag::WithItem, s.as<With>().items, d);
        push_all(Tag::Stmt, s.as<With>().body, d);
        break;
      case StmtKind::Match:
        push(Tag::Expr, s.as<Match>().subject, d);
        push_all(Tag::MatchCase, s.as<Match>().cases, d);
        break;
      case StmtKind::Raise:
        push(Tag::Expr, s.as<Raise>().exc, d);
        push(Tag::Expr, s.as<Raise>().cause, d);
        break;
      case StmtKind::Try: {
        const auto& t = s.as<Try>();
        push_all(Tag::Stmt, t.body, d);
        push_all(Tag::Handler, t.handlers, d);
        push_all(Tag::Stmt, t.orelse, d);
        push_all(Tag::Stmt, t.finalbody, d);
        break;
      }
      case StmtKind::Assert:
        push(Tag::Expr, s.as<Assert>().test, d);
        push(Tag::Expr, s.as<Assert>().msg, d);
        break;
      case StmtKind::Import:
        push_all(Tag::Alias, s.as<Import>().names, d);
        break;
      case StmtKind::ImportFrom:
        push_all(Tag::Alias, s.as<ImportFrom>().names, d);
        break;
      case StmtKind::Expr:
        push(Tag::Expr, s.as<ExprStmt>().value, d);
        break;
      // Global and nonlocal hold plain name strings rather than nodes, so nothing below them
      // counts.
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }

  void expr(const Expr& e, std::uint32_t d) {
    switch (e.kind) {
      case ExprKind::BoolOp:
        push_all(Tag::Expr, e.as<BoolOp>().values, d);
        break;
      case ExprKind::NamedExpr:
        push(Tag::Expr, e.as<NamedExpr>().target, d);
        push(Tag::Expr, e.as<NamedExpr>().value, d);
        break;
      case ExprKind::BinOp:
        push(Tag::Expr, e.as<BinOp>().left, d);
        push(Tag::Expr, e.as<BinOp>().right, d);
        break;
      case ExprKind::UnaryOp:
        push(Tag::Expr, e.as<UnaryOp>().operand, d);
        break;
      case ExprKind::Lambda:
        push(Tag::Arguments, e.as<Lambda>().args, d);
        push(Tag::Expr, e.as<Lambda>().body, d);
        break;
      case ExprKind::IfExp: {
        const auto& i = e.as<IfExp>();
        push(Tag::Expr, i.test, d);
        push(Tag::Expr, i.body, d);
        push(Tag::Expr, i.orelse, d);
        break;
      }
      case ExprKind::Dict:
        push_all(Tag::Expr, e.as<Dict>().keys, d);
        push_all(Tag::Expr, e.as<Dict>().values, d);
        break;
      case ExprKind::Set:
        push_all(Tag::Expr, e.as<Set>().elts, d);
        break;
      case ExprKind::ListComp:
        push(Tag::Expr, e.as<ListComp>().elt, d);
        push_all(Tag::Comprehension, e.as<ListComp>().generators, d);
        break;
      case ExprKind::SetComp:
        push(Tag::Expr, e.as<SetComp>().elt, d);
        push_all(Tag::Comprehension, e.as<SetComp>().generators, d);
        break;
      case ExprKind::DictComp:
        push(Tag::Expr, e.as<DictComp>().key, d);
        push(Tag::Expr, e.as<DictComp>().value, d);
        push_all(Tag::Comprehension, e.as<DictComp>().generators, d);
        break;
      case ExprKind::GeneratorExp:
        push(Tag::Expr, e.as<GeneratorExp>().elt, d);
        push_all(Tag::Comprehension, e.as<GeneratorExp>().generators, d);
        break;
      case ExprKind::Await:
        push(Tag::Expr, e.as<Await>().value, d);
        break;
      case ExprKind::Yield:
        push(Tag::Expr, e.as<Yield>().value, d);
        break;
      case ExprKind::YieldFrom:
        push(Tag::Expr, e.as<YieldFrom>().value, d);
        break;
      case ExprKind::Compare:
        push(Tag::Expr, e.as<Compare>().left, d);
        push_all(Tag::Expr, e.as<Compare>().comparators, d);
        break;
      case ExprKind::Call:
        push(Tag::Expr, e.as<Call>().func, d);
        push_all(Tag::Expr, e.as<Call>().args, d);
        push_all(Tag::Keyword, e.as<Call>().keywords, d);
        break;
      case ExprKind::FormattedValue:
        push(Tag::Expr, e.as<FormattedValue>().value, d);
        // format_spec is held as a JoinedStr pointer. The cast lets it travel under the Expr tag,
        // whose dispatch then reads it by its kind, so a nested format spec counts as an
        // expression one level down.
        push(Tag::Expr, static_cast<const Expr*>(e.as<FormattedValue>().format_spec), d);
        break;
      case ExprKind::Interpolation:
        push(Tag::Expr, e.as<Interpolation>().value, d);
        push(Tag::Expr, static_cast<const Expr*>(e.as<Interpolation>().format_spec), d);
        break;
      case ExprKind::JoinedStr:
        push_all(Tag::Expr, e.as<JoinedStr>().values, d);
        break;
      case ExprKind::TemplateStr:
        push_all(Tag::Expr, e.as<TemplateStr>().values, d);
        break;
      case ExprKind::Attribute:
        push(Tag::Expr, e.as<Attribute>().value, d);
        break;
      case ExprKind::Subscript:
        push(Tag::Expr, e.as<Subscript>().value, d);
        push(Tag::Expr, e.as<Subscript>().slice, d);
        break;
      case ExprKind::Starred:
        push(Tag::Expr, e.as<Starred>().value, d);
        break;
      case ExprKind::List:
        push_all(Tag::Expr, e.as<List>().elts, d);
        break;
      case ExprKind::Tuple:
        push_all(Tag::Expr, e.as<Tuple>().elts, d);
        break;
      case ExprKind::Slice: {
        const auto& s = e.as<Slice>();
        push(Tag::Expr, s.lower, d);
        push(Tag::Expr, s.upper, d);
        push(Tag::Expr, s.step, d);
        break;
      }
      // Constants and names are leaves.
      case ExprKind::Constant:
      case ExprKind::Name:
        break;
    }
  }

  // Patterns nest like expressions. A MatchValue's value, a MatchMapping's keys and a MatchClass's
  // class move back to the Expr tag.
  void pattern(const Pattern& p, std::uint32_t d) {
    switch (p.kind) {
      case PatternKind::MatchValue:
        push(Tag::Expr, p.as<MatchValue>().value, d);
        break;
      case PatternKind::MatchSingleton:
      case PatternKind::MatchStar:
        break;
      case PatternKind::MatchSequence:
        push_all(Tag::Pattern, p.as<MatchSequence>().patterns, d);
        break;
      case PatternKind::MatchMapping:
        push_all(Tag::Expr, p.as<MatchMapping>().keys, d);
        push_all(Tag::Pattern, p.as<MatchMapping>().patterns, d);
        break;
      case PatternKind::MatchClass: {
        const auto& c = p.as<MatchClass>();
        push(Tag::Expr, c.cls, d);
        push_all(Tag::Pattern, c.patterns, d);
        push_all(Tag::Pattern, c.kwd_patterns, d);
        break;
      }
      case PatternKind::MatchAs:
        push(Tag::Pattern, p.as<MatchAs>().pattern, d);
        break;
      case PatternKind::MatchOr:
        push_all(Tag::Pattern, p.as<MatchOr>().patterns, d);
        break;
    }
  }
};

}  // namespace

// A new walker per call keeps the stack and max_ of one module from carrying over to the next.
std::uint32_t tree_depth(const Module& module, std::uint32_t limit) {
  return DepthWalk(limit).run(module);
}

}  // namespace py_canon
