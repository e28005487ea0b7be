// The Python syntax tree, shaped like CPython 3.13's `ast` module: one struct
// per node class, named as CPython names it, with CPython's fields in
// CPython's order. The tree is plain data living in an arena owned by `Tree`;
// every node is trivially destructible and never changes after parsing.
//
// Walking: every statement, expression, pattern and type parameter starts
// with a kind tag; switch on it and downcast with `as<T>()`:
//
//   switch (e->kind) {
//     case ExprKind::BinOp: { const BinOp& b = e->as<BinOp>(); ... }
//   }
//
// Conventions for every node below:
// - `start`, `end`: byte offsets into `Tree::source` (start inclusive, end
//   exclusive), on UTF-8 character boundaries, counted in the text as handed
//   to the parser (a leading BOM included). Every node that carries
//   lineno/col_offset in CPython has them, at exactly CPython's positions;
//   the helper nodes (arguments, comprehension, withitem, match_case) have
//   them too, as documented on each.
// - Optional child nodes are null pointers when missing.
// - Identifiers are `std::string_view`s (NFKC-normalised like CPython's);
//   an optional identifier is empty when missing (Python has no empty names).
// - Lists are `Seq<T>`: a pointer and a count, iterable with range-for.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/arena.h"

namespace py_canon {

// Lists and the arena are the shared tree types of every front end.
using quorvel::core::Arena;
using quorvel::core::Seq;

// ---------------------------------------------------------------------------
// Operators and contexts (printed as bare class names: Add(), Load(), ...).

enum class ExprContext : std::uint8_t { Load, Store, Del };
enum class BoolOpKind : std::uint8_t { And, Or };
enum class OperatorKind : std::uint8_t {
  Add,
  Sub,
  Mult,
  MatMult,
  Div,
  Mod,
  Pow,
  LShift,
  RShift,
  BitOr,
  BitXor,
  BitAnd,
  FloorDiv
};
enum class UnaryOpKind : std::uint8_t { Invert, Not, UAdd, USub };
enum class CmpOpKind : std::uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

// CPython class names: "Load", "And", "Add", "Invert", "Eq", ...
std::string_view class_name(ExprContext ctx);
std::string_view class_name(BoolOpKind op);
std::string_view class_name(OperatorKind op);
std::string_view class_name(UnaryOpKind op);
std::string_view class_name(CmpOpKind op);

// ---------------------------------------------------------------------------
// Expressions.

enum class ExprKind : std::uint8_t {
  BoolOp,
  NamedExpr,
  BinOp,
  UnaryOp,
  Lambda,
  IfExp,
  Dict,
  Set,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  Compare,
  Call,
  FormattedValue,
  Interpolation,
  JoinedStr,
  TemplateStr,
  Constant,
  Attribute,
  Subscript,
  Starred,
  Name,
  List,
  Tuple,
  Slice
};

struct Expr {
  ExprKind kind;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return kind == T::kKind;
  }
};

// CPython class name of the expression ("BinOp", "Constant", ...).
std::string_view class_name(const Expr& e);

struct arguments;
struct comprehension;
struct keyword;

// BoolOp(op, values)
struct BoolOp : Expr {
  static constexpr ExprKind kKind = ExprKind::BoolOp;
  BoolOpKind op;
  Seq<Expr*> values;
};

// NamedExpr(target, value)
struct NamedExpr : Expr {
  static constexpr ExprKind kKind = ExprKind::NamedExpr;
  Expr* target;
  Expr* value;
};

// BinOp(left, op, right)
struct BinOp : Expr {
  static constexpr ExprKind kKind = ExprKind::BinOp;
  Expr* left;
  OperatorKind op;
  Expr* right;
};

// UnaryOp(op, operand)
struct UnaryOp : Expr {
  static constexpr ExprKind kKind = ExprKind::UnaryOp;
  UnaryOpKind op;
  Expr* operand;
};

