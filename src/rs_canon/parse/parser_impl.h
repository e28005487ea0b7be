// The parser's shared cursor, keyword table and error helpers; each grammar
// area (items, statements, expressions, patterns, types, paths, attributes)
// implements its part of `Parser` in a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/stack_room.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon::detail {

using namespace rs_canon::ast;
using quorvel::core::on_fresh_stack;

// Thrown on the first syntax error; the whole file is rejected.
struct SyntaxError {
  std::string message;
  std::uint32_t offset;
};

enum class Kw : std::uint8_t {
  None,
  // Strict keywords of every edition.
  As,
  Break,
  Const,
  Continue,
  Crate,
  Else,
  Enum,
  Extern,
  False,
  Fn,
  For,
  If,
  Impl,
  In,
  Let,
  Loop,
  Match,
  Mod,
  Move,
  Mut,
  Pub,
  Ref,
  Return,
  SelfLower,
  SelfUpper,
  Static,
  Struct,
  Super,
  Trait,
  True,
  Type,
  Unsafe,
  Use,
  Where,
  While,
  // Reserved for the future.
  Abstract,
  Become,
  Box,
  Do,
  Final,
  Macro,
  Override,
  Priv,
  Typeof,
  Unsized,
  Virtual,
  Yield,
  // Keywords added by later editions: keywords where only a keyword fits.
  Async,
  Await,
  Dyn,
  Try,
  Gen,
  // Weak keywords.
  Union,
  Auto,
  Default,
  Safe,
  Raw,
  MacroRules,
  Underscore,
};

Kw keyword_of(std::string_view text);

// Expression restrictions, as rustc names them.
enum Restriction : std::uint8_t {
  kStmtExpr = 1,         // statement start: a block-like expression ends the statement
  kNoStructLiteral = 2,  // conditions and scrutinees: `Path {` is not a struct literal
  kAllowLet = 4,         // `let` is an expression here (conditions, guards, `&&` chains)
};

enum class PathStyle : std::uint8_t { Expr, Type, Mod };

// How a parameter list names its parameters.
enum class ParamNames : std::uint8_t {
  Required,        // `pattern: Type`: functions, methods, foreign functions
  TraitFn,         // a pattern and `:` (2018 on), or a bare type (2015, anonymous)
  UnlessTypeOnly,  // `fn(u8)` and `fn(x: u8)` of function pointer types: named only when `ident:`
};

// Where an item stands: which kinds it may be.
enum class ItemCtx : std::uint8_t { Module, Trait, Impl, Foreign, Block };

class Parser {
 public:
  Parser(Tree& tree, const std::vector<std::uint32_t>& partner);
  void parse_crate();

 private:
  // ---- cursor (parser.cpp)
  const Token& tok() const { return cur_; }
  TokKind kind() const { return cur_.kind; }
  Kw kw() const { return cur_.kind == TokKind::Ident && !cur_.raw ? kw_[pos_] : Kw::None; }
  bool is_kw(Kw k) const { return kw() == k; }
  // The token `n` ahead of the current one (0 is the current token, unsplit).
  const Token& look(std::size_t n) const {
    std::size_t i = pos_ + n;
    return i < toks_.size() ? toks_[i] : toks_.back();
  }
  Kw look_kw(std::size_t n) const {
    std::size_t i = pos_ + n;
    if (i >= toks_.size()) return Kw::None;
    const Token& t = toks_[i];
    return t.kind == TokKind::Ident && !t.raw ? kw_[i] : Kw::None;
  }
  bool look_is(std::size_t n, TokKind k) const { return look(n).kind == k; }
  std::string_view text_of(const Token& t) const { return src_.substr(t.lo, t.hi - t.lo); }
  std::uint32_t lo() const { return cur_.lo; }
  std::uint32_t prev_hi() const { return prev_hi_; }
  Span span_from(std::uint32_t lo) const { return Span{lo, prev_hi_}; }
  void bump();
  bool check(TokKind k) const { return cur_.kind == k; }
  bool eat(TokKind k) {
    if (cur_.kind != k) return false;
    bump();
    return true;
  }
  bool eat_kw(Kw k) {
    if (kw() != k) return false;
    bump();
    return true;
  }
  void expect(TokKind k, const char* what);
  void expect_kw(Kw k, const char* what);
  // Glued tokens broken in two: `>>` as `>` `>`, `&&` as `&` `&`, ...
  bool check_gt() const;
  bool eat_gt();
  bool check_lt() const {
    return cur_.kind == TokKind::Lt || cur_.kind == TokKind::Shl || cur_.kind == TokKind::LArrow ||
           cur_.kind == TokKind::Le || cur_.kind == TokKind::ShlEq;
  }
  bool eat_lt();
  bool check_and() const { return cur_.kind == TokKind::And || cur_.kind == TokKind::AndAnd; }
  bool eat_and();
  bool check_or() const { return cur_.kind == TokKind::Or || cur_.kind == TokKind::OrOr; }
  bool eat_or();
  bool eat_plus() { return eat(TokKind::Plus); }
  [[noreturn]] void fail(const std::string& msg) const;
  [[noreturn]] void fail_at(const std::string& msg, std::uint32_t offset) const;

