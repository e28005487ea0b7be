// The Rust syntax tree, shaped like rustc's AST (rustc_ast::ast): items,
// statements, expressions, patterns and types each carry a kind tag named as
// rustc names the variant (ItemKind::Fn, StmtKind::Semi, ExprKind::MethodCall,
// PatKind::TupleStruct, TyKind::Tup, ...), and one struct per variant holds
// that variant's fields. The tree is plain data in an arena owned by `Tree`;
// every node is trivially destructible and never changes after parsing.
//
// Walking: switch on the kind and downcast with `as<T>()`:
//
//   switch (e->kind) {
//     case ExprKind::Binary: { const ExprBinary& b = e->as<ExprBinary>(); ... }
//   }
//
// Conventions for every node below:
// - `span`: byte offsets [lo, hi) into `Tree::source`, the text as parsed
//   (after a dropped byte-order mark and "#!" line; add `Tree::prefix_len` to
//   get offsets into the text as read). A span runs from the node's first
//   token to its last token, as rustc's spans do: outer attributes are left
//   out, except for `Item::span`, which starts at the item's first outer
//   attribute (doc comments included).
// - Optional child nodes are null pointers; an optional `Ident` has an empty
//   `name`.
// - Identifiers view into `Tree::source`; a raw identifier keeps its "r#".
// - Lists are `Seq<T>`: a pointer and a count, iterable with range-for.
// - Macro invocations keep their tokens unparsed: `MacCall::tokens` indexes
//   `Tree::tokens`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/arena.h"

namespace rs_canon::ast {

// Lists and the arena are the shared tree types of every front end.
using quorvel::core::Arena;
using quorvel::core::Seq;

struct Span {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
};

// An identifier, a keyword used as a name (`self`, `Self`, `super`, `crate`),
// or a lifetime/label ("'a", "'static", "'r#fn"). Raw identifiers keep "r#".
struct Ident {
  std::string_view name;
  Span span;