// Lambda(args, body). `args` is never null (an empty arguments node for
// `lambda: 0`).
struct Lambda : Expr {
  static constexpr ExprKind kKind = ExprKind::Lambda;
  arguments* args;
  Expr* body;
};

// IfExp(test, body, orelse): `body if test else orelse`.
struct IfExp : Expr {
  static constexpr ExprKind kKind = ExprKind::IfExp;
  Expr* test;
  Expr* body;
  Expr* orelse;
};

// Dict(keys, values). A null key stands for a `**mapping` entry.
struct Dict : Expr {
  static constexpr ExprKind kKind = ExprKind::Dict;
  Seq<Expr*> keys;
  Seq<Expr*> values;
};

// Set(elts)
struct Set : Expr {
  static constexpr ExprKind kKind = ExprKind::Set;
  Seq<Expr*> elts;
};

// ListComp(elt, generators)
struct ListComp : Expr {
  static constexpr ExprKind kKind = ExprKind::ListComp;
  Expr* elt;
  Seq<comprehension*> generators;
};

// SetComp(elt, generators)
struct SetComp : Expr {
  static constexpr ExprKind kKind = ExprKind::SetComp;
  Expr* elt;
  Seq<comprehension*> generators;
};

// DictComp(key, value, generators)
struct DictComp : Expr {
  static constexpr ExprKind kKind = ExprKind::DictComp;
  Expr* key;
  Expr* value;
  Seq<comprehension*> generators;
};

// GeneratorExp(elt, generators)
struct GeneratorExp : Expr {
  static constexpr ExprKind kKind = ExprKind::GeneratorExp;
  Expr* elt;
  Seq<comprehension*> generators;
};

// Await(value)
struct Await : Expr {
  static constexpr ExprKind kKind = ExprKind::Await;
  Expr* value;
};

// Yield(value?)
struct Yield : Expr {
  static constexpr ExprKind kKind = ExprKind::Yield;
  Expr* value;
};

// YieldFrom(value)
struct YieldFrom : Expr {
  static constexpr ExprKind kKind = ExprKind::YieldFrom;
  Expr* value;
};

// Compare(left, ops, comparators)
struct Compare : Expr {
  static constexpr ExprKind kKind = ExprKind::Compare;
  Expr* left;
  Seq<CmpOpKind> ops;
  Seq<Expr*> comparators;
};

// Call(func, args, keywords)
struct Call : Expr {
  static constexpr ExprKind kKind = ExprKind::Call;
  Expr* func;
  Seq<Expr*> args;
  Seq<keyword*> keywords;
};

struct JoinedStr;

// FormattedValue(value, conversion, format_spec?): one `{...}` of an
// f-string.
// - `conversion`: CPython's integer: -1 none, 115 !s, 114 !r, 97 !a; a
//   self-documenting `{x=}` without conversion and format spec gets 114.
// - `format_spec`: the part after ':' as a JoinedStr (CPython's shape in its
//   `values`, the elements as written in its single part).
// Beyond CPython, as written:
// - `conversion_char`: 's', 'r', 'a' when written with '!', else 0.
// - `has_debug`: written with '=' (self-documenting).
// - `debug_lead`: source text between '{' and the expression;
//   `debug_trail`: source text after the expression up to and including the
//   '=' and the whitespace after it. Both are views into `Tree::source`.
struct FormattedValue : Expr {
  static constexpr ExprKind kKind = ExprKind::FormattedValue;
  Expr* value;
  int conversion = -1;
  JoinedStr* format_spec = nullptr;
  char conversion_char = 0;
  bool has_debug = false;
  std::string_view debug_lead;
  std::string_view debug_trail;
};

