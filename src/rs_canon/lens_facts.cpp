/*
 * Gathers lens facts for Rust functions, structs and enums. For a function, RustUseScan first
 * finds plain `let` names that also appear as some path's head. RustLensScan then walks the body
 * and collects callee names, control tokens tagged with nesting depth, failure markers, and the
 * callees whose results go to unread lets. rs_fn_lens_facts adds signature types, attribute names
 * and the scope text. Struct and enum facts are field-type schemas and attribute names. Names of
 * the file's top-level items are masked as `_` in types and dropped from callees.
 */
#include "rs_canon/lens_facts.h"

#include <algorithm>
#include <set>

#include "core/stack_room.h"
#include "rs_canon/analysis.h"
#include "rs_canon/chain_walk.h"
#include "rs_canon/printer.h"

namespace rs_canon {

using namespace ast;
using quorvel::core::LensFacet;
using quorvel::core::LensFact;

namespace {

// An empty path gives an empty view.
std::string_view last_segment(const Path& path) {
  return path.segments.empty() ? std::string_view() : path.segments.back().ident.name;
}

// Only `let x = ...` with no type annotation. `let x: T` and destructuring patterns do not count.
bool is_plain_binding(const Local& l) {
  return l.ty == nullptr && l.pat != nullptr && l.pat->kind == PatKind::Ident;
}

// Let names and the first segments of every path, to tell which `let` values are used.
struct RustUseScan : Visitor {
  std::set<std::string_view> let_names;
  std::set<std::string_view> path_heads;

  void visit_stmt(const Stmt& s) override {
    switch (s.kind) {
      case StmtKind::Let: {
        const Local& l = *s.local;
        // The pattern is not visited, so the binding itself never counts as a use of its own name.
        // Only the initializer is walked.
        if (is_plain_binding(l)) let_names.insert(l.pat->as<PatIdent>().ident.name);
        if (l.init != nullptr) visit_expr(*l.init);
        return;
      }
      default:
        walk_stmt(s);
        return;
    }
  }
  void visit_path(const Path& path) override {
    if (!path.segments.empty()) path_heads.insert(path.segments.front().ident.name);
    walk_path(path);
  }
  void visit_expr(const Expr& e) override {
    if (rs_chain_child(e) == nullptr) {
      walk_expr(e);
    } else {
      visit_rs_chain(*this, e, [](const Expr&) {});
    }
  }
};

// `depth` counts the enclosing control constructs, and each control token records the depth at
// which it occurs.
struct RustLensScan : Visitor {
  std::vector<std::string> callees;
  std::vector<std::string> control;
  std::vector<std::string> resources;
  std::set<std::string> failures;
  const ItemNames& item_names;
  const std::set<std::string_view>& used_lets;
  uint64_t depth = 0;

  RustLensScan(const ItemNames& names, const std::set<std::string_view>& used)
      : item_names(names), used_lets(used) {}

  void token(std::string_view keyword) {
    control.push_back(quorvel::core::make_control_token(depth, keyword));
  }
  // Depth is raised only for the block's contents, so a token directly inside a `for` body sits
  // one level deeper than `for` itself.
  void nested_block(const Block* b) {
    ++depth;
    if (b != nullptr) visit_block(*b);
    --depth;
  }

  void visit_stmt(const Stmt& s) override {
    if (s.kind == StmtKind::Let) {
      const Local& l = *s.local;
      // A call whose result is bound to a plain let name that is never read is recorded as a
      // resource. `let _g = lock();` with `_g` unread adds `lock`. The call is still walked below,
      // so it also reaches callees.
      if (is_plain_binding(l) && l.init != nullptr &&
          !used_lets.contains(l.pat->as<PatIdent>().ident.name)) {
        if (auto name = rs_callee_name(item_names, *l.init)) resources.push_back(*name);
      }
    }
    walk_stmt(s);
  }

  // What a chain link adds before its children: its callee, its token, its failure.
  void note_link(const Expr& e) {
    // visit_rs_chain runs this on links outermost first, so in `a.f().g()` the callee `.g` is
    // noted before `.f`.
    if (auto name = rs_callee_name(item_names, e)) callees.push_back(*name);
    switch (e.kind) {
      case ExprKind::Await:
        token("await");
        return;
      case ExprKind::Try:
        token("try");
        failures.insert("?");
        return;
      case ExprKind::Call: {
        const auto& c = e.as<ExprCall>();
        // `Err(x)` adds the formatted first argument. An argument that format_rs_path cannot
        // render adds nothing.
        if (c.func->kind == ExprKind::Path && last_segment(c.func->as<ExprPath>().path) == "Err" &&
            !c.args.empty()) {
          if (auto text = format_rs_path(*c.args[0])) failures.insert(*text);
        }
        return;
      }
      case ExprKind::MethodCall: {
        std::string_view m = e.as<ExprMethodCall>().seg.ident.name;
        // Only these four method names count as failure points. `.unwrap()` adds `.unwrap`.
        if (m == "unwrap" || m == "expect" || m == "unwrap_err" || m == "unwrap_or_else") {
          failures.insert("." + std::string(m));
        }
        return;
      }
      default:
        return;
    }
  }