  bool empty() const { return name.empty(); }
  bool is_raw() const { return name.size() > 2 && name[0] == 'r' && name[1] == '#'; }
  // The name without "r#".
  std::string_view unraw() const { return is_raw() ? name.substr(2) : name; }
};

// ---------------------------------------------------------------------------
// Tokens. The tokenizer glues multi-character punctuation the way rustc's
// token stream shows it (`::`, `->`, `..=`, `<<=`, ...). `Tree::tokens` holds
// every token of the file in order (comments other than doc comments are
// dropped), so a macro's token tree is a range of it.

enum class TokKind : std::uint8_t {
  Eof,
  Ident,       // also keywords and `_`; raw identifiers have `raw` set
  Lifetime,    // 'a, also raw lifetimes 'r#a
  Literal,     // `lit` tells which kind
  DocComment,  // ///, //!, /** */, /*! */
  // Delimiters.
  OpenParen,
  CloseParen,
  OpenBracket,
  CloseBracket,
  OpenBrace,
  CloseBrace,
  // Punctuation.
  Eq,           // =
  Lt,           // <
  Le,           // <=
  EqEq,         // ==
  Ne,           // !=
  Ge,           // >=
  Gt,           // >
  AndAnd,       // &&
  OrOr,         // ||
  Not,          // !
  Tilde,        // ~
  Plus,         // +
  Minus,        // -
  Star,         // *
  Slash,        // /
  Percent,      // %
  Caret,        // ^
  And,          // &
  Or,           // |
  Shl,          // <<
  Shr,          // >>
  PlusEq,       // +=
  MinusEq,      // -=
  StarEq,       // *=
  SlashEq,      // /=
  PercentEq,    // %=
  CaretEq,      // ^=
  AndEq,        // &=
  OrEq,         // |=
  ShlEq,        // <<=
  ShrEq,        // >>=
  At,           // @
  Dot,          // .
  DotDot,       // ..
  DotDotDot,    // ...
  DotDotEq,     // ..=
  Comma,        // ,
  Semi,         // ;
  Colon,        // :
  PathSep,      // ::
  RArrow,       // ->
  LArrow,       // <-
  FatArrow,     // =>
  Pound,        // #
  Dollar,       // $
  Question,     // ?
  SingleQuote,  // ' standing alone (only inside macro token trees of some editions)
};

enum class LitKind : std::uint8_t { Bool, Byte, Char, Int, Float, Str, ByteStr, CStr };

struct Token {
  TokKind kind = TokKind::Eof;
  LitKind lit = LitKind::Int;  // for Literal tokens
  bool raw = false;            // raw identifier, raw lifetime, or raw string literal
  bool joint = false;          // the next token starts right where this one ends
  std::uint32_t lo = 0;        // byte range in Tree::source
  std::uint32_t hi = 0;
};

// ---------------------------------------------------------------------------
// Literals.

// A literal with its decoded value.
// - Str, ByteStr, CStr: `value` holds the decoded bytes (escapes resolved,
//   line continuations removed, CRLF turned into LF; raw strings as written
//   apart from CRLF); a C string's value has no trailing NUL.
// - Char: `value` holds the character's UTF-8 bytes; `code` its code point.
// - Byte: `value` holds the one byte; `code` its value (0-255).
// - Int: `value` holds the value in base-10 digits (any size, no
//   underscores, no suffix, no leading zeros except "0").
// - Float: `value` holds the literal's text without underscores and without
//   the suffix, exponent and all as written ("2000.5", "1e10", "1.5E-3").
//   An integer-looking literal with an `f32`/`f64` suffix is a Float (as in
//   rustc), its digits in base 10.
// - Bool: `value` is "true" or "false".
// `symbol` is the literal's source text without its suffix; `suffix` is
// empty or the suffix as written (`u8`, `f32`, `usize`, or any identifier).
// Like rustc's parser, ours accepts literals whose suffix is invalid or whose
// integer exceeds 128 bits (rustc rejects them after parsing); their values
// are decoded all the same.
struct Lit {
  LitKind kind = LitKind::Int;
  bool raw = false;  // r"...", br#"..."#, cr"..."
  Span span;
  std::string_view symbol;
  std::string_view suffix;
  std::string_view value;
  std::uint32_t code = 0;
};

// ---------------------------------------------------------------------------
// Shared small records.

enum class Mutability : std::uint8_t { Not, Mut };
enum class Safety : std::uint8_t { Default, Unsafe, Safe };
enum class Constness : std::uint8_t { NotConst, Const };
enum class Defaultness : std::uint8_t { Final, Default };
enum class Delim : std::uint8_t { Paren, Bracket, Brace };

struct Expr;
struct Pat;
struct Ty;
struct Block;
struct Item;
struct GenericArgs;
struct Attribute;

struct PathSegment {
  Ident ident;                  // also `self`, `Self`, `super`, `crate`
  GenericArgs* args = nullptr;  // <...> or (...) -> R; null when absent
};

// `a::b::<T>::c`. A leading `::` sets `global` (rustc's `{{root}}` segment).
struct Path {
  Span span;
  bool global = false;
  Seq<PathSegment> segments;
};

// `<T as Trait>::Name`: `ty` is T, the path is Trait::Name and `position`
// (1 here) counts the path segments that belong to the trait; `<T>::Name`
// has position 0.
struct QSelf {
  Ty* ty = nullptr;
  Span path_span;
  std::uint32_t position = 0;
};

// A macro invocation `path! ( tokens )`. `tokens` are the indexes
// [begin, end) in Tree::tokens between the delimiters (exclusive).
struct MacCall {
  Path path;
  Delim delim = Delim::Paren;
  Span span;       // path to closing delimiter
  Span args_span;  // opening to closing delimiter, both included
  std::uint32_t tok_begin = 0;
  std::uint32_t tok_end = 0;
};

// ---------------------------------------------------------------------------
// Attributes. Doc comments are attributes of kind DocComment.

enum class AttrStyle : std::uint8_t { Outer, Inner };
enum class AttrKind : std::uint8_t { Normal, DocComment };
enum class CommentKind : std::uint8_t { Line, Block };
enum class AttrArgsKind : std::uint8_t { Empty, Delimited, Eq };

struct Attribute {
  AttrKind kind = AttrKind::Normal;
  AttrStyle style = AttrStyle::Outer;
  Span span;
  // Normal: `#[path args]`, `#[unsafe(path args)]`.
  Safety unsafety = Safety::Default;
  Path path;
  AttrArgsKind args_kind = AttrArgsKind::Empty;
  Delim delim = Delim::Paren;   // Delimited
  std::uint32_t tok_begin = 0;  // Delimited: tokens between the delimiters
  std::uint32_t tok_end = 0;
  Expr* value = nullptr;  // Eq: `#[doc = "..."]`, `#[path = concat!(...)]`
  // DocComment: the comment's text without its markers (`///`, `//!`,
  // `/**`, `/*!`, `*/`), as written.
  CommentKind comment_kind = CommentKind::Line;
  std::string_view doc;
};

enum class VisibilityKind : std::uint8_t { Inherited, Public, Restricted };

// `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`.
struct Visibility {
  VisibilityKind kind = VisibilityKind::Inherited;
  Span span;
  Path path;               // Restricted
  bool shorthand = false;  // Restricted without `in`
};

// ---------------------------------------------------------------------------
// Generics.

enum class GenericArgKind : std::uint8_t { Lifetime, Type, Const };

struct GenericArg {
  GenericArgKind kind = GenericArgKind::Type;
  Ident lifetime;        // Lifetime
  Ty* ty = nullptr;      // Type
  Expr* expr = nullptr;  // Const: a literal, a block, or `-lit`
};

struct GenericBound;

// `Name = Ty`, `Name: Bounds`, `Name<'a> = Ty` inside angle brackets.
struct AssocItemConstraint {
  Ident ident;
  GenericArgs* gen_args = nullptr;
  bool is_equality = false;
  Ty* ty = nullptr;          // equality with a type
  Expr* expr = nullptr;      // equality with a const
  Seq<GenericBound> bounds;  // `: Bounds`
  Span span;
};

enum class GenericArgsKind : std::uint8_t { AngleBracketed, Parenthesized, ParenthesizedElided };

struct AngleBracketedArg {
  bool is_constraint = false;
  GenericArg arg;
  AssocItemConstraint* constraint = nullptr;
};

struct GenericArgs {
  GenericArgsKind kind = GenericArgsKind::AngleBracketed;
  Span span;
  Seq<AngleBracketedArg> args;  // AngleBracketed
  Seq<Ty*> inputs;              // Parenthesized: Fn(A, B) -> C
  Ty* output = nullptr;         // Parenthesized: null without `->`
};

enum class BoundPolarity : std::uint8_t { Positive, Negative, Maybe };  // T, !T, ?T
enum class BoundConstness : std::uint8_t { Never, Always, Maybe };      // T, const T, ~const T
enum class BoundAsyncness : std::uint8_t { Normal, Async };

struct GenericParam;

// `for<'a> ?Sized + Trait<'a>` bound pieces.
struct PolyTraitRef {
  Seq<GenericParam> bound_generic_params;  // for<...>
  BoundPolarity polarity = BoundPolarity::Positive;
  BoundConstness constness = BoundConstness::Never;
  BoundAsyncness asyncness = BoundAsyncness::Normal;
  bool parens = false;  // `(Trait)`
  Path trait_ref;
  Span span;
};

enum class GenericBoundKind : std::uint8_t { Trait, Outlives, Use };

struct GenericBound {
  GenericBoundKind kind = GenericBoundKind::Trait;
  PolyTraitRef* trait = nullptr;  // Trait
  Ident lifetime;                 // Outlives
  Seq<Ident> use_args;            // Use: `use<'a, T>` (lifetimes and type names)
  Span span;
};

enum class GenericParamKind : std::uint8_t { Lifetime, Type, Const };

struct GenericParam {
  Seq<Attribute> attrs;
  Ident ident;  // "'a" for lifetimes
  GenericParamKind kind = GenericParamKind::Type;
  Seq<GenericBound> bounds;      // `'a: 'b + 'c`, `T: Bound`
  Ty* ty = nullptr;              // Type: default; Const: the const's type
  Expr* default_expr = nullptr;  // Const: default value
  Span span;
};

enum class WherePredicateKind : std::uint8_t { Bound, Region, Eq };

struct WherePredicate {
  WherePredicateKind kind = WherePredicateKind::Bound;
  Seq<Attribute> attrs;
  Seq<GenericParam> bound_generic_params;  // Bound: for<'a> T: ...
  Ty* bounded_ty = nullptr;                // Bound, Eq (left side)
  Ident lifetime;                          // Region
  Seq<GenericBound> bounds;                // Bound, Region
  Ty* rhs_ty = nullptr;                    // Eq
  Span span;
};

struct WhereClause {
  bool has_where_token = false;
  Seq<WherePredicate> predicates;
  Span span;
};

struct Generics {
  Seq<GenericParam> params;
  WhereClause where_clause;
  Span span;  // the <...> part
};

// ---------------------------------------------------------------------------
// Functions.

enum class CoroutineKind : std::uint8_t { None, Async, Gen, AsyncGen };
enum class ExternKind : std::uint8_t { None, Implicit, Explicit };  // -, `extern`, `extern "C"`

struct FnHeader {
  Safety safety = Safety::Default;
  CoroutineKind coroutine = CoroutineKind::None;
  Constness constness = Constness::NotConst;
  ExternKind ext = ExternKind::None;
  Lit* abi = nullptr;  // Explicit
  Span span;
};

// How a parameter is `self`: not at all, `self`/`mut self`, `&self`/`&'a mut
// self`, or `self: Ty`.
enum class SelfKind : std::uint8_t { None, Value, Region, Explicit };

// One parameter. A `self` parameter has `pat` = the identifier pattern
// `self` (with `mut` for `mut self`) and `ty` = TyKind::ImplicitSelf
// (Value), a TyRef to ImplicitSelf (Region), or the written type (Explicit),
// as rustc builds it. A C variadic `...` has `ty` of TyKind::CVarArgs.
// A parameter of a function pointer type or a 2015 trait method written
// without a name (`fn(u8)`) has `pat` = null.
struct Param {
  Seq<Attribute> attrs;
  Pat* pat = nullptr;
  Ty* ty = nullptr;
  SelfKind self_kind = SelfKind::None;
  Span span;
};

struct FnDecl {
  Seq<Param> inputs;
  Ty* output = nullptr;  // null for the default return type
  Span span;
};

struct FnSig {
  FnHeader header;
  FnDecl* decl = nullptr;
  Span span;
};

// ---------------------------------------------------------------------------
// Patterns.

enum class PatKind : std::uint8_t {
  Wild,         // _
  Ident,        // x, ref x, mut x, ref mut x, x @ sub
  Struct,       // P { a, b: p, .. }
  TupleStruct,  // Some(x)
  Or,           // a | b
  Path,         // E::A, <T>::C
  Tuple,        // (a, b), ()
  Box,          // box p
  Ref,          // &p, &mut p (`&&p` is two nested Ref patterns)
  Expr,         // literal, -literal, const block
  Range,        // a..=b, a.., ..=b, a...b
  Slice,        // [a, .., z]
  Rest,         // ..
  Never,        // !
  Paren,        // (p)
  MacCall,      // m!(...)
};

struct Pat {
  PatKind kind;
  Span span;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return kind == T::kKind;
  }
};