// Interpolation(value, str, conversion, format_spec?): one `{...}` of a
// t-string. `str` is the expression's source text. The as-written fields are
// those of FormattedValue.
struct Interpolation : Expr {
  static constexpr ExprKind kKind = ExprKind::Interpolation;
  Expr* value;
  std::string_view str;
  int conversion = -1;
  JoinedStr* format_spec = nullptr;
  char conversion_char = 0;
  bool has_debug = false;
  std::string_view debug_lead;
  std::string_view debug_trail;
};

// One implicitly concatenated piece of a string, byte-string, f-string or
// t-string literal, as written.
// - `start`, `end`: the piece's range, prefix and quotes included.
// - `is_fstring`: an f-string or t-string piece; otherwise a plain string or
//   byte-string piece.
// - `value`: decoded text of a plain piece (escapes resolved; for bytes, the
//   raw bytes).
// - `elements`: the elements of an f-/t-string piece in order: a literal
//   element is a Constant holding its decoded text (doubled braces already
//   single); an interpolation element is a FormattedValue (f-string) or an
//   Interpolation (t-string).
// - `raw`, `bytes`, `u_prefix`, `t_string`: prefix letters.
struct StrPart {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool is_fstring = false;
  bool raw = false;
  bool bytes = false;
  bool u_prefix = false;
  bool t_string = false;
  std::string_view value;
  Seq<Expr*> elements;
};

// JoinedStr(values): an f-string expression.
// - `values`: CPython's list: Constant (merged literal text) and
//   FormattedValue nodes.
// - `parts`: the implicitly concatenated pieces as written (plain and
//   f-string pieces). For a format spec, one f-string piece holding the spec's
//   elements.
struct JoinedStr : Expr {
  static constexpr ExprKind kKind = ExprKind::JoinedStr;
  Seq<Expr*> values;
  Seq<StrPart> parts;
};

// TemplateStr(values): a t-string expression (Constant and Interpolation
// values); `parts` as for JoinedStr.
struct TemplateStr : Expr {
  static constexpr ExprKind kKind = ExprKind::TemplateStr;
  Seq<Expr*> values;
  Seq<StrPart> parts;
};

enum class ConstKind : std::uint8_t {
  None,
  True,
  False,
  Ellipsis,
  Str,     // `str`: decoded UTF-8 text
  Bytes,   // `str`: the bytes
  Int,     // `int_value`
  BigInt,  // `str`: decimal digits of an integer above 2**64-1
  Float,   // `float_value`
  Complex  // `float_value`: the imaginary part (the real part is 0)
};

// Constant(value, kind?). `kind` is CPython's 'u' marker: `u_kind` is true
// for a string whose first piece has a u prefix.
// `parts`: for Str and Bytes, the implicitly concatenated pieces as written
// (`str` is all of them joined); for a literal element inside an f-string,
// empty.
struct Constant : Expr {
  static constexpr ExprKind kKind = ExprKind::Constant;
  ConstKind value_kind = ConstKind::None;
  bool u_kind = false;
  std::string_view str;
  std::uint64_t int_value = 0;
  double float_value = 0;
  Seq<StrPart> parts;
};

// Attribute(value, attr, ctx)
struct Attribute : Expr {
  static constexpr ExprKind kKind = ExprKind::Attribute;
  Expr* value;
  std::string_view attr;
  ExprContext ctx;
};

// Subscript(value, slice, ctx)
struct Subscript : Expr {
  static constexpr ExprKind kKind = ExprKind::Subscript;
  Expr* value;
  Expr* slice;
  ExprContext ctx;
};

// Starred(value, ctx)
struct Starred : Expr {
  static constexpr ExprKind kKind = ExprKind::Starred;
  Expr* value;
  ExprContext ctx;
};

// Name(id, ctx)
struct Name : Expr {
  static constexpr ExprKind kKind = ExprKind::Name;
  std::string_view id;
  ExprContext ctx;
};

// List(elts, ctx)
struct List : Expr {
  static constexpr ExprKind kKind = ExprKind::List;
  Seq<Expr*> elts;
  ExprContext ctx;
};

