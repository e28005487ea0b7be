/*
 * Turns one Rust file's text into definitions. extract_rs_defs parses the text and builds the line
 * index and the import map. When lens facets are requested it also collects top-level item names.
 * walk_rs_items then descends through inline modules and pushes definitions into the shared
 * context. Functions and methods with non-trivial bodies get an optional lens definition, then
 * their own definition with analysis and reach set. Types, traits, constants and aliases get
 * printed shapes instead. Repeated kind and name pairs are dropped at the end.
 */
#include "rs_canon/extract.h"

#include <memory>

#include "core/kind.h"
#include "core/lens.h"
#include "core/line_index.h"
#include "core/naming.h"
#include "core/stack_room.h"
#include "rs_canon/analysis.h"
#include "rs_canon/frontend.h"
#include "rs_canon/imports.h"
#include "rs_canon/lens_facts.h"
#include "rs_canon/parse/parser.h"
#include "rs_canon/printer.h"

namespace rs_canon {

using namespace ast;
using quorvel::core::Def;
using quorvel::core::KindSpec;

namespace {

// State for one file's walk. `line_index`, `file` and `defs` are references, so the context must
// not outlive the locals of extract_rs_defs they point to. An empty `facets` means lenses are off,
// and every lens step is skipped.
struct RustFileContext {
  std::vector<uint8_t> facets;
  std::string_view text;  // as read
  const quorvel::core::LineIndex& line_index;
  const quorvel::core::SharedStr& file;
  size_t offset;  // bytes dropped before the parsed text
  ImportMap import_map;
  ItemNames item_names;  // filled only with lenses on
  std::vector<Def>& defs;
};

// True for a bare name like `x`. `<T>::x`, `::x` and `a::x` are not one-segment paths.
bool is_one_segment_path(const ExprPath& p) {
  return p.qself == nullptr && !p.path.global && p.path.segments.size() == 1;
}

bool is_trivial_expr(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Lit:
      return true;
    case ExprKind::Path:
      return is_one_segment_path(e.as<ExprPath>());
    case ExprKind::MacCall:
      return is_trivial_rs_macro(*e.as<ExprMacCall>().mac);
    // Under `return`, a path of any length counts, unlike a bare path statement. A valueless
    // `return` counts too.
    case ExprKind::Ret: {
      const Expr* v = e.as<ExprRet>().value;
      if (v == nullptr) return true;
      if (v->kind == ExprKind::Lit || v->kind == ExprKind::Path) return true;
      return v->kind == ExprKind::MacCall && is_trivial_rs_macro(*v->as<ExprMacCall>().mac);
    }
    default:
      return false;
  }
}

// `qualify("a::b", "f")` gives `a::b::f`. An empty prefix gives the name alone.
std::string qualify(std::string_view prefix, std::string_view name) {
  std::string out;
  if (!prefix.empty()) {
    out.append(prefix);
    out.append("::");
  }
  out.append(name);
  return out;
}

void push_rs_def(RustFileContext& ctx, const KindSpec& kind, std::string name, const Item& item,
                 uint64_t args, std::optional<CanonBundle> bundle,
                 std::optional<std::string> shape) {
  // Text offsets start after the outer attributes and end at the span end, both measured in the
  // text as read, so line and column match the file on disk.
  auto [start, end] = rs_item_start_offset(ctx.text, item.attrs, item.span, ctx.offset);
  Def d;
  d.name = std::move(name);
  d.text_orig = std::string(ctx.text.substr(start, end - start));
  d.lang = "rs";
  d.kind = &kind;
  d.file = ctx.file;
  auto [line, col] = quorvel::core::offset_to_line_col(ctx.line_index, start);
  d.line = line;
  d.col = col;
  d.loc = quorvel::core::count_loc(d.text_orig);
  d.args = args;
  // With a bundle, its plain text becomes the cluster canonical and the rest fills an Analysis.
  // Without one, `shape` becomes the cluster canonical and no analysis is set.
  if (bundle) {
    d.cluster_canonical = std::move(bundle->plain_text);
    quorvel::core::Analysis a;
    a.xname_canonical = std::move(bundle->normalized_text);
    a.type3_lines = std::move(bundle->type3_lines);
    a.size = bundle->size;
    a.dialect = quorvel::core::Dialect::Rust;
    d.analysis = std::move(a);
    d.stmt_stream = std::move(bundle->stmt_stream);
  } else {
    d.cluster_canonical = std::move(shape);
  }
  ctx.defs.push_back(std::move(d));
}

void push_rs_lens_def(RustFileContext& ctx, const std::string& name, const Item& item,
                      const std::vector<quorvel::core::LensFact>& facts) {
  // Returns early when lenses are off. build_lens_def may also yield nothing, and then no lens
  // definition is added.
  if (ctx.facets.empty()) return;
  auto [start, end] = rs_item_start_offset(ctx.text, item.attrs, item.span, ctx.offset);
  auto [line, col] = quorvel::core::offset_to_line_col(ctx.line_index, start);
  quorvel::core::LensSite site{name, ctx.file, line, col,
                               quorvel::core::count_loc(ctx.text.substr(start, end - start))};
  if (auto lens = quorvel::core::build_lens_def("rs", quorvel::core::Dialect::Rust, site,
                                                ctx.facets, facts)) {
    ctx.defs.push_back(std::move(*lens));
  }
}

// A function-like item with a non-trivial body: its lens definition when lenses are on, then
// its definition under `name`.
void push_rs_fn_def(RustFileContext& ctx, const KindSpec& kind, std::string name, const ItemFn& fn,
                    CanonBundle bundle) {
  if (!ctx.facets.empty()) {
    std::string scope = render_rs_scope_text(fn.ident.name, fn.sig, *fn.body, ctx.item_names);
    push_rs_lens_def(
        ctx, name, fn,
        rs_fn_lens_facts(fn.sig, *fn.body, fn.attrs, ctx.item_names, std::move(scope)));
  }
  push_rs_def(ctx, kind, std::move(name), fn, count_rs_params(fn.sig), std::move(bundle),
              std::nullopt);
  // back() is the definition push_rs_def just added. The lens definition was pushed before it, so
  // this order of pushes is what puts the reach set on the right definition.
  ctx.defs.back().reach = compute_rs_reach_set(*fn.body, ctx.import_map);
}

// `prefix` grows by one module name on the way into an inline module and shrinks back after
// it, so thousands of nested modules cost one name's length each, not every prefix at once.
void walk_rs_items(const Seq<Item*>& items, std::string& prefix, RustFileContext& ctx) {
  // Inline modules nest as deep as the parser allows.
  if (quorvel::core::stack_room_low()) {
    // The walk resumes on a new stack with the same prefix and context, so the caller sees the
    // same effect as a direct call.
    return quorvel::core::run_on_fresh_stack([&] { walk_rs_items(items, prefix, ctx); });
  }
  for (const Item* item : items) {
    switch (item->kind) {
      case ItemKind::Const:
      case ItemKind::Static:
        // Only constants and statics whose name is_const_name accepts become definitions.
        if (quorvel::core::is_const_name(item->ident.name)) {
          push_rs_def(ctx, quorvel::core::KIND_CONSTANTS, qualify(prefix, item->ident.name), *item,
                      0, std::nullopt, std::nullopt);
        }
        break;
      case ItemKind::Fn: {
        const auto& fn = item->as<ItemFn>();
        // Bodiless functions are skipped, as are bodies made only of placeholders.
        if (fn.body == nullptr || is_trivial_rs_body(*fn.body)) break;
        push_rs_fn_def(ctx, quorvel::core::KIND_FUNCTIONS, qualify(prefix, fn.ident.name), fn,
                       analyze_rs_fn(fn));
        break;
      }
      case ItemKind::Impl: {
        const auto& impl = item->as<ItemImpl>();
        // Methods are named under the self type's last segment. `impl<T> a::Foo<T>` inside module
        // `m` gives `m::Foo::method`, and `&Foo` unwraps to `Foo`.
        std::string owner = qualify(prefix, rs_impl_type_text(*impl.self_ty));
        for (const Item* member : impl.items) {
          if (member->kind != ItemKind::Fn) continue;
          const auto& fn = member->as<ItemFn>();
          if (fn.body == nullptr || is_trivial_rs_body(*fn.body)) continue;
          push_rs_fn_def(ctx, quorvel::core::KIND_METHODS, qualify(owner, fn.ident.name), fn,
                         analyze_rs_impl_method(fn));
        }
        break;
      }
      case ItemKind::Trait: {
        const auto& trait = item->as<ItemTrait>();
        std::string owner = qualify(prefix, trait.ident.name);
        // The trait itself becomes an interface whose shape is its printed text. Only its default
        // methods with non-trivial bodies become methods, named `Trait::name`.
        push_rs_def(ctx, quorvel::core::KIND_INTERFACES, owner, *item, 0, std::nullopt,
                    print_rs_trait(trait));
        for (const Item* member : trait.items) {
          if (member->kind != ItemKind::Fn) continue;
          const auto& fn = member->as<ItemFn>();
          if (fn.body == nullptr || is_trivial_rs_body(*fn.body)) continue;
          push_rs_fn_def(ctx, quorvel::core::KIND_METHODS, qualify(owner, fn.ident.name), fn,
                         *analyze_rs_trait_method(fn));
        }
        break;
      }
      case ItemKind::Struct:
        // The struct's lens definition goes before its class definition. Unions get no lens.
        if (!ctx.facets.empty()) {
          push_rs_lens_def(ctx, qualify(prefix, item->ident.name), *item,
                           rs_struct_lens_facts(item->as<ItemStruct>(), ctx.item_names));
        }
        push_rs_def(ctx, quorvel::core::KIND_CLASSES, qualify(prefix, item->ident.name), *item, 0,
                    std::nullopt, print_rs_struct(item->as<ItemStruct>()));
        break;
      case ItemKind::Enum:
        if (!ctx.facets.empty()) {
          push_rs_lens_def(ctx, qualify(prefix, item->ident.name), *item,
                           rs_enum_lens_facts(item->as<ItemEnum>(), ctx.item_names));
        }
        push_rs_def(ctx, quorvel::core::KIND_CLASSES, qualify(prefix, item->ident.name), *item, 0,
                    std::nullopt, print_rs_enum(item->as<ItemEnum>()));
        break;
      case ItemKind::Union:
        push_rs_def(ctx, quorvel::core::KIND_CLASSES, qualify(prefix, item->ident.name), *item, 0,
                    std::nullopt, print_rs_union(item->as<ItemUnion>()));
        break;
      case ItemKind::TyAlias:
        push_rs_def(ctx, quorvel::core::KIND_TYPE_ALIASES, qualify(prefix, item->ident.name), *item,
                    0, std::nullopt, std::nullopt);
        break;
      case ItemKind::Mod: {
        const auto& mod = item->as<ItemMod>();
        // Only inline modules are walked. A `mod x;` declaration has no items in this text.
        if (mod.mod_kind == ModKind::Inline) {
          // The prefix is restored to its outer length afterwards. Inside `a`, a nested `mod b`
          // takes the prefix from `a` to `a::b` and back to `a`.
          const size_t outer = prefix.size();
          if (!prefix.empty()) prefix.append("::");
          prefix.append(mod.ident.name);
          walk_rs_items(mod.items, prefix, ctx);
          prefix.resize(outer);
        }
        break;
      }
      default:
        break;  // use, extern crate, extern blocks, macros, trait aliases
    }
  }
}

// Only these five ASCII bytes count. Vertical tab and non-ASCII spaces end the skip.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

bool is_trivial_rs_macro(const MacCall& mac) {
  if (mac.path.segments.empty()) return false;
  std::string_view last = mac.path.segments.back().ident.name;
  return last == "todo" || last == "panic" || last == "write" || last == "writeln" ||
         last == "matches" || last == "unreachable" || last == "unimplemented";
}

// An empty body is trivial. Any statement that is not an expression statement, with or without a
// semicolon, makes the body non-trivial.
bool is_trivial_rs_body(const Block& body) {
  for (const Stmt& s : body.stmts) {
    if (s.kind != StmtKind::Expr && s.kind != StmtKind::Semi) return false;
    if (s.expr == nullptr || !is_trivial_expr(*s.expr)) return false;
  }
  return true;
}

// A missing declaration gives zero. `fn f(&self, a: u8, b: u8)` gives 2.
uint64_t count_rs_params(const FnSig& sig) {
  if (sig.decl == nullptr) return 0;
  uint64_t n = 0;
  for (const Param& p : sig.decl->inputs) {
    if (p.self_kind == SelfKind::None) ++n;
  }
  return n;
}

// References unwrap however deep, so `&&mut Foo<T>` gives `Foo`. Tuples, slices and other non-path
// types give `<ty>`.
std::string rs_impl_type_text(const Ty& self_ty) {
  const Ty* t = &self_ty;
  while (t->kind == TyKind::Ref) t = t->as<TyRef>().referent;
  if (t->kind == TyKind::Path) {
    const Path& p = t->as<TyPath>().path;
    if (!p.segments.empty()) return std::string(p.segments.back().ident.name);
  }
  return "<ty>";
}

size_t skip_rs_trivia(std::string_view text, size_t p) {
  while (p < text.size()) {
    char c = text[p];
    if (is_ascii_space(c)) {
      ++p;
    } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '/') {
      size_t nl = text.find('\n', p);
      p = nl == std::string_view::npos ? text.size() : nl;
    } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
      size_t close = text.find("*/", p + 2);
      p = close == std::string_view::npos ? text.size() : close + 2;
    } else {
      break;
    }
  }
  return p;
}