struct PatWild : Pat {
  static constexpr PatKind kKind = PatKind::Wild;
};
struct PatIdent : Pat {
  static constexpr PatKind kKind = PatKind::Ident;
  bool by_ref = false;
  Mutability ref_mut = Mutability::Not;  // ref mut x
  Mutability mutbl = Mutability::Not;    // mut x
  Ident ident;
  Pat* sub = nullptr;  // x @ sub
};
struct PatField {
  Seq<Attribute> attrs;
  Ident ident;  // also a tuple index "0"
  Pat* pat = nullptr;
  bool is_shorthand = false;  // `x`, `ref mut x`, `box x`: `pat` is the binding pattern
  Span span;
};
struct PatStruct : Pat {
  static constexpr PatKind kKind = PatKind::Struct;
  QSelf* qself = nullptr;
  Path path;
  Seq<PatField> fields;
  bool has_rest = false;
  Seq<Attribute> rest_attrs;  // #[attr] ..
};
struct PatTupleStruct : Pat {
  static constexpr PatKind kKind = PatKind::TupleStruct;
  QSelf* qself = nullptr;
  Path path;
  Seq<Pat*> elems;
};
struct PatOr : Pat {
  static constexpr PatKind kKind = PatKind::Or;
  Seq<Pat*> alts;  // a leading `|` is not kept
};
struct PatPath : Pat {
  static constexpr PatKind kKind = PatKind::Path;
  QSelf* qself = nullptr;
  Path path;
};
struct PatTuple : Pat {
  static constexpr PatKind kKind = PatKind::Tuple;
  Seq<Pat*> elems;
};
struct PatBox : Pat {
  static constexpr PatKind kKind = PatKind::Box;
  Pat* inner = nullptr;
};
struct PatRef : Pat {
  static constexpr PatKind kKind = PatKind::Ref;
  Mutability mutbl = Mutability::Not;
  Pat* inner = nullptr;
};
struct PatExpr : Pat {
  static constexpr PatKind kKind = PatKind::Expr;
  Expr* expr = nullptr;  // ExprKind::Lit, Unary(Neg, Lit), ConstBlock
};
enum class RangeEnd : std::uint8_t { Included, IncludedDotDotDot, Excluded };  // ..=, ..., ..
struct PatRange : Pat {
  static constexpr PatKind kKind = PatKind::Range;
  Expr* start = nullptr;  // literal, -literal, path, const block; null when absent
  Expr* end = nullptr;
  RangeEnd end_kind = RangeEnd::Included;
};
struct PatSlice : Pat {
  static constexpr PatKind kKind = PatKind::Slice;
  Seq<Pat*> elems;
};
struct PatRest : Pat {
  static constexpr PatKind kKind = PatKind::Rest;
};
struct PatNever : Pat {
  static constexpr PatKind kKind = PatKind::Never;
};
struct PatParen : Pat {
  static constexpr PatKind kKind = PatKind::Paren;
  Pat* inner = nullptr;
};
struct PatMacCall : Pat {
  static constexpr PatKind kKind = PatKind::MacCall;
  MacCall* mac = nullptr;
};