// Tuple(elts, ctx). `parenthesized`: written inside its own parentheses.
struct Tuple : Expr {
  static constexpr ExprKind kKind = ExprKind::Tuple;
  Seq<Expr*> elts;
  ExprContext ctx;
  bool parenthesized = false;
};

// Slice(lower?, upper?, step?)
struct Slice : Expr {
  static constexpr ExprKind kKind = ExprKind::Slice;
  Expr* lower;
  Expr* upper;
  Expr* step;
};

// ---------------------------------------------------------------------------
// Helper nodes.

// comprehension(target, iter, ifs, is_async). Range: from `for` (or `async`)
// to the end of the last condition or of the iterable.
struct comprehension {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Expr* target;
  Expr* iter;
  Seq<Expr*> ifs;
  int is_async = 0;
};

// arg(arg, annotation?, type_comment?). The range covers the name and the
// annotation; a parameter's default lives in `arguments`.
struct arg {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view arg;
  Expr* annotation = nullptr;
};

// arguments(posonlyargs, args, vararg?, kwonlyargs, kw_defaults, kwarg?,
// defaults)
// - `kw_defaults`: one entry per kwonlyarg, null when it has no default.
// - `defaults`: the defaults of the last positional (posonly then regular)
//   parameters that have one.
// - range: from the first parameter to the end of the last (a trailing comma
//   excluded); empty, where they would stand, when there are none.
struct arguments {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Seq<arg*> posonlyargs;
  Seq<arg*> args;
  arg* vararg = nullptr;
  Seq<arg*> kwonlyargs;
  Seq<Expr*> kw_defaults;
  arg* kwarg = nullptr;
  Seq<Expr*> defaults;
};

// keyword(arg?, value). `arg` empty for `**mapping`.
struct keyword {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view arg;
  Expr* value;
};

// alias(name, asname?). `name` is the dotted name as written, without
// spaces ("a.b.c"); "*" for `from m import *`.
struct alias {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view name;
  std::string_view asname;
};

// withitem(context_expr, optional_vars?). Range: the expression and its
// `as` target.
struct withitem {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Expr* context_expr;
  Expr* optional_vars = nullptr;
};

struct Stmt;

// ExceptHandler(type?, name?, body)
struct ExceptHandler {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Expr* type = nullptr;
  std::string_view name;
  Seq<Stmt*> body;
};

// ---------------------------------------------------------------------------
// Patterns (match statement).

enum class PatternKind : std::uint8_t {
  MatchValue,
  MatchSingleton,
  MatchSequence,
  MatchMapping,
  MatchClass,
  MatchStar,
  MatchAs,
  MatchOr
};

struct Pattern {
  PatternKind kind;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
};

std::string_view class_name(const Pattern& p);

// MatchValue(value)
struct MatchValue : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchValue;
  Expr* value;
};

// MatchSingleton(value): None, True or False.
struct MatchSingleton : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchSingleton;
  ConstKind value;
};

// MatchSequence(patterns)
struct MatchSequence : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchSequence;
  Seq<Pattern*> patterns;
};

// MatchMapping(keys, patterns, rest?)
struct MatchMapping : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchMapping;
  Seq<Expr*> keys;
  Seq<Pattern*> patterns;
  std::string_view rest;
};

// MatchClass(cls, patterns, kwd_attrs, kwd_patterns)
struct MatchClass : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchClass;
  Expr* cls;
  Seq<Pattern*> patterns;
  Seq<std::string_view> kwd_attrs;
  Seq<Pattern*> kwd_patterns;
};

// MatchStar(name?)
struct MatchStar : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchStar;
  std::string_view name;
};

// MatchAs(pattern?, name?)
struct MatchAs : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchAs;
  Pattern* pattern = nullptr;
  std::string_view name;
};

// MatchOr(patterns)
struct MatchOr : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchOr;
  Seq<Pattern*> patterns;
};