std::pair<size_t, size_t> rs_item_start_offset(std::string_view text, const Seq<Attribute>& attrs,
                                               Span span, size_t offset) {
  // Span offsets are relative to the parsed text, so adding `offset` makes them index the text as
  // read.
  size_t s = span.lo + offset;
  size_t e = span.hi + offset;
  // Inner attributes at the top of a body come after the outer ones; the text starts after
  // the last outer attribute, never inside the body.
  const Attribute* last_outer = nullptr;
  for (const Attribute& a : attrs) {
    if (a.style == AttrStyle::Outer) last_outer = &a;
  }
  // With no outer attributes, the item starts at its span start.
  if (last_outer == nullptr) return {s, e};
  // For `#[inline]\n  fn f() {}`, the start skips the newline and spaces and lands on `fn`.
  return {skip_rs_trivia(text, last_outer->span.hi + offset), e};
}

std::vector<Def> extract_rs_defs(std::string_view text, const quorvel::core::SharedStr& path,
                                 const quorvel::core::RequestedKinds& requested) {
  // A file that fails to parse yields no definitions rather than an error.
  std::unique_ptr<Tree> tree = parse_file(text);
  if (!tree) return {};
  quorvel::core::LineIndex index = quorvel::core::build_line_index(text);
  std::vector<Def> defs;
  // Aggregate order follows the struct: facets, text, line index, path, prefix length, import map,
  // empty item names, output vector.
  RustFileContext ctx{quorvel::core::select_lens_facets(requested),
                      text,
                      index,
                      path,
                      tree->prefix_len,
                      build_rs_import_map(collect_rs_use_entries(tree->crate)),
                      {},
                      defs};
  // Item names feed only lens facts and scope text, which run only when facets are non-empty.
  if (!ctx.facets.empty()) ctx.item_names = collect_rs_item_names(tree->crate);
  std::string prefix;
  walk_rs_items(tree->crate.items, prefix, ctx);
  // Dedup runs after every item is walked, keeping the first of each kind and name. A later method
  // with the same qualified name as an earlier one is dropped.
  dedup_rs_defs(defs);
  return defs;
}

}  // namespace rs_canon