// ---------------------------------------------------------------------------
// Types.

enum class TyKind : std::uint8_t {
  Slice,         // [T]
  Array,         // [T; N]
  Ptr,           // *const T, *mut T
  Ref,           // &'a mut T
  FnPtr,         // for<'a> unsafe extern "C" fn(A) -> B
  Never,         // !
  Tup,           // (A, B), ()
  Path,          // a::B<C>, <T as Tr>::X, Self
  TraitObject,   // dyn A + B, bare trait objects of 2015 (`Box<Trait + Send>`)
  ImplTrait,     // impl A + B
  Paren,         // (T)
  Infer,         // _
  ImplicitSelf,  // the type of a `self` parameter without `: Ty`
  MacCall,       // m!(...)
  CVarArgs,      // ... in a foreign function's parameters
};

struct Ty {
  TyKind kind;
  Span span;

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return kind == T::kKind;
  }
};

struct TySlice : Ty {
  static constexpr TyKind kKind = TyKind::Slice;
  Ty* elem = nullptr;
};
struct TyArray : Ty {
  static constexpr TyKind kKind = TyKind::Array;
  Ty* elem = nullptr;
  Expr* len = nullptr;
};
struct TyPtr : Ty {
  static constexpr TyKind kKind = TyKind::Ptr;
  Mutability mutbl = Mutability::Not;
  Ty* pointee = nullptr;
};
struct TyRef : Ty {
  static constexpr TyKind kKind = TyKind::Ref;
  Ident lifetime;
  Mutability mutbl = Mutability::Not;
  Ty* referent = nullptr;
};
struct TyFnPtr : Ty {
  static constexpr TyKind kKind = TyKind::FnPtr;
  Seq<GenericParam> generic_params;  // for<'a>
  Safety safety = Safety::Default;
  ExternKind ext = ExternKind::None;
  Lit* abi = nullptr;
  FnDecl* decl = nullptr;
};
struct TyNever : Ty {
  static constexpr TyKind kKind = TyKind::Never;
};
struct TyTup : Ty {
  static constexpr TyKind kKind = TyKind::Tup;
  Seq<Ty*> elems;
};
struct TyPath : Ty {
  static constexpr TyKind kKind = TyKind::Path;
  QSelf* qself = nullptr;
  Path path;
};
enum class TraitObjectSyntax : std::uint8_t { Dyn, None };
struct TyTraitObject : Ty {
  static constexpr TyKind kKind = TyKind::TraitObject;
  TraitObjectSyntax syntax = TraitObjectSyntax::Dyn;
  Seq<GenericBound> bounds;
};
struct TyImplTrait : Ty {
  static constexpr TyKind kKind = TyKind::ImplTrait;
  Seq<GenericBound> bounds;
};
struct TyParen : Ty {
  static constexpr TyKind kKind = TyKind::Paren;
  Ty* inner = nullptr;
};
struct TyInfer : Ty {
  static constexpr TyKind kKind = TyKind::Infer;
};
struct TyImplicitSelf : Ty {
  static constexpr TyKind kKind = TyKind::ImplicitSelf;
};
struct TyMacCall : Ty {
  static constexpr TyKind kKind = TyKind::MacCall;
  MacCall* mac = nullptr;
};
struct TyCVarArgs : Ty {
  static constexpr TyKind kKind = TyKind::CVarArgs;
};