// match_case(pattern, guard?, body). Range: from `case` to the end of the
// body.
struct match_case {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Pattern* pattern;
  Expr* guard = nullptr;
  Seq<Stmt*> body;
};

// ---------------------------------------------------------------------------
// Type parameters (PEP 695/696).

enum class TypeParamKind : std::uint8_t { TypeVar, ParamSpec, TypeVarTuple };

// TypeVar(name, bound?, default_value?); ParamSpec(name, default_value?);
// TypeVarTuple(name, default_value?). `bound` is always null for the last two.
struct TypeParam {
  TypeParamKind kind;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view name;
  Expr* bound = nullptr;
  Expr* default_value = nullptr;
};

std::string_view class_name(const TypeParam& t);

// ---------------------------------------------------------------------------
// Statements.

enum class StmtKind : std::uint8_t {
  FunctionDef,  // also AsyncFunctionDef (is_async)
  ClassDef,
  Return,
  Delete,
  Assign,
  TypeAlias,
  AugAssign,
  AnnAssign,
  For,  // also AsyncFor (is_async)
  While,
  If,
  With,  // also AsyncWith (is_async)
  Match,
  Raise,
  Try,  // also TryStar (is_star)
  Assert,
  Import,
  ImportFrom,
  Global,
  Nonlocal,
  Expr,
  Pass,
  Break,
  Continue
};

struct Stmt {
  StmtKind kind;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return kind == T::kKind;
  }
};

// CPython class name, flags included ("AsyncFunctionDef", "TryStar", ...).
std::string_view class_name(const Stmt& s);

// FunctionDef / AsyncFunctionDef(name, args, body, decorator_list, returns?,
// type_comment?, type_params). The range starts at `def` (or `async`), not
// at the decorators; each decorator expression has its own range.
// type_comment is never set.
struct FunctionDef : Stmt {
  static constexpr StmtKind kKind = StmtKind::FunctionDef;
  std::string_view name;
  arguments* args;
  Seq<Stmt*> body;
  Seq<Expr*> decorator_list;
  Expr* returns = nullptr;
  Seq<TypeParam*> type_params;
  bool is_async = false;
};

// ClassDef(name, bases, keywords, body, decorator_list, type_params). The
// range starts at `class`.
struct ClassDef : Stmt {
  static constexpr StmtKind kKind = StmtKind::ClassDef;
  std::string_view name;
  Seq<Expr*> bases;
  Seq<keyword*> keywords;
  Seq<Stmt*> body;
  Seq<Expr*> decorator_list;
  Seq<TypeParam*> type_params;
};

// Return(value?)
struct Return : Stmt {
  static constexpr StmtKind kKind = StmtKind::Return;
  Expr* value = nullptr;
};

// Delete(targets)
struct Delete : Stmt {
  static constexpr StmtKind kKind = StmtKind::Delete;
  Seq<Expr*> targets;
};

// Assign(targets, value, type_comment?)
struct Assign : Stmt {
  static constexpr StmtKind kKind = StmtKind::Assign;
  Seq<Expr*> targets;
  Expr* value;
};

// TypeAlias(name, type_params, value)
struct TypeAlias : Stmt {
  static constexpr StmtKind kKind = StmtKind::TypeAlias;
  Expr* name;
  Seq<TypeParam*> type_params;
  Expr* value;
};

// AugAssign(target, op, value)
struct AugAssign : Stmt {
  static constexpr StmtKind kKind = StmtKind::AugAssign;
  Expr* target;
  OperatorKind op;
  Expr* value;
};

// AnnAssign(target, annotation, value?, simple). `simple` is 1 for a plain
// name target written without parentheses.
struct AnnAssign : Stmt {
  static constexpr StmtKind kKind = StmtKind::AnnAssign;
  Expr* target;
  Expr* annotation;
  Expr* value = nullptr;
  int simple = 0;
};