  // Identifiers.
  bool is_ident() const;               // a non-reserved identifier (raw ones too)
  bool is_path_segment_start() const;  // identifier or self/super/crate/Self
  Ident parse_ident(const char* what);
  Ident take_ident();  // the current token as an Ident, bumped
  bool is_reserved(Kw k) const;

  // One level of nesting (an expression, pattern, type, item, use tree or `let ... else`
  // inside another); past `kMaxNesting` levels the file is rejected. Flat chains (operators,
  // postfix links, `else if`) are read in loops and add no level.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser);
    ~DepthGuard() { --p.depth_; }
  };
  // Each recursive rule starts with
  //   if (quorvel::core::stack_room_low()) return on_fresh_stack([&] { return <the same call>; });
  // so nesting as deep as `kMaxNesting` never overflows the thread's stack, however small it is.

  template <class T>
  T* make() {
    return arena_.make<T>();
  }
  template <class T>
  Seq<T> seq(const std::vector<T>& v) {
    return arena_.copy(v.data(), v.size());
  }
  Lit* make_lit(const Token& t);
  Lit lit_of(const Token& t);

  // ---- attributes (attributes.cpp)
  bool check_outer_attr() const;
  bool check_inner_attr() const;
  void parse_outer_attrs(std::vector<Attribute>& out);
  void parse_inner_attrs(std::vector<Attribute>& out);
  Attribute parse_attr(AttrStyle style);
  void parse_delim_tokens(Delim& delim, std::uint32_t& begin, std::uint32_t& end, Span& span);
  Visibility parse_visibility();

  // ---- items (item.cpp)
  Item* parse_item(std::vector<Attribute>& attrs, ItemCtx ctx, bool required);
  bool is_item_start(ItemCtx ctx) const;
  bool is_fn_front_matter() const;
  void parse_items_until(TokKind close, std::vector<Item*>& items, ItemCtx ctx);
  Item* parse_fn(std::uint32_t lo, ItemCtx ctx);
  FnHeader parse_fn_header();
  FnDecl* parse_fn_decl(ParamNames names, bool allow_self);
  // `late_pattern` is set when a trait function's parameter is a pattern only editions 2018
  // and later read as one.
  Param parse_param(bool first, bool allow_self, ParamNames names, bool& late_pattern);
  bool param_pattern_then_colon();
  Item* parse_struct_or_union(std::uint32_t lo, bool is_union);
  Item* parse_enum(std::uint32_t lo);
  void parse_named_fields(std::vector<FieldDef>& fields);
  void parse_tuple_fields(std::vector<FieldDef>& fields);
  Item* parse_trait(std::uint32_t lo);
  Item* parse_impl(std::uint32_t lo);
  Item* parse_use(std::uint32_t lo);
  UseTree* parse_use_tree();
  Item* parse_macro_rules(std::uint32_t lo);
  Item* parse_item_mac(std::uint32_t lo, ItemCtx ctx);
  MacCall* parse_mac_args(Path path, std::uint32_t lo);

  // ---- generics and bounds (types.cpp)
  Generics parse_generics();
  bool choose_generics_over_qpath() const;
  void parse_generic_params(std::vector<GenericParam>& out);
  void parse_where_clause(WhereClause& wc);
  void parse_bounds(std::vector<GenericBound>& out, bool allow_plus);
  bool can_begin_bound() const;
  GenericBound parse_bound();
  void parse_for_binder(std::vector<GenericParam>& out);

  // ---- types (types.cpp)
  Ty* parse_ty();  // `+` allowed
  Ty* parse_ty_no_plus();
  Ty* parse_ty_common(bool allow_plus, bool allow_cvarargs);
  Ty* parse_ret_ty();  // after `->`
  TyFnPtr* parse_fn_ptr(std::uint32_t lo, std::vector<GenericParam> binder);
  Ty* parse_bare_trait_object(std::uint32_t lo, Ty* first, bool allow_plus);

  // ---- paths (path.cpp)
  Path parse_path(PathStyle style);
  void parse_path_segments(PathStyle style, std::vector<PathSegment>& segs);
  GenericArgs* parse_generic_args_angle();
  GenericArgs* parse_generic_args_paren();
  QSelf* parse_qpath(PathStyle style, Path& path);
  bool is_qpath_start() const { return cur_.kind == TokKind::Lt || cur_.kind == TokKind::Shl; }
  // `<`, `<<`, `<-` or `(` after a type path segment.
  bool is_args_start() const {
    return cur_.kind == TokKind::Lt || cur_.kind == TokKind::Shl || cur_.kind == TokKind::LArrow;
  }

  // ---- statements and blocks (statement.cpp)
  Block* parse_block(std::vector<Attribute>* inner_attrs_out, BlockCheckMode rules);
  Block* parse_block_body(std::uint32_t lo, BlockCheckMode rules);
  bool parse_full_stmt(std::vector<Stmt>& out);
  Stmt parse_let(std::vector<Attribute>& attrs, std::uint32_t lo);
  Expr* parse_stmt_path_start(std::vector<Attribute>& attrs, std::uint32_t lo, Stmt& stmt);
  static bool requires_semi(const Expr* e);

  // ---- expressions (expression.cpp)
  Expr* parse_expr();
  Expr* parse_expr_res(std::uint8_t res, std::vector<Attribute>* attrs);
  Expr* parse_assoc(int min_prec, std::uint8_t res, std::vector<Attribute>* attrs);
  Expr* parse_assoc_rest(int min_prec, std::uint8_t res, Expr* lhs, std::uint32_t lo);
  Expr* parse_prefix(std::uint8_t res, std::vector<Attribute>* attrs);
  Expr* parse_prefix_operand(std::uint8_t res);
  Expr* parse_dot_or_call_with(std::uint8_t res, Expr* e, std::uint32_t lo);
  Expr* parse_bottom(std::uint8_t res);
  Expr* parse_path_start_expr(std::uint8_t res, std::uint32_t lo);
  Expr* finish_path_expr(std::uint8_t res, std::uint32_t lo, QSelf* qself, Path path);
  Expr* parse_lit_expr();
  Expr* parse_if(std::uint32_t lo);
  Expr* parse_cond();
  void check_let_chain(const Expr* e);
  Expr* parse_match(std::uint32_t lo);
  Expr* parse_closure(std::uint32_t lo, std::uint8_t res);
  Expr* parse_labeled(std::uint32_t lo);
  Expr* parse_struct_lit(std::uint32_t lo, QSelf* qself, Path path);
  Expr* parse_range_prefix(std::uint8_t res);
  bool can_begin_expr() const;
  void parse_call_args(std::vector<Expr*>& args);
  Expr* parse_field_or_method(Expr* e, std::uint32_t lo);
  template <class T>
  T* mk_expr(std::uint32_t lo) {
    T* e = make<T>();
    e->kind = T::kKind;
    e->span = Span{lo, prev_hi_};
    return e;
  }
  void attach_attrs(Expr* e, std::vector<Attribute>* attrs);

  // ---- patterns (pattern.cpp)
  Pat* parse_pat_top();     // alternatives allowed, leading `|` allowed
  Pat* parse_pat_no_top();  // a single alternative
  Expr* parse_pat_range_bound();
  bool can_begin_pat_range_end() const;
  Pat* parse_pat_ident(std::uint32_t lo, bool by_ref, Mutability ref_mut, Mutability mutbl);
  Pat* finish_pat_path(std::uint32_t lo, QSelf* qself, Path path);
  template <class T>
  T* mk_pat(std::uint32_t lo) {
    T* p = make<T>();
    p->kind = T::kKind;
    p->span = Span{lo, prev_hi_};
    return p;
  }
  template <class T>
  T* mk_ty(std::uint32_t lo) {
    T* t = make<T>();
    t->kind = T::kKind;
    t->span = Span{lo, prev_hi_};
    return t;
  }

  Tree& tree_;
  Arena& arena_;
  std::string_view src_;
  const std::vector<Token>& toks_;
  const std::vector<std::uint32_t>& partner_;
  std::vector<Kw> kw_;
  std::size_t pos_ = 0;
  Token cur_;
  std::uint32_t prev_hi_ = 0;
  TokKind prev_kind_ = TokKind::Eof;
  int depth_ = 0;
};

}  // namespace rs_canon::detail