// ---------------------------------------------------------------------------
// Expressions.

enum class ExprKind : std::uint8_t {
  Array,       // [a, b]
  ConstBlock,  // const { ... }
  Call,        // f(a)
  MethodCall,  // r.m::<T>(a)
  Tup,         // (a, b), ()
  Binary,      // a + b, a && b
  Unary,       // *e, !e, -e
  Lit,         // 1, "s", true
  Cast,        // e as T
  Let,         // `let p = e` in a condition
  If,
  While,
  ForLoop,
  Loop,
  Match,
  Closure,
  Block,       // { ... }, unsafe { ... }, 'a: { ... }
  Gen,         // async { ... }, async move { ... }, gen blocks
  Await,       // e.await
  TryBlock,    // try { ... }
  Assign,      // a = b
  AssignOp,    // a += b
  Field,       // e.name, e.0
  Index,       // e[i]
  Range,       // a..b, a..=b, .., a..
  Underscore,  // _ (as an assignee)
  Path,        // a::b, <T>::f
  AddrOf,      // &e, &mut e, &raw const e, &raw mut e
  Break,
  Continue,
  Ret,      // return e
  MacCall,  // m!(...)
  Struct,   // P { x: 1, ..base }
  Repeat,   // [e; n]
  Paren,    // (e)
  Try,      // e?
  Yield,    // yield e
  Become,   // become e
};

struct Expr {
  ExprKind kind;
  Span span;
  Seq<Attribute> attrs;  // outer attributes written before the expression

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return kind == T::kKind;
  }
};

enum class BinOpKind : std::uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  Rem,
  And,
  Or,
  BitXor,
  BitAnd,
  BitOr,
  Shl,
  Shr,
  Eq,
  Lt,
  Le,
  Ne,
  Ge,
  Gt
};
enum class UnOp : std::uint8_t { Deref, Not, Neg };

// Operator symbols: "+", "&&", "==", ...; "*", "!", "-".
std::string_view op_symbol(BinOpKind op);
std::string_view op_symbol(UnOp op);