  void visit_expr(const Expr& e) override {
    // An `else if` chain comes back here once per link.
    if (quorvel::core::stack_room_low()) {
      // Re-entering on a fresh stack with the same expression notes nothing twice, since nothing
      // has been recorded yet at this point.
      return quorvel::core::run_on_fresh_stack([&] { visit_expr(e); });
    }
    if (rs_chain_child(e) != nullptr) {
      visit_rs_chain(*this, e, [this](const Expr& link) { note_link(link); });
      return;
    }
    if (auto name = rs_callee_name(item_names, e)) callees.push_back(*name);
    switch (e.kind) {
      case ExprKind::Gen:
        if (e.as<ExprGen>().gen_kind != GenBlockKind::Async) break;
        token("async");
        nested_block(e.as<ExprGen>().block);
        return;
      case ExprKind::ForLoop: {
        const auto& f = e.as<ExprForLoop>();
        token("for");
        // The body is visited one level deeper, then the iterator at the loop's own depth. The
        // loop pattern is not visited.
        nested_block(f.body);
        if (f.iter != nullptr) visit_expr(*f.iter);
        return;
      }
      case ExprKind::If: {
        const auto& i = e.as<ExprIf>();
        // `if let` is told apart by its condition being a Let expression. The condition itself is
        // not walked here.
        token(i.cond != nullptr && i.cond->kind == ExprKind::Let ? "iflet" : "if");
        ++depth;
        if (i.then_block != nullptr) visit_block(*i.then_block);
        // The else branch is visited at the raised depth. In `if a {} else if b {}` the inner `if`
        // token gets depth + 1, and each further link goes one deeper.
        if (i.else_expr != nullptr) visit_expr(*i.else_expr);
        --depth;
        return;
      }
      case ExprKind::Loop:
        token("loop");
        nested_block(e.as<ExprLoop>().body);
        return;
      case ExprKind::Match: {
        const auto& m = e.as<ExprMatch>();
        token("match");
        ++depth;
        for (const Arm& a : m.arms) {
          walk_attrs(a.attrs);
          if (a.pat != nullptr) visit_pat(*a.pat);
          if (a.guard != nullptr) visit_expr(*a.guard);
          if (a.body != nullptr) visit_expr(*a.body);
        }
        --depth;
        // Arms are visited one level deeper, and the scrutinee afterwards at the match's own
        // depth.
        if (m.scrutinee != nullptr) visit_expr(*m.scrutinee);
        return;
      }
      // `return` adds its token, then falls through to walk_expr for its value.
      case ExprKind::Ret:
        token("return");
        break;
      case ExprKind::Block:
        // Only unsafe blocks add a token and a level. Other blocks are walked at the current
        // depth.
        if (e.as<ExprBlock>().block->rules == BlockCheckMode::Unsafe) {
          token("unsafe");
          nested_block(e.as<ExprBlock>().block);
          return;
        }
        break;
      case ExprKind::While:
        token("while");
        nested_block(e.as<ExprWhile>().body);
        return;
      case ExprKind::MacCall: {
        std::string_view last = last_segment(e.as<ExprMacCall>().mac->path);
        // Besides placeholders, `bail!` and the assert macros count. `assert_eq!` adds
        // `assert_eq!`.
        for (std::string_view m : {"todo", "bail", "panic", "assert", "assert_eq", "assert_ne",
                                   "unreachable", "unimplemented"}) {
          if (last == m) failures.insert(std::string(last) + "!");
        }
        break;
      }
      default:
        break;
    }
    walk_expr(e);
  }
};

// Every doc comment becomes `doc`. The result is sorted and distinct, so two `#[derive]`
// attributes give one `derive`.
std::vector<std::string> collect_rs_attr_names(const Seq<Attribute>& attrs) {
  std::vector<std::string> out;
  for (const Attribute& a : attrs) {
    if (a.kind == AttrKind::DocComment) {
      out.emplace_back("doc");
    } else if (!a.path.segments.empty()) {
      out.emplace_back(last_segment(a.path));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Each field becomes its type names joined by spaces, with field names left out, and the list is
// sorted. Fields `a: Vec<Foo>, b: u8`, where `Foo` is a file item, give `["Vec _", "u8"]`,
// whatever their order.
std::vector<std::string> collect_rs_field_schema(const VariantData& data,
                                                 const ItemNames& item_names) {
  std::vector<std::string> out;
  for (const FieldDef& f : data.fields) {
    std::vector<std::string> names;
    if (f.ty != nullptr) collect_rs_type_names(*f.ty, item_names, names);
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined.append(names[i]);
    }
    out.push_back(std::move(joined));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Only the crate's top-level items are collected. Names inside modules, impls and traits are not.
ItemNames collect_rs_item_names(const Crate& crate) {
  ItemNames names;
  for (const Item* item : crate.items) {
    switch (item->kind) {
      case ItemKind::Const:
      case ItemKind::Enum:
      case ItemKind::Fn:
      case ItemKind::Mod:
      case ItemKind::Static:
      case ItemKind::Struct:
      case ItemKind::Trait:
      case ItemKind::TyAlias:
      case ItemKind::Union:
        names.emplace(item->ident.name);
        break;
      default:
        break;
    }
  }
  return names;
}

// `foo::bar(x)` gives `bar`, and `x.len()` gives `.len`. A bare name equal to a top-level item
// name gives nothing, for methods too.
std::optional<std::string> rs_callee_name(const ItemNames& item_names, const Expr& expr) {
  std::string_view bare;
  bool method = false;
  if (expr.kind == ExprKind::Call) {
    const Expr* f = expr.as<ExprCall>().func;
    if (f->kind != ExprKind::Path || f->as<ExprPath>().path.segments.empty()) return std::nullopt;
    bare = last_segment(f->as<ExprPath>().path);
  } else if (expr.kind == ExprKind::MethodCall) {
    bare = expr.as<ExprMethodCall>().seg.ident.name;
    method = true;
  } else {
    return std::nullopt;
  }
  if (item_names.contains(std::string(bare))) return std::nullopt;
  return method ? "." + std::string(bare) : std::string(bare);
}

std::optional<std::string> format_rs_path(const Expr& expr) {
  const Expr* e = &expr;
  while (e->kind == ExprKind::Call) e = e->as<ExprCall>().func;
  switch (e->kind) {
    case ExprKind::MethodCall:
      return "." + std::string(e->as<ExprMethodCall>().seg.ident.name);
    case ExprKind::Path:
      return rs_path_text(e->as<ExprPath>().path);
    case ExprKind::Struct:
      return std::string(last_segment(e->as<ExprStruct>().path));
    default:
      return std::nullopt;
  }
}

void collect_rs_type_names(const Ty& ty, const ItemNames& item_names,
                           std::vector<std::string>& out) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { collect_rs_type_names(ty, item_names, out); });
  }
  switch (ty.kind) {
    case TyKind::Path:
      for (const PathSegment& s : ty.as<TyPath>().path.segments) {
        std::string name(s.ident.name);
        // Every segment is emitted, followed by its angle-bracketed type arguments.
        // `std::vec::Vec<Foo>` gives `std`, `vec`, `Vec`, then `_` when `Foo` is a file item.
        out.push_back(item_names.contains(name) ? "_" : name);
        if (s.args == nullptr || s.args->kind != GenericArgsKind::AngleBracketed) continue;
        for (const AngleBracketedArg& a : s.args->args) {
          if (!a.is_constraint && a.arg.kind == GenericArgKind::Type && a.arg.ty != nullptr) {
            collect_rs_type_names(*a.arg.ty, item_names, out);
          }
        }
      }
      return;
    case TyKind::Ref:
      // References are transparent, so `&T` and `T` give the same names.
      collect_rs_type_names(*ty.as<TyRef>().referent, item_names, out);
      return;
    case TyKind::Slice:
      out.emplace_back("[]");
      collect_rs_type_names(*ty.as<TySlice>().elem, item_names, out);
      return;
    case TyKind::Tup:
      for (const Ty* t : ty.as<TyTup>().elems) collect_rs_type_names(*t, item_names, out);
      return;
    case TyKind::ImplTrait:
      out.emplace_back("impl");
      return;
    case TyKind::TraitObject:
      out.emplace_back("dyn");
      return;
    // Every other type kind collapses to `?`.
    default:
      out.emplace_back("?");
      return;
  }
}

std::string render_rs_scope_text(std::string_view name, const FnSig& sig, const Block& body,
                                 const ItemNames& item_names) {
  // The scope text is the function printed with a normalising context built from its own scope and
  // the file's item names.
  quorvel::core::ScopeSet scope = collect_rs_fn_scope(sig, body);
  CanonContext ctx = make_normalising_context(scope, &item_names);
  std::string out;
  print_rs_fn(ctx, name, sig, &body, out);
  return out;
}

std::vector<LensFact> rs_fn_lens_facts(const FnSig& sig, const Block& body,
                                       const Seq<Attribute>& attrs, const ItemNames& item_names,
                                       std::string scope_text) {
  // Two passes over the body: the first must finish before the second starts, since RustLensScan
  // needs the complete set of used let names.
  RustUseScan use;
  for (const Stmt& s : body.stmts) use.visit_stmt(s);
  std::set<std::string_view> used;
  std::set_intersection(use.let_names.begin(), use.let_names.end(), use.path_heads.begin(),
                        use.path_heads.end(), std::inserter(used, used.end()));
  RustLensScan scan(item_names, used);
  for (const Stmt& s : body.stmts) scan.visit_stmt(s);

  std::vector<LensFact> facts;
  auto id = [](LensFacet f) { return static_cast<uint8_t>(f); };
  // Outgoing is the distinct callee set, while Effects keeps every call in visit order, repeats
  // included.
  std::set<std::string> outgoing(scan.callees.begin(), scan.callees.end());
  quorvel::core::push_lens_fact_set(facts, id(LensFacet::Outgoing), outgoing);
  quorvel::core::push_lens_fact_items(facts, id(LensFacet::Effects), scan.callees);
  quorvel::core::push_lens_fact_items(facts, id(LensFacet::Control), scan.control);
  quorvel::core::push_lens_fact_set(facts, id(LensFacet::Failures), scan.failures);
  quorvel::core::push_lens_fact_items(facts, id(LensFacet::Resources), scan.resources);

  std::vector<std::string> signature;
  uint64_t arity = 0;
  bool method = false;
  if (sig.decl != nullptr) {
    for (const Param& p : sig.decl->inputs) {
      // `self` parameters are not counted but mark the function as a method. `fn f(&self, a: u8)`
      // gives `arity=1` and `method`.
      if (p.self_kind == SelfKind::None) {
        ++arity;
      } else {
        method = true;
      }
    }
  }
  // The entries go in this order: arity, `async`, `method`, parameter types in order, then return
  // types. `async fn f(x: Vec<u8>) -> bool` gives `arity=1`, `async`, `param:Vec`, `param:u8`,
  // `ret:bool`.
  signature.push_back("arity=" + std::to_string(arity));
  if (sig.header.coroutine == CoroutineKind::Async ||
      sig.header.coroutine == CoroutineKind::AsyncGen) {
    signature.emplace_back("async");
  }
  if (method) signature.emplace_back("method");
  if (sig.decl != nullptr) {
    for (const Param& p : sig.decl->inputs) {
      if (p.self_kind != SelfKind::None || p.ty == nullptr) continue;
      std::vector<std::string> names;
      collect_rs_type_names(*p.ty, item_names, names);
      for (const std::string& n : names) signature.push_back("param:" + n);
    }
    if (sig.decl->output != nullptr) {
      std::vector<std::string> names;
      collect_rs_type_names(*sig.decl->output, item_names, names);
      for (const std::string& n : names) signature.push_back("ret:" + n);
    }
  }
  quorvel::core::push_lens_fact_items(facts, id(LensFacet::Signature), std::move(signature));
  quorvel::core::push_lens_fact_items(facts, id(LensFacet::Decorators),
                                      collect_rs_attr_names(attrs));
  quorvel::core::push_lens_fact_item(facts, id(LensFacet::Scope), std::move(scope_text));
  return facts;
}

std::vector<LensFact> rs_struct_lens_facts(const ItemStruct& item, const ItemNames& item_names) {
  std::vector<LensFact> facts;
  // A struct's facts are its field schema and attribute names only; structs get no scope or
  // signature.
  quorvel::core::push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Schema),
                                      collect_rs_field_schema(item.data, item_names));
  quorvel::core::push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Decorators),
                                      collect_rs_attr_names(item.attrs));
  return facts;
}

std::vector<LensFact> rs_enum_lens_facts(const ItemEnum& item, const ItemNames& item_names) {
  std::vector<std::string> schema;
  // Each variant's sorted field schemas are joined by spaces, and then the variants are sorted.
  // Variant names are left out, so a unit variant gives an empty string.
  for (const Variant& v : item.variants) {
    std::string joined;
    std::vector<std::string> fields = collect_rs_field_schema(v.data, item_names);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined.append(fields[i]);
    }
    schema.push_back(std::move(joined));
  }
  std::sort(schema.begin(), schema.end());
  std::vector<LensFact> facts;
  quorvel::core::push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Schema),
                                      std::move(schema));
  quorvel::core::push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Decorators),
                                      collect_rs_attr_names(item.attrs));
  return facts;
}

}  // namespace rs_canon