// For / AsyncFor(target, iter, body, orelse, type_comment?)
struct For : Stmt {
  static constexpr StmtKind kKind = StmtKind::For;
  Expr* target;
  Expr* iter;
  Seq<Stmt*> body;
  Seq<Stmt*> orelse;
  bool is_async = false;
};

// While(test, body, orelse)
struct While : Stmt {
  static constexpr StmtKind kKind = StmtKind::While;
  Expr* test;
  Seq<Stmt*> body;
  Seq<Stmt*> orelse;
};

// If(test, body, orelse). As in CPython, an `elif` clause is a nested If that
// is the only statement of `orelse`; that nested If has `is_elif` set (and its
// range starts at `elif`). An `else:` whose body is a lone `if` gives the same
// shape with `is_elif` false.
struct If : Stmt {
  static constexpr StmtKind kKind = StmtKind::If;
  Expr* test;
  Seq<Stmt*> body;
  Seq<Stmt*> orelse;
  bool is_elif = false;
};

// With / AsyncWith(items, body, type_comment?)
struct With : Stmt {
  static constexpr StmtKind kKind = StmtKind::With;
  Seq<withitem*> items;
  Seq<Stmt*> body;
  bool is_async = false;
};

// Match(subject, cases)
struct Match : Stmt {
  static constexpr StmtKind kKind = StmtKind::Match;
  Expr* subject;
  Seq<match_case*> cases;
};

// Raise(exc?, cause?)
struct Raise : Stmt {
  static constexpr StmtKind kKind = StmtKind::Raise;
  Expr* exc = nullptr;
  Expr* cause = nullptr;
};

// Try / TryStar(body, handlers, orelse, finalbody)
struct Try : Stmt {
  static constexpr StmtKind kKind = StmtKind::Try;
  Seq<Stmt*> body;
  Seq<ExceptHandler*> handlers;
  Seq<Stmt*> orelse;
  Seq<Stmt*> finalbody;
  bool is_star = false;
};

// Assert(test, msg?)
struct Assert : Stmt {
  static constexpr StmtKind kKind = StmtKind::Assert;
  Expr* test;
  Expr* msg = nullptr;
};

// Import(names)
struct Import : Stmt {
  static constexpr StmtKind kKind = StmtKind::Import;
  Seq<alias*> names;
};

// ImportFrom(module?, names, level). `module` is the dotted name without
// spaces, empty for `from . import x`; `level` counts the leading dots.
struct ImportFrom : Stmt {
  static constexpr StmtKind kKind = StmtKind::ImportFrom;
  std::string_view module;
  Seq<alias*> names;
  int level = 0;
};

// Global(names)
struct Global : Stmt {
  static constexpr StmtKind kKind = StmtKind::Global;
  Seq<std::string_view> names;
};

// Nonlocal(names)
struct Nonlocal : Stmt {
  static constexpr StmtKind kKind = StmtKind::Nonlocal;
  Seq<std::string_view> names;
};

// Expr(value): an expression statement. (Named ExprStmt here because `Expr`
// is the expression base; its class name is "Expr".)
struct ExprStmt : Stmt {
  static constexpr StmtKind kKind = StmtKind::Expr;
  Expr* value;
};

// Pass, Break, Continue: no fields.
struct Pass : Stmt {
  static constexpr StmtKind kKind = StmtKind::Pass;
};
struct Break : Stmt {
  static constexpr StmtKind kKind = StmtKind::Break;
};
struct Continue : Stmt {
  static constexpr StmtKind kKind = StmtKind::Continue;
};

// Module(body, type_ignores); type_ignores is always empty.
struct Module {
  Seq<Stmt*> body;
};

// ---------------------------------------------------------------------------
// Ownership.

// A parsed module with everything it points into: `source` is the parser's
// own copy of the text, so identifiers and debug texts view into it and every
// range indexes it (offsets equal those of the text handed to the parser).
struct Tree {
  std::string source;
  Arena arena;
  Module module;
};

}  // namespace py_canon