struct ExprArray : Expr {
  static constexpr ExprKind kKind = ExprKind::Array;
  Seq<Expr*> elems;
};
struct ExprConstBlock : Expr {
  static constexpr ExprKind kKind = ExprKind::ConstBlock;
  Block* block = nullptr;
};
struct ExprCall : Expr {
  static constexpr ExprKind kKind = ExprKind::Call;
  Expr* func = nullptr;
  Seq<Expr*> args;
};
struct ExprMethodCall : Expr {
  static constexpr ExprKind kKind = ExprKind::MethodCall;
  PathSegment seg;  // method name and turbofish
  Expr* receiver = nullptr;
  Seq<Expr*> args;
};
struct ExprTup : Expr {
  static constexpr ExprKind kKind = ExprKind::Tup;
  Seq<Expr*> elems;
};
struct ExprBinary : Expr {
  static constexpr ExprKind kKind = ExprKind::Binary;
  BinOpKind op = BinOpKind::Add;
  Span op_span;
  Expr* lhs = nullptr;
  Expr* rhs = nullptr;
};
struct ExprUnary : Expr {
  static constexpr ExprKind kKind = ExprKind::Unary;
  UnOp op = UnOp::Neg;
  Expr* operand = nullptr;
};
struct ExprLit : Expr {
  static constexpr ExprKind kKind = ExprKind::Lit;
  Lit lit;
};
struct ExprCast : Expr {
  static constexpr ExprKind kKind = ExprKind::Cast;
  Expr* expr = nullptr;
  Ty* ty = nullptr;
};
struct ExprLet : Expr {
  static constexpr ExprKind kKind = ExprKind::Let;
  Pat* pat = nullptr;
  Expr* scrutinee = nullptr;
};
struct ExprIf : Expr {
  static constexpr ExprKind kKind = ExprKind::If;
  Expr* cond = nullptr;  // may be a Let, or && chains of Lets
  Block* then_block = nullptr;
  Expr* else_expr = nullptr;  // null, ExprKind::Block or ExprKind::If
};
struct ExprWhile : Expr {
  static constexpr ExprKind kKind = ExprKind::While;
  Expr* cond = nullptr;
  Block* body = nullptr;
  Ident label;
};
enum class ForLoopKind : std::uint8_t { For, ForAwait };
struct ExprForLoop : Expr {
  static constexpr ExprKind kKind = ExprKind::ForLoop;
  Pat* pat = nullptr;
  Expr* iter = nullptr;
  Block* body = nullptr;
  Ident label;
  ForLoopKind loop_kind = ForLoopKind::For;
};
struct ExprLoop : Expr {
  static constexpr ExprKind kKind = ExprKind::Loop;
  Block* body = nullptr;
  Ident label;
};
struct Arm {
  Seq<Attribute> attrs;
  Pat* pat = nullptr;
  Expr* guard = nullptr;  // `if cond`; may hold Let expressions
  Expr* body = nullptr;   // null for an arm written without `=> body` (never patterns)
  Span span;
};
struct ExprMatch : Expr {
  static constexpr ExprKind kKind = ExprKind::Match;
  Expr* scrutinee = nullptr;
  Seq<Arm> arms;
};
enum class CaptureBy : std::uint8_t { Ref, Value };  // -, move
struct ExprClosure : Expr {
  static constexpr ExprKind kKind = ExprKind::Closure;
  Seq<GenericParam> binder;  // for<'a> |x: &'a u8| ...
  bool has_binder = false;
  Constness constness = Constness::NotConst;
  bool is_static = false;
  CoroutineKind coroutine = CoroutineKind::None;  // async closures
  CaptureBy capture = CaptureBy::Ref;
  FnDecl* decl = nullptr;  // parameters: `pat` always set, `ty` null when not written
  Expr* body = nullptr;
  Span fn_decl_span;
};
struct ExprBlock : Expr {
  static constexpr ExprKind kKind = ExprKind::Block;
  Block* block = nullptr;  // Block::rules tells `unsafe`
  Ident label;
};
enum class GenBlockKind : std::uint8_t { Async, Gen, AsyncGen };
struct ExprGen : Expr {
  static constexpr ExprKind kKind = ExprKind::Gen;
  CaptureBy capture = CaptureBy::Ref;
  Block* block = nullptr;
  GenBlockKind gen_kind = GenBlockKind::Async;
};
struct ExprAwait : Expr {
  static constexpr ExprKind kKind = ExprKind::Await;
  Expr* expr = nullptr;
  Span await_span;
};
struct ExprTryBlock : Expr {
  static constexpr ExprKind kKind = ExprKind::TryBlock;
  Block* block = nullptr;
};
struct ExprAssign : Expr {
  static constexpr ExprKind kKind = ExprKind::Assign;
  Expr* lhs = nullptr;
  Expr* rhs = nullptr;
  Span eq_span;
};
struct ExprAssignOp : Expr {
  static constexpr ExprKind kKind = ExprKind::AssignOp;
  BinOpKind op = BinOpKind::Add;  // `+=` is Add, `<<=` is Shl, ...
  Span op_span;
  Expr* lhs = nullptr;
  Expr* rhs = nullptr;
};
struct ExprField : Expr {
  static constexpr ExprKind kKind = ExprKind::Field;
  Expr* expr = nullptr;
  Ident ident;  // a name, or a decimal tuple index ("0"; `t.0.1` is two Field nodes)
};
struct ExprIndex : Expr {
  static constexpr ExprKind kKind = ExprKind::Index;
  Expr* expr = nullptr;
  Expr* index = nullptr;
};
enum class RangeLimits : std::uint8_t { HalfOpen, Closed };  // .., ..=
struct ExprRange : Expr {
  static constexpr ExprKind kKind = ExprKind::Range;
  Expr* start = nullptr;
  Expr* end = nullptr;
  RangeLimits limits = RangeLimits::HalfOpen;
};
struct ExprUnderscore : Expr {
  static constexpr ExprKind kKind = ExprKind::Underscore;
};
struct ExprPath : Expr {
  static constexpr ExprKind kKind = ExprKind::Path;
  QSelf* qself = nullptr;
  Path path;
};
enum class BorrowKind : std::uint8_t { Ref, Raw };
struct ExprAddrOf : Expr {
  static constexpr ExprKind kKind = ExprKind::AddrOf;
  BorrowKind borrow = BorrowKind::Ref;
  Mutability mutbl = Mutability::Not;
  Expr* expr = nullptr;  // `&&e` is two nested AddrOf nodes
};
struct ExprBreak : Expr {
  static constexpr ExprKind kKind = ExprKind::Break;
  Ident label;
  Expr* value = nullptr;
};
struct ExprContinue : Expr {
  static constexpr ExprKind kKind = ExprKind::Continue;
  Ident label;
};
struct ExprRet : Expr {
  static constexpr ExprKind kKind = ExprKind::Ret;
  Expr* value = nullptr;
};
struct ExprMacCall : Expr {
  static constexpr ExprKind kKind = ExprKind::MacCall;
  MacCall* mac = nullptr;
};
struct FieldInit {
  Seq<Attribute> attrs;
  Ident ident;           // also a tuple index "0"
  Expr* expr = nullptr;  // for a shorthand `x`, the path expression `x`
  bool is_shorthand = false;
  Span span;
};
enum class StructRest : std::uint8_t { None, Base, Rest };  // -, ..base, ..
struct ExprStruct : Expr {
  static constexpr ExprKind kKind = ExprKind::Struct;
  QSelf* qself = nullptr;
  Path path;
  Seq<FieldInit> fields;
  StructRest rest = StructRest::None;
  Expr* base = nullptr;  // StructRest::Base
};
struct ExprRepeat : Expr {
  static constexpr ExprKind kKind = ExprKind::Repeat;
  Expr* elem = nullptr;
  Expr* count = nullptr;
};
struct ExprParen : Expr {
  static constexpr ExprKind kKind = ExprKind::Paren;
  Expr* inner = nullptr;
};
struct ExprTry : Expr {
  static constexpr ExprKind kKind = ExprKind::Try;
  Expr* expr = nullptr;
};
struct ExprYield : Expr {
  static constexpr ExprKind kKind = ExprKind::Yield;
  Expr* value = nullptr;
};
struct ExprBecome : Expr {
  static constexpr ExprKind kKind = ExprKind::Become;
  Expr* value = nullptr;
};

// ---------------------------------------------------------------------------
// Statements and blocks.

enum class BlockCheckMode : std::uint8_t { Default, Unsafe };

struct Stmt;

struct Block {
  Seq<Stmt> stmts;
  BlockCheckMode rules = BlockCheckMode::Default;
  Span span;  // `{` to `}` (an `unsafe` keyword is outside: see the enclosing ExprBlock)
};

enum class LocalKind : std::uint8_t {
  Decl,
  Init,
  InitElse
};  // let x;  let x = e;  let p = e else {}

struct Local {
  Seq<Attribute> attrs;
  Pat* pat = nullptr;
  Ty* ty = nullptr;
  LocalKind local_kind = LocalKind::Decl;
  Expr* init = nullptr;
  Block* els = nullptr;
  Span span;
};

// How a macro statement was written: `m!(..);` / `m![..];` (Semicolon),
// `m! { .. }` with or without `;` (Braces).
enum class MacStmtStyle : std::uint8_t { Semicolon, Braces, NoBraces };

struct MacCallStmt {
  Seq<Attribute> attrs;
  MacCall* mac = nullptr;
  MacStmtStyle style = MacStmtStyle::Semicolon;
};

// Statement kinds as rustc groups them:
// - Let: `let` binding (also let-else);
// - Item: an item inside a body;
// - Expr: an expression without `;` (the block's tail, or a block-like
//   expression statement such as `if`, `match`, `loop`, `{}` standing alone);
// - Semi: an expression followed by `;`;
// - Empty: a lone `;`;
// - MacCall: a macro invocation standing as a statement: written with braces
//   and not followed by `.` or `?`, or followed by `;` (the `;` belongs to the
//   statement). A macro with parentheses or brackets without `;` at the end of
//   a block is an Expr statement holding an ExprKind::MacCall (a tail macro);
//   one followed by `.`, `?` or an operator starts an ordinary expression.
enum class StmtKind : std::uint8_t { Let, Item, Expr, Semi, Empty, MacCall };

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  Span span;
  Local* local = nullptr;      // Let
  Item* item = nullptr;        // Item
  Expr* expr = nullptr;        // Expr, Semi
  MacCallStmt* mac = nullptr;  // MacCall
};

// ---------------------------------------------------------------------------
// Items. One record for module items, associated items (in traits and impls)
// and foreign items (in `extern` blocks); `kind` tells which fields matter.

enum class ItemKind : std::uint8_t {
  ExternCrate,  // extern crate a as b;
  Use,          // use a::{b, c as d, *};
  Static,       // static [mut] X: T = e;   (also `safe`/`unsafe static` in extern blocks)
  Const,        // const X: T = e;  const _: T = e;
  Fn,
  Mod,         // mod m;  mod m { ... }
  ForeignMod,  // [unsafe] extern "C" { ... }
  TyAlias,     // type T<..>: Bounds = Ty;
  Enum,
  Struct,
  Union,
  Trait,
  TraitAlias,  // trait A = B + C;
  Impl,
  MacCall,   // m!(...); m! { ... }  at item level
  MacroDef,  // macro_rules! name { ... }, macro name(...) { ... }
};

enum class UseTreeKind : std::uint8_t { Simple, Nested, Glob };

// `prefix`, `prefix as rename`, `prefix::{a, b}`, `prefix::*`, `{a, b}`,
// `*`, `::{a}`. For Simple the prefix is the whole path.
struct UseTree {
  UseTreeKind kind = UseTreeKind::Simple;
  Path prefix;
  Ident rename;  // Simple with `as`; "_" for `as _`
  Seq<UseTree*> nested;
  Span span;
};

enum class VariantDataKind : std::uint8_t { Struct, Tuple, Unit };

struct FieldDef {
  Seq<Attribute> attrs;
  Visibility vis;
  Safety safety = Safety::Default;  // unsafe fields
  Ident ident;                      // empty for tuple fields
  Ty* ty = nullptr;
  Expr* default_value = nullptr;  // `field: T = expr`
  Span span;
};

struct VariantData {
  VariantDataKind kind = VariantDataKind::Unit;
  Seq<FieldDef> fields;
};

struct Variant {
  Seq<Attribute> attrs;
  Visibility vis;
  Ident ident;
  VariantData data;
  Expr* disr_expr = nullptr;  // = 1
  Span span;
};

enum class ImplPolarity : std::uint8_t { Positive, Negative };
enum class ModKind : std::uint8_t { Inline, Unloaded };  // mod m { ... }, mod m;

struct Item {
  ItemKind kind;
  Span span;
  Seq<Attribute> attrs;  // outer attributes, then the inner attributes of a body
  Visibility vis;
  Ident ident;  // the item's name; empty for Use, Impl, ForeignMod, MacCall

  template <class T>
  const T& as() const {
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return kind == T::kKind;
  }
};

struct ItemExternCrate : Item {
  static constexpr ItemKind kKind = ItemKind::ExternCrate;
  Ident orig_name;  // `extern crate orig as ident;`
};
struct ItemUse : Item {
  static constexpr ItemKind kKind = ItemKind::Use;
  UseTree* tree = nullptr;
};
struct ItemStatic : Item {
  static constexpr ItemKind kKind = ItemKind::Static;
  Safety safety = Safety::Default;
  Mutability mutbl = Mutability::Not;
  Ty* ty = nullptr;
  Expr* expr = nullptr;
};
struct ItemConst : Item {
  static constexpr ItemKind kKind = ItemKind::Const;
  Defaultness defaultness = Defaultness::Final;
  Generics generics;
  Ty* ty = nullptr;  // null only for a const written without a type (rejected by rustc later)
  Expr* expr = nullptr;
};
struct ItemFn : Item {
  static constexpr ItemKind kKind = ItemKind::Fn;
  Defaultness defaultness = Defaultness::Final;
  Generics generics;
  FnSig sig;
  Block* body = nullptr;  // null for `fn f();`
};
struct ItemMod : Item {
  static constexpr ItemKind kKind = ItemKind::Mod;
  Safety safety = Safety::Default;
  ModKind mod_kind = ModKind::Inline;
  Seq<Item*> items;
  Span inner_span;  // `{` to `}`
};
struct ItemForeignMod : Item {
  static constexpr ItemKind kKind = ItemKind::ForeignMod;
  Safety safety = Safety::Default;
  Lit* abi = nullptr;
  Seq<Item*> items;  // Static, Fn, TyAlias, MacCall
};
struct ItemTyAlias : Item {
  static constexpr ItemKind kKind = ItemKind::TyAlias;
  Defaultness defaultness = Defaultness::Final;
  Generics generics;  // where clause before `=`
  Seq<GenericBound> bounds;
  Ty* ty = nullptr;
  WhereClause after_where;  // where clause after the type
};
struct ItemEnum : Item {
  static constexpr ItemKind kKind = ItemKind::Enum;
  Generics generics;
  Seq<Variant> variants;
};
struct ItemStruct : Item {
  static constexpr ItemKind kKind = ItemKind::Struct;
  Generics generics;
  VariantData data;
};
struct ItemUnion : Item {
  static constexpr ItemKind kKind = ItemKind::Union;
  Generics generics;
  VariantData data;
};
struct ItemTrait : Item {
  static constexpr ItemKind kKind = ItemKind::Trait;
  Constness constness = Constness::NotConst;
  Safety safety = Safety::Default;
  bool is_auto = false;
  Generics generics;
  Seq<GenericBound> bounds;  // supertraits
  Seq<Item*> items;          // Const, Fn, TyAlias, MacCall
};
struct ItemTraitAlias : Item {
  static constexpr ItemKind kKind = ItemKind::TraitAlias;
  Generics generics;
  Seq<GenericBound> bounds;
};
struct ItemImpl : Item {
  static constexpr ItemKind kKind = ItemKind::Impl;
  Defaultness defaultness = Defaultness::Final;
  Safety safety = Safety::Default;
  Constness constness = Constness::NotConst;
  ImplPolarity polarity = ImplPolarity::Positive;
  Generics generics;
  Path* of_trait = nullptr;  // impl Trait for Ty
  Ty* self_ty = nullptr;
  Seq<Item*> items;  // Const, Fn, TyAlias, MacCall
};
struct ItemMacCall : Item {
  static constexpr ItemKind kKind = ItemKind::MacCall;
  MacCall* mac = nullptr;
};
struct ItemMacroDef : Item {
  static constexpr ItemKind kKind = ItemKind::MacroDef;
  bool macro_rules = false;  // macro_rules! name {...} vs macro name(...) {...}
  MacCall* body = nullptr;   // the body tokens: `path` is `macro_rules` or empty
};

// ---------------------------------------------------------------------------
// The file.

struct Crate {
  Seq<Attribute> attrs;  // inner attributes (#![...], //!)
  Seq<Item*> items;
  Span span;
};

// A parsed file with everything it points into. `source` is the parser's own
// copy of the text after the dropped prefix, so identifiers view into it and
// spans index it; `prefix_len` bytes (a byte-order mark, a "#!" line) were
// dropped before it.
struct Tree {
  std::string source;
  std::uint32_t prefix_len = 0;
  std::vector<Token> tokens;
  Arena arena;
  Crate crate;

  std::string_view text(Span s) const { return std::string_view(source).substr(s.lo, s.hi - s.lo); }
  std::string_view text(const Token& t) const {
    return std::string_view(source).substr(t.lo, t.hi - t.lo);
  }
};

}  // namespace rs_canon::ast
