/*
 * Builds the arena-allocated syntax tree of a Python module from its tokens by recursive descent,
 * giving nodes CPython's shapes, byte ranges and error messages. parse_module_diag checks the
 * source for well-formed UTF-8 without NUL, copies it into the Tree, tokenizes it, runs Parser and
 * bounds the finished tree's depth, returning either the tree or a message. Parser walks the
 * tokens with one index, ends each node at the last real token consumed, and reports errors by
 * throwing SyntaxError; the with and match heads catch it to rewind and try another reading.
 * DepthGuard bounds nesting by weighted levels and stack bytes.
 */
#include "py_canon/parser.h"

#include <unicode/utf8.h>

#include <vector>

#include "py_canon/parse_literals.h"
#include "py_canon/tokenizer.h"
#include "py_canon/tree_depth.h"

namespace py_canon {

namespace {

// Recursion budget of the parser, in stack bytes: deep nesting fails as a
// syntax error well before any thread stack (8 MiB main, 4 MiB pool workers
// at the least) runs out. The count is a backstop for tiny frames.
constexpr std::uintptr_t kStackBudget = 5u << 19;
// Nesting levels, weighted so that the deepest accepted chains of unary
// operators, conditional expressions, lambdas and powers are CPython's.
constexpr int kMaxDepth = 5973;

// Longest decimal integer literal CPython converts (sys.int_info.default_max_str_digits).
constexpr std::size_t kMaxDecimalLiteralDigits = 4300;

// True for NUMBER text starting 0x, 0o or 0b in either case; such literals are exempt from the
// decimal digit limit in atom().
bool is_prefixed_integer(std::string_view number) {
  return number.size() > 1 && number[0] == '0' &&
         std::string_view("xXoObB").find(number[1]) != std::string_view::npos;
}

// A byte offset into the source and a message; thrown from any depth and caught by
// parse_module_diag, or by the with and match heads when they rewind.
struct SyntaxError {
  std::uint32_t at;
  std::string msg;
};

// Fails on the first NUL byte or ill-formed UTF-8 sequence and stores where it starts in bad;
// ASCII bytes are stepped over one at a time and everything else is decoded by U8_NEXT.
bool valid_utf8(std::string_view s, std::uint32_t& bad) {
  std::int32_t i = 0;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if (c < 0x80) {
      if (c == 0) {
        bad = static_cast<std::uint32_t>(i);
        return false;
      }
      ++i;
      continue;
    }
    std::int32_t at = i;
    UChar32 cp;
    // U8_NEXT advances i and gives a negative code point when the sequence is ill-formed.
    U8_NEXT(s.data(), i, n, cp);
    if (cp < 0) {
      bad = static_cast<std::uint32_t>(at);
      return false;
    }
  }
  return true;
}

class Parser {
 public:
  // Must be constructed on the thread and stack that then parses: the constructor's frame address
  // is the base from which DepthGuard measures stack use.
  Parser(Tree& tree, const std::vector<Token>& toks)
      : tree_(tree), a_(tree.arena), src_(tree.source), t_(toks) {
    stack_base_ = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  }

  // Reads statements until EndMarker and stores them, arena-copied, as the module body.
  void parse_file() {
    std::vector<Stmt*> body;
    while (cur().type != TokType::EndMarker) statement(body);
    tree_.module.body = seq(body);
  }

 private:
  Tree& tree_;
  Arena& a_;
  std::string_view src_;
  const std::vector<Token>& t_;
  // Index of the current token; advance() never moves it past the last token, so cur() stays in
  // range.
  std::size_t i_ = 0;
  // End offset of the last consumed token other than Newline, Indent, Dedent and EndMarker; node()
  // ends each new node here, so a statement's range stops at its last visible token, not at the
  // line end.
  std::uint32_t last_end_ = 0;
  // Sum of the weights of the live DepthGuards; the rewinding paths in with_stmt and match_stmt
  // restore it by hand.
  int depth_ = 0;
  std::uintptr_t stack_base_ = 0;

  // Adds its weight to depth_ for its scope and fails once the weighted level passes kMaxDepth or
  // the stack has grown more than kStackBudget bytes below stack_base_, a subtraction that expects
  // the stack to grow downward. When the constructor throws, the destructor does not run and that
  // weight stays added, which is why rewinding code resets depth_ itself.
  struct DepthGuard {
    Parser& p;
    int weight;
    explicit DepthGuard(Parser& parser, int w = 1) : p(parser), weight(w) {
      auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
      p.depth_ += weight;
      if (p.depth_ > kMaxDepth || p.stack_base_ - here > kStackBudget)
        p.fail("too many nested expressions");
    }
    ~DepthGuard() { p.depth_ -= weight; }
  };

  // ---- token helpers -------------------------------------------------------

  const Token& cur() const { return t_[i_]; }
  // The token k places ahead; past the end it returns the last token, so look-ahead never reads
  // out of range.
  const Token& peek_tok(std::size_t k) const {
    std::size_t j = i_ + k;
    return j < t_.size() ? t_[j] : t_.back();
  }
  std::string_view text(const Token& t) const { return src_.substr(t.start, t.end - t.start); }

  // Errors point at the start of the current token; fail_at takes an explicit offset for errors
  // that belong to a whole statement or target.
  [[noreturn]] void fail(const char* msg) { throw SyntaxError{cur().start, msg}; }
  [[noreturn]] void fail_at(std::uint32_t at, std::string msg) {
    throw SyntaxError{at, std::move(msg)};
  }

  // Layout tokens leave last_end_ alone, so a node finished just before a Newline or Dedent still
  // ends at its last visible token.
  void advance() {
    const Token& t = t_[i_];
    if (t.type != TokType::Newline && t.type != TokType::Indent && t.type != TokType::Dedent &&
        t.type != TokType::EndMarker)
      last_end_ = t.end;
    if (i_ + 1 < t_.size()) ++i_;
  }
  bool at_op(Op op) const { return cur().type == TokType::Op && cur().op == op; }
  bool at_kw(Kw kw) const { return cur().type == TokType::Name && cur().kw == kw; }
  bool eat_op(Op op) {
    if (!at_op(op)) return false;
    advance();
    return true;
  }
  bool eat_kw(Kw kw) {
    if (!at_kw(kw)) return false;
    advance();
    return true;
  }
  void expect_op(Op op, const char* what) {
    if (!eat_op(op)) fail(what);
  }
  void expect_kw(Kw kw, const char* what) {
    if (!eat_kw(kw)) fail(what);
  }
  // A Name token that is no keyword: Kw::None means no keyword, while the literal None is
  // Kw::None_.
  bool at_name() const { return cur().type == TokType::Name && cur().kw == Kw::None; }
  // Soft keywords such as match, case and type are plain names told apart by their source text.
  bool at_soft(std::string_view word) const { return at_name() && text(cur()) == word; }

  // Names for which needs_normalisation holds are NFKC-normalised; the view points into the source
  // when nothing changed and into an arena copy otherwise, so it lives as long as the tree.
  std::string_view identifier(const Token& t) {
    std::string_view s = text(t);
    if (!needs_normalisation(s)) return s;
    std::string n = nfkc_identifier(s);
    if (n == s) return s;
    return a_.copy_text(n);
  }
  std::string_view expect_name() {
    if (!at_name()) fail("expected a name");
    std::string_view s = identifier(cur());
    advance();
    return s;
  }

  // Copies a temporary vector into the arena; nodes hold only arena Seqs, so the vector may go
  // away afterwards.
  template <class T>
  Seq<T> seq(const std::vector<T>& v) {
    return a_.copy(v.data(), v.size());
  }

  // The node ranges from start to last_end_, so it must be made after its last token has been
  // consumed.
  template <class T>
  T* node(std::uint32_t start) {
    T* n = a_.make<T>();
    n->kind = T::kKind;
    n->start = start;
    n->end = last_end_;
    return n;
  }
  // For nodes whose end is known before their tokens are consumed, such as a Name built from the
  // current token.
  template <class T>
  T* node_span(std::uint32_t start, std::uint32_t end) {
    T* n = a_.make<T>();
    n->kind = T::kKind;
    n->start = start;
    n->end = end;
    return n;
  }

  // Whether the current token can begin an expression.
  bool starts_expression() const {
    // Used where an expression is optional (return, yield, raise, tuple tails, slice parts) to
    // tell whether one follows; a leading '*' counts, 'yield' does not.
    const Token& t = cur();
    switch (t.type) {
      case TokType::Name:
        return t.kw == Kw::None || t.kw == Kw::None_ || t.kw == Kw::True_ || t.kw == Kw::False_ ||
               t.kw == Kw::Not || t.kw == Kw::Lambda || t.kw == Kw::Await;
      case TokType::Number:
      case TokType::String:
      case TokType::FStringStart:
        return true;
      case TokType::Op:
        switch (t.op) {
          case Op::LPar:
          case Op::LSqb:
          case Op::LBrace:
          case Op::Minus:
          case Op::Plus:
          case Op::Tilde:
          case Op::Ellipsis:
          case Op::Star:
            return true;
          default:
            return false;
        }
      default:
        return false;
    }
  }

  // ---- statements ----------------------------------------------------------

  void statement(std::vector<Stmt*>& out) {
    // Each statement is one nesting level, so deep blocks count toward the limit.
    DepthGuard g(*this);
    // compound_statement returns null without consuming a token when no compound statement begins
    // here.
    if (Stmt* s = compound_statement()) {
      out.push_back(s);
      return;
    }
    simple_statements(out);
  }

  // Reads a; b; c up to the line's Newline and consumes it; a ';' right before the Newline ends
  // the list, so x = 1; is accepted.
  void simple_statements(std::vector<Stmt*>& out) {
    while (true) {
      out.push_back(simple_statement());
      if (eat_op(Op::Semi)) {
        if (cur().type == TokType::Newline) break;
        continue;
      }
      break;
    }
    // Anything but Newline after the last statement, as in x = 1 y, is a syntax error.
    if (cur().type != TokType::Newline) fail("invalid syntax");
    advance();
  }

  // A compound statement's body. CPython's parser spends `header` rule
  // levels on the clause and three more on an indented block; the weights
  // keep the nesting limit where CPython has it inside nested blocks.
  Seq<Stmt*> block(int header) {
    // With header 4 (def, class, else, finally), def f(): followed by an indented body weighs 6
    // levels and def f(): pass weighs 4, plus the nested statement's own level.
    std::vector<Stmt*> body;
    // The nested statement() adds one level of its own.
    DepthGuard g(*this, cur().type == TokType::Newline ? header + 2 : header);
    if (cur().type == TokType::Newline) {
      advance();
      if (cur().type != TokType::Indent) fail("expected an indented block");
      advance();
      while (cur().type != TokType::Dedent && cur().type != TokType::EndMarker) statement(body);
      // The statements end at Dedent, which is consumed, or at EndMarker, which is left for the
      // caller.
      if (cur().type == TokType::Dedent) advance();
    } else {
      simple_statements(body);
    }
    return seq(body);
  }

  // Dispatches on the first token; async must be followed by def, for or with, and the statement
  // then starts at async.
  Stmt* compound_statement() {
    const Token& t = cur();
    if (t.type == TokType::Op && t.op == Op::At) return decorated();
    if (t.type == TokType::Name) {
      switch (t.kw) {
        case Kw::Def:
          return function_def(t.start, {}, false);
        case Kw::Class:
          return class_def({});
        case Kw::If:
          return if_stmt(false);
        case Kw::While:
          return while_stmt();
        case Kw::For:
          return for_stmt(t.start, false);
        case Kw::With:
          return with_stmt(t.start, false);
        case Kw::Try:
          return try_stmt();
        case Kw::Async: {
          std::uint32_t start = t.start;
          const Token& n = peek_tok(1);
          if (n.type == TokType::Name) {
            if (n.kw == Kw::Def) {
              advance();
              return function_def(start, {}, true);
            }
            if (n.kw == Kw::For) {
              advance();
              return for_stmt(start, true);
            }
            if (n.kw == Kw::With) {
              advance();
              return with_stmt(start, true);
            }
          }
          fail("invalid syntax");
        }
        case Kw::None:
          // A line starting with the name match may still be an ordinary statement; match_stmt
          // rewinds and returns null then, and simple_statements reads it.
          if (text(t) == "match") return match_stmt();
          return nullptr;
        default:
          return nullptr;
      }
    }
    return nullptr;
  }

  // Each decorator is one named expression on its own line; the decorated statement's range starts
  // at def, async or class, not at the first '@'.
  Stmt* decorated() {
    std::vector<Expr*> decorators;
    while (eat_op(Op::At)) {
      decorators.push_back(named_expression());
      if (cur().type != TokType::Newline) fail("invalid syntax");
      advance();
    }
    Seq<Expr*> decs = seq(decorators);
    if (at_kw(Kw::Def)) return function_def(cur().start, decs, false);
    if (at_kw(Kw::Class)) return class_def(decs);
    if (at_kw(Kw::Async) && peek_tok(1).type == TokType::Name && peek_tok(1).kw == Kw::Def) {
      std::uint32_t start = cur().start;
      advance();
      return function_def(start, decs, true);
    }
    fail("invalid syntax");
  }

  // Reads an optional [T, *Ts, **P] list: a TypeVar may have a bound after ':', and each kind a
  // default after '='. Without '[' it returns an empty Seq.
  Seq<TypeParam*> type_params() {
    std::vector<TypeParam*> out;
    if (!eat_op(Op::LSqb)) return {};
    // def f[]() is an error; having no parameters means leaving out the brackets.
    if (at_op(Op::RSqb)) fail("Type parameter list cannot be empty");
    while (true) {
      TypeParam* p = a_.make<TypeParam>();
      p->start = cur().start;
      if (eat_op(Op::Star)) {
        p->kind = TypeParamKind::TypeVarTuple;
        p->name = expect_name();
        if (at_op(Op::Colon)) fail("cannot use bound with TypeVarTuple");
        // A TypeVarTuple default may itself be starred, as in *Ts = *tuple[int].
        if (eat_op(Op::Equal)) p->default_value = star_expression();
      } else if (eat_op(Op::DoubleStar)) {
        p->kind = TypeParamKind::ParamSpec;
        p->name = expect_name();
        if (at_op(Op::Colon)) fail("cannot use bound with ParamSpec");
        if (eat_op(Op::Equal)) p->default_value = expression();
      } else {
        p->kind = TypeParamKind::TypeVar;
        p->name = expect_name();
        if (eat_op(Op::Colon)) p->bound = expression();
        if (eat_op(Op::Equal)) p->default_value = expression();
      }
      p->end = last_end_;
      out.push_back(p);
      if (!eat_op(Op::Comma)) break;
      // A trailing comma before ']' is accepted.
      if (at_op(Op::RSqb)) break;
    }
    expect_op(Op::RSqb, "expected ']'");
    return seq(out);
  }

  // start comes from the caller because an async function starts at async, any other at def.
  Stmt* function_def(std::uint32_t start, Seq<Expr*> decorators, bool is_async) {
    expect_kw(Kw::Def, "expected 'def'");
    std::string_view name = expect_name();
    Seq<TypeParam*> tps = type_params();
    expect_op(Op::LPar, "expected '('");
    arguments* args = parameters(false, Op::RPar);
    expect_op(Op::RPar, "expected ')'");
    Expr* returns = nullptr;
    if (eat_op(Op::RArrow)) returns = expression();
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(4);
    FunctionDef* f = node<FunctionDef>(start);
    f->name = name;
    f->args = args;
    f->body = body;
    f->decorator_list = decorators;
    f->returns = returns;
    f->type_params = tps;
    f->is_async = is_async;
    return f;
  }

  Stmt* class_def(Seq<Expr*> decorators) {
    std::uint32_t start = cur().start;
    expect_kw(Kw::Class, "expected 'class'");
    std::string_view name = expect_name();
    Seq<TypeParam*> tps = type_params();
    Seq<Expr*> bases;
    Seq<keyword*> keywords;
    // Base classes use the call-argument grammar with generator expressions turned off, so class
    // C(x for x in y): is refused; the lpar of 0 is only ever used for generator nodes.
    if (eat_op(Op::LPar)) {
      call_arguments(bases, keywords, 0, false);
    }
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(4);
    ClassDef* c = node<ClassDef>(start);
    c->name = name;
    c->bases = bases;
    c->keywords = keywords;
    c->body = body;
    c->decorator_list = decorators;
    c->type_params = tps;
    return c;
  }

  // Parameter list of a def (annotations allowed) or lambda, up to `close`.
  // The range of the arguments node covers the parameters, from the first
  // to the end of the last (a trailing comma excluded); without parameters
  // it is empty, where they would stand.
  arguments* parameters(bool is_lambda, Op close) {
    // Start of the first token after '(' or lambda, which is also where an empty parameter list's
    // range sits.
    const std::uint32_t first = cur().start;
    arguments* args = a_.make<arguments>();
    std::vector<arg*> posonly, regular, kwonly;
    std::vector<Expr*> defaults, kw_defaults;
    bool seen_default = false, seen_star = false, seen_slash = false;
    std::uint32_t param_end = first;
    // Reads a name and, outside lambdas, an optional annotation; only the *args annotation may be
    // starred, as in *args: *Ts.
    auto param = [&](bool star_annotation) {
      arg* p = a_.make<arg>();
      p->start = cur().start;
      p->arg = expect_name();
      if (!is_lambda && eat_op(Op::Colon)) {
        p->annotation = star_annotation && at_op(Op::Star) ? star_expression() : expression();
      }
      p->end = last_end_;
      return p;
    };
    while (!at_op(close)) {
      if (eat_op(Op::Slash)) {
        if (seen_slash) fail("/ may appear only once");
        if (seen_star) fail("/ must be ahead of *");
        if (regular.empty()) fail("at least one argument must precede /");
        seen_slash = true;
        // At '/', every parameter read so far becomes positional-only, which is why at least one
        // must precede it.
        posonly.swap(regular);
      } else if (at_op(Op::Star)) {
        if (seen_star) fail("* argument may appear only once");
        advance();
        seen_star = true;
        // A bare '*' must be followed by a named parameter: *, **kw and *) are refused.
        if (at_op(Op::Comma)) {
          // Bare '*': keyword-only parameters must follow.
          const Token& n = peek_tok(1);
          if (n.type == TokType::Op && (n.op == close || n.op == Op::DoubleStar))
            fail("named arguments must follow bare *");
        } else if (at_op(close)) {
          fail("named arguments must follow bare *");
        } else {
          args->vararg = param(true);
          // *args and **kwargs cannot take defaults.
          if (at_op(Op::Equal)) fail("var-positional argument cannot have default value");
        }
      } else if (eat_op(Op::DoubleStar)) {
        args->kwarg = param(false);
        if (at_op(Op::Equal)) fail("var-keyword argument cannot have default value");
        param_end = last_end_;
        // **kwargs must come last, with at most a trailing comma after it.
        eat_op(Op::Comma);
        if (!at_op(close)) fail("arguments cannot follow var-keyword argument");
        break;
      } else {
        arg* p = param(false);
        Expr* d = nullptr;
        if (eat_op(Op::Equal)) d = expression();
        // After '*', every keyword-only parameter adds a kw_defaults entry, null when it has none,
        // so the two Seqs stay aligned. Before it, defaults holds only the values present, which
        // must be trailing: def f(a, b=1) has defaults [1] and def f(a=1, b) fails.
        if (seen_star) {
          kwonly.push_back(p);
          kw_defaults.push_back(d);
        } else {
          if (d) {
            seen_default = true;
            defaults.push_back(d);
          } else if (seen_default) {
            fail("parameter without a default follows parameter with a default");
          }
          regular.push_back(p);
        }
      }
      param_end = last_end_;
      if (!eat_op(Op::Comma)) break;
    }
    if (!at_op(close)) fail("invalid syntax");
    args->posonlyargs = seq(posonly);
    args->args = seq(regular);
    args->kwonlyargs = seq(kwonly);
    args->kw_defaults = seq(kw_defaults);
    args->defaults = seq(defaults);
    // def f(a, b=2, ): ranges from a to the end of 2; def f(): gets an empty range at ')', lambda:
    // 0 an empty one at ':'.
    bool any = !posonly.empty() || !regular.empty() || !kwonly.empty() || args->vararg ||
               args->kwarg || seen_star;
    args->start = first;
    args->end = any ? std::max(first, param_end) : first;
    return args;
  }

  // start is the position of if or elif; the node ends after the last statement of its else chain.
  Stmt* if_stmt(bool is_elif) {
    std::uint32_t start = cur().start;
    advance();  // 'if' or 'elif'
    Expr* test = named_expression();
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(3);
    Seq<Stmt*> orelse;
    if (at_kw(Kw::Elif)) {
      // An elif is stored as a nested If flagged is_elif, alone in orelse; the extra guard makes
      // each elif one level deeper, so long elif chains count toward the nesting limit.
      DepthGuard g(*this);
      Stmt* nested = if_stmt(true);
      orelse = a_.copy(&nested, 1);
    } else if (eat_kw(Kw::Else)) {
      expect_op(Op::Colon, "expected ':'");
      orelse = block(4);
    }
    If* s = node<If>(start);
    s->test = test;
    s->body = body;
    s->orelse = orelse;
    s->is_elif = is_elif;
    return s;
  }

  Stmt* while_stmt() {
    std::uint32_t start = cur().start;
    advance();
    Expr* test = named_expression();
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(3);
    Seq<Stmt*> orelse;
    if (eat_kw(Kw::Else)) {
      expect_op(Op::Colon, "expected ':'");
      orelse = block(4);
    }
    While* s = node<While>(start);
    s->test = test;
    s->body = body;
    s->orelse = orelse;
    return s;
  }

  Stmt* for_stmt(std::uint32_t start, bool is_async) {
    expect_kw(Kw::For, "expected 'for'");
    Expr* target = target_list();
    expect_kw(Kw::In, "expected 'in'");
    // The iterable may be an unparenthesised tuple with starred items: for x in *a, *b:.
    Expr* iter = star_expressions();
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(3);
    Seq<Stmt*> orelse;
    if (eat_kw(Kw::Else)) {
      expect_op(Op::Colon, "expected ':'");
      orelse = block(4);
    }
    For* s = node<For>(start);
    s->target = target;
    s->iter = iter;
    s->body = body;
    s->orelse = orelse;
    s->is_async = is_async;
    return s;
  }

  withitem* with_item() {
    withitem* w = a_.make<withitem>();
    w->start = cur().start;
    w->context_expr = expression();
    if (eat_kw(Kw::As)) {
      Expr* t = single_star_target();
      // The target must end the item: with a as b.c: is accepted, with a as b + 1: is not.
      if (!(at_op(Op::Comma) || at_op(Op::RPar) || at_op(Op::Colon))) fail("invalid syntax");
      w->optional_vars = t;
    }
    w->end = last_end_;
    return w;
  }

  Stmt* with_stmt(std::uint32_t start, bool is_async) {
    expect_kw(Kw::With, "expected 'with'");
    std::vector<withitem*> items;
    bool done = false;
    if (at_op(Op::LPar)) {
      // Parenthesized items, else a parenthesized expression: try the first.
      std::size_t save_i = i_;
      // Saved for the rewind: the first attempt reads (a, b) as a list of with items, which only
      // holds when ')' is followed directly by ':'.
      std::uint32_t save_end = last_end_;
      int save_depth = depth_;
      try {
        advance();
        while (true) {
          items.push_back(with_item());
          if (!eat_op(Op::Comma)) break;
          if (at_op(Op::RPar)) break;
        }
        expect_op(Op::RPar, "expected ')'");
        // with (a, b) as c: and with (a).b: fail this test and are read again with the parenthesis
        // as part of an expression.
        if (!at_op(Op::Colon)) throw SyntaxError{cur().start, "retry"};
        done = true;
      } catch (const SyntaxError&) {
        // Any error in the first attempt, real or the retry above, lands here; nodes it allocated
        // stay in the arena unreferenced.
        items.clear();
        i_ = save_i;
        last_end_ = save_end;
        depth_ = save_depth;
      }
    }
    if (!done) {
      while (true) {
        items.push_back(with_item());
        if (!eat_op(Op::Comma)) break;
      }
    }
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(3);
    With* s = node<With>(start);
    s->items = seq(items);
    s->body = body;
    s->is_async = is_async;
    return s;
  }

  Stmt* try_stmt() {
    std::uint32_t start = cur().start;
    advance();
    expect_op(Op::Colon, "expected ':'");
    Seq<Stmt*> body = block(3);
    std::vector<ExceptHandler*> handlers;
    // -1 until the first handler, then 0 for except and 1 for except*; a later handler of the
    // other form is an error.
    int star = -1;  // unknown, 0 plain, 1 star
    while (at_kw(Kw::Except)) {
      ExceptHandler* h = a_.make<ExceptHandler>();
      h->start = cur().start;
      advance();
      int this_star = eat_op(Op::Star) ? 1 : 0;
      if (star >= 0 && star != this_star)
        fail("cannot have both 'except' and 'except*' on the same 'try'");
      star = this_star;
      if (!at_op(Op::Colon)) {
        h->type = expression();
        // except A, B: is refused; several types need a parenthesised tuple.
        if (at_op(Op::Comma)) fail("multiple exception types must be parenthesized");
        if (eat_kw(Kw::As)) h->name = expect_name();
      } else if (this_star) {
        fail("expected one or more exception types");
      }
      expect_op(Op::Colon, "expected ':'");
      h->body = block(5);
      h->end = last_end_;
      handlers.push_back(h);
    }
    Seq<Stmt*> orelse, finalbody;
    // else is only read after at least one handler; a try then needs a handler or a finally.
    if (!handlers.empty() && eat_kw(Kw::Else)) {
      expect_op(Op::Colon, "expected ':'");
      orelse = block(4);
    }
    if (eat_kw(Kw::Finally)) {
      expect_op(Op::Colon, "expected ':'");
      finalbody = block(4);
    }
    if (handlers.empty() && finalbody.empty()) fail("expected 'except' or 'finally' block");
    Try* s = node<Try>(start);
    s->body = body;
    s->handlers = seq(handlers);
    s->orelse = orelse;
    s->finalbody = finalbody;
    s->is_star = star == 1;
    return s;
  }

  // ---- match ---------------------------------------------------------------

  Stmt* match_stmt() {
    // 'match' is a soft keyword: only a statement when the head parses as
    // `match subject:` followed by a line end.
    std::size_t save_i = i_;
    // Saved for the rewind when the line turns out not to be a match statement.
    std::uint32_t save_end = last_end_;
    int save_depth = depth_;
    std::uint32_t start = cur().start;
    Expr* subject = nullptr;
    try {
      advance();
      // The offsets of these retry errors are never reported; throwing only sends control to the
      // rewind.
      if (!starts_expression()) throw SyntaxError{0, "retry"};
      Expr* first = star_named_expression();
      if (at_op(Op::Comma)) {
        std::vector<Expr*> elts{first};
        while (eat_op(Op::Comma)) {
          if (at_op(Op::Colon)) break;
          elts.push_back(star_named_expression());
        }
        Tuple* tp = node<Tuple>(first->start);
        tp->elts = seq(elts);
        tp->ctx = ExprContext::Load;
        subject = tp;
      } else {
        // A lone starred subject, match *a:, is not a match statement.
        if (first->kind == ExprKind::Starred) throw SyntaxError{0, "retry"};
        subject = first;
      }
      // The head must end with ':' directly before Newline, so ordinary code such as match(x) or
      // match = 3 rewinds instead.
      if (!at_op(Op::Colon) || peek_tok(1).type != TokType::Newline) throw SyntaxError{0, "retry"};
    } catch (const SyntaxError&) {
      // Restoring the index, last_end_ and depth_ lets the caller read the line again as a simple
      // statement.
      i_ = save_i;
      last_end_ = save_end;
      depth_ = save_depth;
      return nullptr;
    }
    advance();  // ':'
    advance();  // NEWLINE
    if (cur().type != TokType::Indent) fail("expected an indented block");
    advance();
    std::vector<match_case*> cases;
    // The indented block holds only case clauses, up to its Dedent; any other token there is an
    // error.
    while (at_soft("case")) {
      match_case* mc = a_.make<match_case>();
      mc->start = cur().start;
      advance();
      mc->pattern = patterns();
      if (at_kw(Kw::If)) {
        advance();
        mc->guard = named_expression();
      }
      expect_op(Op::Colon, "expected ':'");
      mc->body = block(5);
      mc->end = last_end_;
      cases.push_back(mc);
    }
    if (cases.empty()) fail("expected 'case'");
    if (cur().type != TokType::Dedent) fail("invalid syntax");
    advance();
    Match* m = node<Match>(start);
    m->subject = subject;
    m->cases = seq(cases);
    return m;
  }

  // A case pattern at top level: an open comma list such as case a, *rest: becomes a
  // MatchSequence, which may end with a comma before ':' or if; a lone *x there is refused.
  Pattern* patterns() {
    std::uint32_t start = cur().start;
    Pattern* first = maybe_star_pattern();
    if (!at_op(Op::Comma)) {
      if (first->kind == PatternKind::MatchStar) fail("invalid syntax");
      return first;
    }
    std::vector<Pattern*> ps{first};
    while (eat_op(Op::Comma)) {
      if (at_op(Op::Colon) || at_kw(Kw::If)) break;
      ps.push_back(maybe_star_pattern());
    }
    MatchSequence* s = node<MatchSequence>(start);
    s->patterns = seq(ps);
    return s;
  }

  Pattern* maybe_star_pattern() {
    if (at_op(Op::Star)) {
      std::uint32_t start = cur().start;
      advance();
      std::string_view name = expect_name();
      MatchStar* s = node<MatchStar>(start);
      // *_ leaves name empty: it matches without binding.
      if (name != "_") s->name = name;
      return s;
    }
    return pattern();
  }

  // A closed or or-pattern, optionally bound with as name; _ cannot be bound, and a name followed
  // by '.', '(' or '=' is an invalid target.
  Pattern* pattern() {
    DepthGuard g(*this);
    std::uint32_t start = cur().start;
    Pattern* p = or_pattern();
    if (eat_kw(Kw::As)) {
      if (!at_name()) fail("invalid pattern target");
      std::string_view name = expect_name();
      if (name == "_") fail("cannot use '_' as a target");
      if (at_op(Op::Dot) || at_op(Op::LPar) || at_op(Op::Equal)) fail("invalid pattern target");
      MatchAs* a = node<MatchAs>(start);
      a->pattern = p;
      a->name = name;
      return a;
    }
    return p;
  }

  // a | b | c is one flat MatchOr starting at the first alternative; a single alternative is
  // returned as it is.
  Pattern* or_pattern() {
    std::uint32_t start = cur().start;
    Pattern* first = closed_pattern();
    if (!at_op(Op::VBar)) return first;
    std::vector<Pattern*> ps{first};
    while (eat_op(Op::VBar)) ps.push_back(closed_pattern());
    MatchOr* o = node<MatchOr>(start);
    o->patterns = seq(ps);
    return o;
  }

  // A number literal for patterns, with an optional leading minus.
  Expr* signed_number(bool allow_complex_tail) {
    // A leading '-' wraps the number in a USub UnaryOp starting at the minus sign.
    std::uint32_t start = cur().start;
    bool neg = eat_op(Op::Minus);
    if (cur().type != TokType::Number) fail("invalid syntax");
    Expr* num = atom();
    if (neg) {
      UnaryOp* u = node<UnaryOp>(start);
      u->op = UnaryOpKind::USub;
      u->operand = num;
      num = u;
    }
    // With a tail, 1+2j or -1-2j becomes a BinOp whose left side must be real and right side
    // imaginary, so 1j+2j and 1+2 both fail.
    if (allow_complex_tail && (at_op(Op::Plus) || at_op(Op::Minus))) {
      // real +/- imaginary
      const Constant* real = &(neg ? num->as<UnaryOp>().operand : num)->as<Constant>();
      // The real part is the Constant itself or, under a minus, the UnaryOp's operand.
      if (real->value_kind == ConstKind::Complex) fail("real number required in complex literal");
      OperatorKind op = at_op(Op::Plus) ? OperatorKind::Add : OperatorKind::Sub;
      advance();
      if (cur().type != TokType::Number) fail("invalid syntax");
      Expr* imag = atom();
      if (imag->as<Constant>().value_kind != ConstKind::Complex)
        fail("imaginary number required in complex literal");
      BinOp* b = node<BinOp>(start);
      b->left = num;
      b->op = op;
      b->right = imag;
      return b;
    }
    return num;
  }

  // a.b.c becomes Attribute(Attribute(Name a, b), c), each node starting at a and ending at its
  // own attribute name.
  Expr* dotted_value_name() {
    std::uint32_t start = cur().start;
    Name* n = node_span<Name>(start, cur().end);
    n->id = expect_name();
    n->ctx = ExprContext::Load;
    Expr* e = n;
    while (eat_op(Op::Dot)) {
      Attribute* a = a_.make<Attribute>();
      a->kind = ExprKind::Attribute;
      a->start = start;
      a->value = e;
      a->attr = expect_name();
      a->ctx = ExprContext::Load;
      a->end = last_end_;
      e = a;
    }
    return e;
  }

  // Literal keys of mapping patterns and literal value patterns.
  Expr* literal_expr() {
    // Same order as closed_pattern: numbers with an optional complex tail, strings,
    // None/True/False, then dotted names.
    const Token& t = cur();
    if (t.type == TokType::Number || (t.type == TokType::Op && t.op == Op::Minus))
      return signed_number(true);
    if (t.type == TokType::String || t.type == TokType::FStringStart) return strings();
    if (t.type == TokType::Name && (t.kw == Kw::None_ || t.kw == Kw::True_ || t.kw == Kw::False_))
      return atom();
    // A bare name as key would be a capture, so only dotted names are keys: {a.b: x} works, {a: x}
    // fails.
    if (at_name()) {
      Expr* e = dotted_value_name();
      if (e->kind == ExprKind::Name)
        fail("mapping pattern keys may only match literals and attribute lookups");
      return e;
    }
    fail("invalid syntax");
  }

  // The leading token picks the form: number, string, singleton, name (capture, value or class
  // pattern), group or tuple in (), list in [], or mapping in {}.
  Pattern* closed_pattern() {
    DepthGuard g(*this);
    const Token& t = cur();
    std::uint32_t start = t.start;
    if (t.type == TokType::Number || (t.type == TokType::Op && t.op == Op::Minus)) {
      Expr* v = signed_number(true);
      MatchValue* m = node<MatchValue>(start);
      m->value = v;
      return m;
    }
    if (t.type == TokType::String || t.type == TokType::FStringStart) {
      // f-strings parse here; rejecting them is the compiler's business.
      Expr* v = strings();
      MatchValue* m = node<MatchValue>(start);
      m->value = v;
      return m;
    }
    if (t.type == TokType::Name) {
      // None, True and False become MatchSingleton rather than MatchValue.
      if (t.kw == Kw::None_ || t.kw == Kw::True_ || t.kw == Kw::False_) {
        advance();
        MatchSingleton* m = node<MatchSingleton>(start);
        m->value = t.kw == Kw::None_   ? ConstKind::None
                   : t.kw == Kw::True_ ? ConstKind::True
                                       : ConstKind::False;
        return m;
      }
      if (t.kw != Kw::None) fail("invalid syntax");
      Expr* name = dotted_value_name();
      // Point(...) is a class pattern; a plain name is a capture, with _ the wildcard that binds
      // nothing; a dotted name is a value pattern.
      if (at_op(Op::LPar)) return class_pattern(start, name);
      if (name->kind == ExprKind::Name) {
        // name= is only valid as a keyword inside a class pattern, where class_pattern reads it
        // before coming here.
        if (at_op(Op::Equal)) fail("invalid syntax");
        MatchAs* m = node<MatchAs>(start);
        std::string_view id = name->as<Name>().id;
        if (id != "_") m->name = id;
        return m;
      }
      MatchValue* m = node<MatchValue>(start);
      m->value = name;
      return m;
    }
    if (eat_op(Op::LPar)) {
      // () is an empty sequence; (p) is p itself, keeping p's range; (p,) and (p, q) are sequences
      // spanning the parentheses.
      if (eat_op(Op::RPar)) {
        MatchSequence* s = node<MatchSequence>(start);
        return s;
      }
      Pattern* first = maybe_star_pattern();
      if (eat_op(Op::RPar)) {
        if (first->kind == PatternKind::MatchStar) {
          fail("invalid syntax");
        }
        return first;  // group: the inner pattern keeps its own range
      }
      std::vector<Pattern*> ps{first};
      while (eat_op(Op::Comma)) {
        if (at_op(Op::RPar)) break;
        ps.push_back(maybe_star_pattern());
      }
      expect_op(Op::RPar, "expected ')'");
      MatchSequence* s = node<MatchSequence>(start);
      s->patterns = seq(ps);
      return s;
    }
    // Brackets always make a MatchSequence, even for one element: [p] is a sequence, unlike (p).
    if (eat_op(Op::LSqb)) {
      std::vector<Pattern*> ps;
      while (!at_op(Op::RSqb)) {
        ps.push_back(maybe_star_pattern());
        if (!eat_op(Op::Comma)) break;
      }
      expect_op(Op::RSqb, "expected ']'");
      MatchSequence* s = node<MatchSequence>(start);
      s->patterns = seq(ps);
      return s;
    }
    if (eat_op(Op::LBrace)) {
      std::vector<Expr*> keys;
      std::vector<Pattern*> ps;
      std::string_view rest;
      while (!at_op(Op::RBrace)) {
        // **rest must be the last entry, with at most a trailing comma; **_ is refused.
        if (eat_op(Op::DoubleStar)) {
          rest = expect_name();
          if (rest == "_") fail("invalid syntax");
          eat_op(Op::Comma);
          break;
        }
        keys.push_back(literal_expr());
        expect_op(Op::Colon, "expected ':'");
        ps.push_back(pattern());
        if (!eat_op(Op::Comma)) break;
      }
      expect_op(Op::RBrace, "expected '}'");
      MatchMapping* m = node<MatchMapping>(start);
      m->keys = seq(keys);
      m->patterns = seq(ps);
      m->rest = rest;
      return m;
    }
    fail("invalid syntax");
  }

  Pattern* class_pattern(std::uint32_t start, Expr* cls) {
    expect_op(Op::LPar, "expected '('");
    std::vector<Pattern*> ps, kps;
    std::vector<std::string_view> attrs;
    while (!at_op(Op::RPar)) {
      // A name directly followed by '=' starts a keyword pattern attr=p; positional patterns may
      // not follow one.
      if (at_name() && peek_tok(1).type == TokType::Op && peek_tok(1).op == Op::Equal) {
        attrs.push_back(expect_name());
        advance();
        kps.push_back(pattern());
      } else {
        if (!attrs.empty()) fail("positional patterns follow keyword patterns");
        ps.push_back(pattern());
      }
      if (!eat_op(Op::Comma)) break;
    }
    expect_op(Op::RPar, "expected ')'");
    MatchClass* m = node<MatchClass>(start);
    m->cls = cls;
    m->patterns = seq(ps);
    m->kwd_attrs = seq(attrs);
    m->kwd_patterns = seq(kps);
    return m;
  }

  // ---- simple statements ---------------------------------------------------

  Stmt* simple_statement() {
    // Keywords pick the statement; everything else, including type when it does not start an
    // alias, is an expression statement.
    DepthGuard g(*this);
    const Token& t = cur();
    std::uint32_t start = t.start;
    if (t.type == TokType::Name) {
      switch (t.kw) {
        case Kw::Pass:
          advance();
          return node<Pass>(start);
        case Kw::Break:
          advance();
          return node<Break>(start);
        case Kw::Continue:
          advance();
          return node<Continue>(start);
        case Kw::Return: {
          advance();
          // CPython's parser spends one level more on a return value than on
          // an expression statement (two on an assigned value, three on an
          // annotated one): the guards below keep its limits.
          DepthGuard g(*this);
          Expr* v = starts_expression() ? star_expressions() : nullptr;
          Return* r = node<Return>(start);
          r->value = v;
          return r;
        }
        case Kw::Raise: {
          advance();
          Raise* r = a_.make<Raise>();
          r->kind = StmtKind::Raise;
          // raise alone has no exception; from is only read after one, so raise from x fails at
          // from.
          if (starts_expression()) {
            r->exc = expression();
            if (eat_kw(Kw::From)) r->cause = expression();
          }
          r->start = start;
          r->end = last_end_;
          return r;
        }
        case Kw::Global:
        case Kw::Nonlocal: {
          advance();
          std::vector<std::string_view> names;
          // One or more comma-separated names; a trailing comma makes expect_name fail.
          do names.push_back(expect_name());
          while (eat_op(Op::Comma));
          if (t.kw == Kw::Global) {
            Global* s = node<Global>(start);
            s->names = seq(names);
            return s;
          }
          Nonlocal* s = node<Nonlocal>(start);
          s->names = seq(names);
          return s;
        }
        case Kw::Del: {
          advance();
          std::vector<Expr*> targets;
          while (true) {
            // Each target is read as a primary and checked by set_del; a trailing comma before ';'
            // or the line end is allowed, as in del a, b,.
            Expr* e = del_target();
            set_del(e);
            targets.push_back(e);
            if (!eat_op(Op::Comma)) break;
            if (at_op(Op::Semi) || cur().type == TokType::Newline) break;
          }
          // Catches operators after a target, as in del a + b, since a primary stops at the '+'.
          if (!(at_op(Op::Semi) || cur().type == TokType::Newline)) fail("invalid syntax");
          Delete* d = node<Delete>(start);
          d->targets = seq(targets);
          return d;
        }
        case Kw::Assert: {
          advance();
          Assert* s = a_.make<Assert>();
          s->kind = StmtKind::Assert;
          s->test = expression();
          if (eat_op(Op::Comma)) s->msg = expression();
          s->start = start;
          s->end = last_end_;
          return s;
        }
        case Kw::Import:
          return import_stmt();
        case Kw::From:
          return import_from();
        case Kw::None:
          // type starts an alias only when a plain name follows and then '=' or '[', as in type X
          // = int; type = 1 and type(x) stay expressions.
          if (text(t) == "type" && peek_tok(1).type == TokType::Name &&
              peek_tok(1).kw == Kw::None) {
            const Token& n2 = peek_tok(2);
            if (n2.type == TokType::Op && (n2.op == Op::Equal || n2.op == Op::LSqb))
              return type_alias();
          }
          break;
        default:
          break;
      }
    }
    return expression_statement();
  }

  // The alias name is a Name in Store context with its exact token range.
  Stmt* type_alias() {
    std::uint32_t start = cur().start;
    advance();  // 'type'
    Name* n = node_span<Name>(cur().start, cur().end);
    n->id = expect_name();
    n->ctx = ExprContext::Store;
    Seq<TypeParam*> tps = type_params();
    expect_op(Op::Equal, "expected '='");
    Expr* v = expression();
    TypeAlias* s = node<TypeAlias>(start);
    s->name = n;
    s->type_params = tps;
    s->value = v;
    return s;
  }

  // Returns the source itself when the dotted name has no spaces and no normalised part, as in
  // a.b.c; otherwise an arena copy joined with single dots, so a . b yields a.b.
  std::string_view dotted_name() {
    std::uint32_t start = cur().start;
    std::string_view first = expect_name();
    if (!at_op(Op::Dot)) return first;
    std::string joined(first);
    bool plain = true;
    std::uint32_t prev_end = start + static_cast<std::uint32_t>(first.size());
    while (eat_op(Op::Dot)) {
      // t_[i_ - 1] is the '.' just consumed.
      std::uint32_t dot_start = t_[i_ - 1].start;
      std::uint32_t name_start = cur().start;
      std::string_view n = expect_name();
      // The parts must touch ('.' right after the previous part, the name right after the '.') and
      // the name must equal its own source text, unchanged by NFKC.
      if (dot_start != prev_end || name_start != dot_start + 1 || n != text(t_[i_ - 1]))
        plain = false;
      prev_end = last_end_;
      joined += '.';
      joined += n;
    }
    if (plain) return src_.substr(start, last_end_ - start);
    return a_.copy_text(joined);
  }

  alias* alias_of(bool dotted) {
    alias* a = a_.make<alias>();
    a->start = cur().start;
    a->name = dotted ? dotted_name() : expect_name();
    if (eat_kw(Kw::As)) a->asname = expect_name();
    a->end = last_end_;
    return a;
  }

  Stmt* import_stmt() {
    std::uint32_t start = cur().start;
    advance();
    std::vector<alias*> names;
    do names.push_back(alias_of(true));
    while (eat_op(Op::Comma));
    Import* s = node<Import>(start);
    s->names = seq(names);
    return s;
  }

  Stmt* import_from() {
    std::uint32_t start = cur().start;
    advance();
    int level = 0;
    // Each '.' adds 1 and each '...' token 3, so from .... import x has level 4 however the dots
    // were tokenized.
    while (at_op(Op::Dot) || at_op(Op::Ellipsis)) {
      level += at_op(Op::Dot) ? 1 : 3;
      advance();
    }
    std::string_view module;
    // The module may be left out only in a relative import: from . import x is fine, from import x
    // is not.
    if (!at_kw(Kw::Import))
      module = dotted_name();
    else if (level == 0)
      fail("invalid syntax");
    expect_kw(Kw::Import, "expected 'import'");
    std::vector<alias*> names;
    if (at_op(Op::Star)) {
      alias* a = a_.make<alias>();
      a->start = cur().start;
      a->name = "*";
      advance();
      a->end = last_end_;
      names.push_back(a);
    } else if (eat_op(Op::LPar)) {
      do {
        // In parentheses a trailing comma is allowed but () is not: the break needs a name already
        // read.
        if (at_op(Op::RPar) && !names.empty()) break;
        names.push_back(alias_of(false));
      } while (eat_op(Op::Comma));
      expect_op(Op::RPar, "expected ')'");
    } else {
      while (true) {
        names.push_back(alias_of(false));
        if (!eat_op(Op::Comma)) break;
        // Without parentheses a trailing comma, as in from m import a,, is refused.
        if (!at_name()) fail("trailing comma not allowed without surrounding parentheses");
      }
    }
    ImportFrom* s = node<ImportFrom>(start);
    s->module = module;
    s->names = seq(names);
    s->level = level;
    return s;
  }

  // Maps an augmented-assignment token to the operator it applies, '+=' to Add; any other token
  // gives false and leaves kind unset.
  static bool is_augassign(Op op, OperatorKind& kind) {
    switch (op) {
      case Op::PlusEqual:
        kind = OperatorKind::Add;
        return true;
      case Op::MinEqual:
        kind = OperatorKind::Sub;
        return true;
      case Op::StarEqual:
        kind = OperatorKind::Mult;
        return true;
      case Op::AtEqual:
        kind = OperatorKind::MatMult;
        return true;
      case Op::SlashEqual:
        kind = OperatorKind::Div;
        return true;
      case Op::PercentEqual:
        kind = OperatorKind::Mod;
        return true;
      case Op::AmperEqual:
        kind = OperatorKind::BitAnd;
        return true;
      case Op::VBarEqual:
        kind = OperatorKind::BitOr;
        return true;
      case Op::CircumflexEqual:
        kind = OperatorKind::BitXor;
        return true;
      case Op::LeftShiftEqual:
        kind = OperatorKind::LShift;
        return true;
      case Op::RightShiftEqual:
        kind = OperatorKind::RShift;
        return true;
      case Op::DoubleStarEqual:
        kind = OperatorKind::Pow;
        return true;
      case Op::DoubleSlashEqual:
        kind = OperatorKind::FloorDiv;
        return true;
      default:
        return false;
    }
  }

  Expr* yield_or_star_expressions() {
    if (at_kw(Kw::Yield)) return yield_expr();
    return star_expressions();
  }

  // The left side is parsed as an ordinary expression first; what follows it (=, :, an augmented
  // operator or nothing) picks the statement and rewrites the target's context.
  Stmt* expression_statement() {
    std::uint32_t start = cur().start;
    // Recorded before parsing, because (x): int is not a simple annotation: AnnAssign.simple is 1
    // only for an unparenthesised name.
    bool paren_start = at_op(Op::LPar);
    Expr* e = yield_or_star_expressions();
    OperatorKind aug;
    if (at_op(Op::Equal)) {
      // In a = b = c every expression before the last '=' is a target and the last one is the
      // value.
      std::vector<Expr*> targets{e};
      Expr* value = nullptr;
      while (eat_op(Op::Equal)) {
        // Each assigned value is parsed two levels deeper than an expression statement (see the
        // return comment).
        DepthGuard g(*this, 2);
        value = yield_or_star_expressions();
        if (at_op(Op::Equal)) targets.push_back(value);
      }
      // Contexts are rewritten only once the whole statement is read, since before an '=' nothing
      // marked the expressions as targets; an invalid target fails here at its own position.
      for (Expr* t : targets) set_store(t, true);
      Assign* s = node<Assign>(start);
      s->targets = seq(targets);
      s->value = value;
      return s;
    }
    if (at_op(Op::Colon)) {
      advance();
      // An annotated target must be a single name, attribute or subscript; a tuple gets its own
      // message.
      if (!is_single_target(e)) {
        if (e->kind == ExprKind::Tuple)
          fail_at(start, "only single target (not tuple) can be annotated");
        fail_at(start, "illegal target for annotation");
      }
      set_store(e, false);
      Expr* ann = expression();
      Expr* value = nullptr;
      if (eat_op(Op::Equal)) {
        DepthGuard g(*this, 3);
        value = yield_or_star_expressions();
      }
      AnnAssign* s = node<AnnAssign>(start);
      s->target = e;
      s->annotation = ann;
      s->value = value;
      s->simple = (e->kind == ExprKind::Name && !paren_start) ? 1 : 0;
      return s;
    }
    if (cur().type == TokType::Op && is_augassign(cur().op, aug)) {
      advance();
      // a, b += 1 and f() += 1 are refused: an augmented target is a single name, attribute or
      // subscript.
      if (!is_single_target(e)) fail_at(start, "illegal expression for augmented assignment");
      set_store(e, false);
      DepthGuard g(*this, 2);
      Expr* value = yield_or_star_expressions();
      AugAssign* s = node<AugAssign>(start);
      s->target = e;
      s->op = aug;
      s->value = value;
      return s;
    }
    ExprStmt* s = node<ExprStmt>(start);
    s->value = e;
    return s;
  }

  // ---- targets -------------------------------------------------------------

  static bool is_single_target(const Expr* e) {
    // The forms that an annotation or augmented assignment can target.
    return e->kind == ExprKind::Name || e->kind == ExprKind::Attribute ||
           e->kind == ExprKind::Subscript;
  }

  // Rewrites Load to Store in place. With allow_seq, tuples, lists and starred items recurse into
  // their elements, as in a, *b = x; without it only names, attributes and subscripts qualify.
  // Anything else fails at its own start.
  void set_store(Expr* e, bool allow_seq) {
    switch (e->kind) {
      case ExprKind::Name:
        static_cast<Name*>(e)->ctx = ExprContext::Store;
        return;
      case ExprKind::Attribute:
        static_cast<Attribute*>(e)->ctx = ExprContext::Store;
        return;
      case ExprKind::Subscript:
        static_cast<Subscript*>(e)->ctx = ExprContext::Store;
        return;
      case ExprKind::Starred:
        if (!allow_seq) break;
        static_cast<Starred*>(e)->ctx = ExprContext::Store;
        set_store(static_cast<Starred*>(e)->value, true);
        return;
      case ExprKind::Tuple:
        if (!allow_seq) break;
        static_cast<Tuple*>(e)->ctx = ExprContext::Store;
        for (Expr* x : static_cast<Tuple*>(e)->elts) set_store(x, true);
        return;
      case ExprKind::List:
        if (!allow_seq) break;
        static_cast<List*>(e)->ctx = ExprContext::Store;
        for (Expr* x : static_cast<List*>(e)->elts) set_store(x, true);
        return;
      default:
        break;
    }
    fail_at(e->start, "cannot assign to expression");
  }

  // Like set_store for del, except that starred items never qualify: del *a fails.
  void set_del(Expr* e) {
    switch (e->kind) {
      case ExprKind::Name:
        static_cast<Name*>(e)->ctx = ExprContext::Del;
        return;
      case ExprKind::Attribute:
        static_cast<Attribute*>(e)->ctx = ExprContext::Del;
        return;
      case ExprKind::Subscript:
        static_cast<Subscript*>(e)->ctx = ExprContext::Del;
        return;
      case ExprKind::Tuple:
        static_cast<Tuple*>(e)->ctx = ExprContext::Del;
        for (Expr* x : static_cast<Tuple*>(e)->elts) set_del(x);
        return;
      case ExprKind::List:
        static_cast<List*>(e)->ctx = ExprContext::Del;
        for (Expr* x : static_cast<List*>(e)->elts) set_del(x);
        return;
      default:
        break;
    }
    fail_at(e->start, "cannot delete expression");
  }

  // A target element of `for`, comprehensions and `with ... as`: a primary
  // (never an operator expression), optionally starred.
  Expr* star_target_element() {
    // A starred target is in Store context from the start; its operand is another target element,
    // so *a.b is allowed.
    if (at_op(Op::Star)) {
      std::uint32_t start = cur().start;
      advance();
      // A second '*' directly after the first, * *a, is refused.
      if (at_op(Op::Star)) fail("invalid syntax");
      Expr* inner = star_target_element();
      Starred* s = node<Starred>(start);
      s->value = inner;
      s->ctx = ExprContext::Store;
      return s;
    }
    return primary();
  }

  // A `del` target: a primary, checked afterwards by set_del.
  Expr* del_target() { return primary(); }

  // A with ... as target: one element, a tuple only inside parentheses, checked by set_store.
  Expr* single_star_target() {
    Expr* e = star_target_element();
    set_store(e, true);
    return e;
  }

  // A for or comprehension target: one element, or an unparenthesised tuple that stops at in or
  // '=' and may end with a comma, as in for a, b, in x:.
  Expr* target_list() {
    std::uint32_t start = cur().start;
    Expr* first = star_target_element();
    if (!at_op(Op::Comma)) {
      set_store(first, true);
      return first;
    }
    std::vector<Expr*> elts{first};
    while (eat_op(Op::Comma)) {
      if (at_kw(Kw::In) || at_op(Op::Equal)) break;
      elts.push_back(star_target_element());
    }
    Tuple* t = node<Tuple>(start);
    t->elts = seq(elts);
    set_store(t, true);
    return t;
  }

  // ---- expressions ---------------------------------------------------------

  Expr* star_expressions() {
    // An unparenthesised a, b or a, becomes a Tuple starting at the first element and ending at
    // the last token consumed, a trailing comma included; the list stops at the first token that
    // cannot start an expression.
    std::uint32_t start = cur().start;
    Expr* first = star_expression();
    if (!at_op(Op::Comma)) return first;
    std::vector<Expr*> elts{first};
    while (eat_op(Op::Comma)) {
      if (!starts_expression()) break;
      elts.push_back(star_expression());
    }
    Tuple* t = node<Tuple>(start);
    t->elts = seq(elts);
    t->ctx = ExprContext::Load;
    return t;
  }

  // `*operand` at the current token, in Load context.
  template <class Operand>
  Expr* starred(Operand operand) {
    // The Starred node starts at the '*'; operand() parses what follows.
    std::uint32_t start = cur().start;
    advance();
    Expr* v = operand();
    Starred* s = node<Starred>(start);
    s->value = v;
    s->ctx = ExprContext::Load;
    return s;
  }

  Expr* star_expression() {
    // The operand of '*' is a bitwise_or, so it binds tighter than comparisons and boolean
    // operators: *a or b is not one starred item.
    if (at_op(Op::Star)) return starred([&] { return bitwise_or(); });
    return expression();
  }

  Expr* star_named_expression() {
    if (at_op(Op::Star)) return starred([&] { return bitwise_or(); });
    return named_expression();
  }

  Expr* named_expression() {
    // Only a plain name directly followed by ':=' starts an assignment expression; a.b := 1 parses
    // a.b and then fails on ':='.
    if (at_name() && peek_tok(1).type == TokType::Op && peek_tok(1).op == Op::ColonEqual) {
      std::uint32_t start = cur().start;
      Name* n = node_span<Name>(cur().start, cur().end);
      n->id = expect_name();
      n->ctx = ExprContext::Store;
      advance();  // ':='
      Expr* v = expression();
      NamedExpr* ne = node<NamedExpr>(start);
      ne->target = n;
      ne->value = v;
      return ne;
    }
    Expr* e = expression();
    if (at_op(Op::ColonEqual)) fail("cannot use assignment expressions with this expression");
    return e;
  }

  Expr* yield_expr() {
    std::uint32_t start = cur().start;
    advance();  // 'yield'
    if (eat_kw(Kw::From)) {
      Expr* v = expression();
      YieldFrom* y = node<YieldFrom>(start);
      y->value = v;
      return y;
    }
    // A bare yield has no value; yield a, b yields a tuple.
    Expr* v = starts_expression() ? star_expressions() : nullptr;
    Yield* y = node<Yield>(start);
    y->value = v;
    return y;
  }

  // The body is parsed first as a disjunction; after if, else is required, and the else branch
  // recurses into expression, so it may itself be a conditional or a lambda.
  Expr* expression() {
    DepthGuard g(*this);
    if (at_kw(Kw::Lambda)) return lambdef();
    std::uint32_t start = cur().start;
    Expr* body = disjunction();
    if (at_kw(Kw::If)) {
      advance();
      Expr* test = disjunction();
      if (!eat_kw(Kw::Else)) fail("expected 'else' after 'if' expression");
      Expr* orelse = expression();
      IfExp* e = node<IfExp>(start);
      e->test = test;
      e->body = body;
      e->orelse = orelse;
      return e;
    }
    return body;
  }

  // Lambda parameters end at ':' and take no annotations; the body is a full expression.
  Expr* lambdef() {
    DepthGuard g(*this);
    std::uint32_t start = cur().start;
    advance();
    arguments* args = parameters(true, Op::Colon);
    expect_op(Op::Colon, "expected ':'");
    Expr* body = expression();
    Lambda* l = node<Lambda>(start);
    l->args = args;
    l->body = body;
    return l;
  }

  // `operand (kw operand)*` as one flat BoolOp, or the lone operand.
  template <class Operand>
  Expr* bool_op(Kw kw, BoolOpKind op, Operand operand) {
    // a or b or c gives one BoolOp with three values starting at a, not nested pairs; a lone
    // operand is returned unchanged.
    std::uint32_t start = cur().start;
    Expr* first = operand();
    if (!at_kw(kw)) return first;
    std::vector<Expr*> vals{first};
    while (eat_kw(kw)) vals.push_back(operand());
    BoolOp* b = node<BoolOp>(start);
    b->op = op;
    b->values = seq(vals);
    return b;
  }

  Expr* disjunction() {
    return bool_op(Kw::Or, BoolOpKind::Or, [&] { return conjunction(); });
  }

  Expr* conjunction() {
    return bool_op(Kw::And, BoolOpKind::And, [&] { return inversion(); });
  }

  // not not x nests UnaryOps, each guarded, so long chains reach the nesting limit.
  Expr* inversion() {
    if (at_kw(Kw::Not)) {
      DepthGuard g(*this);
      std::uint32_t start = cur().start;
      advance();
      Expr* operand = inversion();
      UnaryOp* u = node<UnaryOp>(start);
      u->op = UnaryOpKind::Not;
      u->operand = operand;
      return u;
    }
    return comparison();
  }

  // Consumes one comparison operator, including the two-token forms not in and is not; a not
  // without in is left unconsumed and gives false.
  bool comparison_op(CmpOpKind& k) {
    const Token& t = cur();
    if (t.type == TokType::Op) {
      switch (t.op) {
        case Op::EqEqual:
          k = CmpOpKind::Eq;
          break;
        case Op::NotEqual:
          k = CmpOpKind::NotEq;
          break;
        case Op::Less:
          k = CmpOpKind::Lt;
          break;
        case Op::LessEqual:
          k = CmpOpKind::LtE;
          break;
        case Op::Greater:
          k = CmpOpKind::Gt;
          break;
        case Op::GreaterEqual:
          k = CmpOpKind::GtE;
          break;
        default:
          return false;
      }
      advance();
      return true;
    }
    if (t.type != TokType::Name) return false;
    if (t.kw == Kw::In) {
      advance();
      k = CmpOpKind::In;
      return true;
    }
    if (t.kw == Kw::Not) {
      const Token& n = peek_tok(1);
      if (n.type == TokType::Name && n.kw == Kw::In) {
        advance();
        advance();
        k = CmpOpKind::NotIn;
        return true;
      }
      return false;
    }
    if (t.kw == Kw::Is) {
      advance();
      if (eat_kw(Kw::Not))
        k = CmpOpKind::IsNot;
      else
        k = CmpOpKind::Is;
      return true;
    }
    return false;
  }

  // A chain a < b <= c is one Compare with ops [Lt, LtE] and comparators [b, c].
  Expr* comparison() {
    std::uint32_t start = cur().start;
    Expr* left = bitwise_or();
    CmpOpKind k;
    if (!comparison_op(k)) return left;
    std::vector<CmpOpKind> ops;
    std::vector<Expr*> comps;
    do {
      ops.push_back(k);
      comps.push_back(bitwise_or());
    } while (comparison_op(k));
    Compare* c = node<Compare>(start);
    c->left = left;
    c->ops = seq(ops);
    c->comparators = seq(comps);
    return c;
  }

  // Binary operator levels from lowest: | ^ & shifts +- */ //%@.
  bool binary_op(int level, OperatorKind& k) const {
    // Only operator tokens qualify; levels 0 to 4 are |, ^, &, shifts and +/-, and any higher
    // level the multiplicative operators.
    if (cur().type != TokType::Op) return false;
    Op op = cur().op;
    switch (level) {
      case 0:
        if (op == Op::VBar) {
          k = OperatorKind::BitOr;
          return true;
        }
        return false;
      case 1:
        if (op == Op::Circumflex) {
          k = OperatorKind::BitXor;
          return true;
        }
        return false;
      case 2:
        if (op == Op::Amper) {
          k = OperatorKind::BitAnd;
          return true;
        }
        return false;
      case 3:
        if (op == Op::LeftShift) {
          k = OperatorKind::LShift;
          return true;
        }
        if (op == Op::RightShift) {
          k = OperatorKind::RShift;
          return true;
        }
        return false;
      case 4:
        if (op == Op::Plus) {
          k = OperatorKind::Add;
          return true;
        }
        if (op == Op::Minus) {
          k = OperatorKind::Sub;
          return true;
        }
        return false;
      default:
        switch (op) {
          case Op::Star:
            k = OperatorKind::Mult;
            return true;
          case Op::Slash:
            k = OperatorKind::Div;
            return true;
          case Op::DoubleSlash:
            k = OperatorKind::FloorDiv;
            return true;
          case Op::Percent:
            k = OperatorKind::Mod;
            return true;
          case Op::At:
            k = OperatorKind::MatMult;
            return true;
          default:
            return false;
        }
    }
  }

  // One recursion per precedence level, from '|' at 0 to the multiplicative operators at 5, then
  // factor; each level folds left, so a - b - c is BinOp(BinOp(a, Sub, b), Sub, c), every node
  // starting at a.
  Expr* binary(int level) {
    if (level > 5) return factor();
    std::uint32_t start = cur().start;
    Expr* left = binary(level + 1);
    OperatorKind k;
    while (binary_op(level, k)) {
      advance();
      Expr* right = binary(level + 1);
      BinOp* b = node<BinOp>(start);
      b->left = left;
      b->op = k;
      b->right = right;
      left = b;
    }
    return left;
  }

  Expr* bitwise_or() { return binary(0); }

  // Unary +, - and ~ are right-recursive and bind looser than '**': -a ** b is USub(Pow(a, b)).
  Expr* factor() {
    const Token& t = cur();
    if (t.type == TokType::Op && (t.op == Op::Plus || t.op == Op::Minus || t.op == Op::Tilde)) {
      DepthGuard g(*this);
      std::uint32_t start = t.start;
      UnaryOpKind k = t.op == Op::Plus    ? UnaryOpKind::UAdd
                      : t.op == Op::Minus ? UnaryOpKind::USub
                                          : UnaryOpKind::Invert;
      advance();
      Expr* operand = factor();
      UnaryOp* u = node<UnaryOp>(start);
      u->op = k;
      u->operand = operand;
      return u;
    }
    return power();
  }

  // await applies to a primary before '**' is looked at, so await x ** 2 is Pow(Await(x), 2).
  Expr* power() {
    std::uint32_t start = cur().start;
    Expr* base;
    if (at_kw(Kw::Await)) {
      DepthGuard g(*this);
      advance();
      Expr* v = primary();
      Await* a = node<Await>(start);
      a->value = v;
      base = a;
    } else {
      base = primary();
    }
    // The exponent is a factor, so a ** -b is allowed and a ** b ** c nests to the right as Pow(a,
    // Pow(b, c)).
    if (at_op(Op::DoubleStar)) {
      DepthGuard g(*this, 2);
      advance();
      Expr* exp = factor();
      BinOp* b = node<BinOp>(start);
      b->left = base;
      b->op = OperatorKind::Pow;
      b->right = exp;
      return b;
    }
    return base;
  }

  // Trailers fold left, each node starting at the atom: a.b(c)[d] is Subscript(Call(Attribute(a,
  // b), c), d).
  Expr* primary() {
    std::uint32_t start = cur().start;
    Expr* e = atom();
    while (true) {
      if (eat_op(Op::Dot)) {
        Attribute* a = a_.make<Attribute>();
        a->kind = ExprKind::Attribute;
        a->value = e;
        a->attr = expect_name();
        a->ctx = ExprContext::Load;
        a->start = start;
        a->end = last_end_;
        e = a;
      } else if (at_op(Op::LPar)) {
        // The '(' position is kept because a sole generator argument, f(x for x in y), becomes a
        // GeneratorExp spanning these parentheses.
        std::uint32_t lpar = cur().start;
        advance();
        Call* c = a_.make<Call>();
        c->kind = ExprKind::Call;
        c->func = e;
        call_arguments(c->args, c->keywords, lpar, true);
        c->start = start;
        c->end = last_end_;
        e = c;
      } else if (eat_op(Op::LSqb)) {
        Expr* s = slices();
        expect_op(Op::RSqb, "expected ']'");
        Subscript* sub = node<Subscript>(start);
        sub->value = e;
        sub->slice = s;
        sub->ctx = ExprContext::Load;
        e = sub;
      } else {
        return e;
      }
    }
  }

  // Arguments of a call or class statement, after '('; consumes ')'.
  void call_arguments(Seq<Expr*>& out_args, Seq<keyword*>& out_kws, std::uint32_t lpar,
                      bool allow_genexp) {
    // Positional arguments may not follow keyword arguments or **, and * may not follow **, though
    // *a after k=v is accepted.
    DepthGuard g(*this);
    std::vector<Expr*> args;
    std::vector<keyword*> kws;
    bool seen_kw = false, seen_dstar = false;
    while (!at_op(Op::RPar)) {
      std::uint32_t start = cur().start;
      if (at_op(Op::Star)) {
        advance();
        if (seen_dstar)
          fail_at(start, "iterable argument unpacking follows keyword argument unpacking");
        Expr* v = expression();
        Starred* s = node<Starred>(start);
        s->value = v;
        s->ctx = ExprContext::Load;
        args.push_back(s);
      } else if (at_op(Op::DoubleStar)) {
        advance();
        keyword* k = a_.make<keyword>();
        k->start = start;
        k->value = expression();
        k->end = last_end_;
        kws.push_back(k);
        seen_dstar = true;
      } else if (cur().type == TokType::Name && peek_tok(1).type == TokType::Op &&
                 peek_tok(1).op == Op::Equal) {
        // None=1 and any other keyword before '=' are refused.
        if (cur().kw != Kw::None) fail("cannot assign to keyword");
        keyword* k = a_.make<keyword>();
        k->start = start;
        k->arg = expect_name();
        advance();  // '='
        k->value = expression();
        k->end = last_end_;
        kws.push_back(k);
        seen_kw = true;
      } else {
        Expr* e = named_expression();
        // A generator expression is allowed only as the sole argument of a call: f(a, x for x in
        // y), f(x for x in y, a) and one among class bases all fail.
        if (at_kw(Kw::For) || at_kw(Kw::Async)) {
          if (!allow_genexp || !args.empty() || !kws.empty())
            fail("Generator expression must be parenthesized");
          Seq<comprehension*> gens = for_if_clauses();
          if (!at_op(Op::RPar)) fail("Generator expression must be parenthesized");
          advance();
          GeneratorExp* ge = node<GeneratorExp>(lpar);
          ge->elt = e;
          ge->generators = gens;
          args.push_back(ge);
          out_args = seq(args);
          out_kws = seq(kws);
          return;
        }
        // f(a.b=1) ends up here, since only a plain name before '=' makes a keyword argument.
        if (at_op(Op::Equal)) fail("expression cannot contain assignment");
        if (seen_dstar) fail_at(start, "positional argument follows keyword argument unpacking");
        if (seen_kw) fail_at(start, "positional argument follows keyword argument");
        args.push_back(e);
      }
      if (!eat_op(Op::Comma)) break;
    }
    expect_op(Op::RPar, "expected ')'");
    out_args = seq(args);
    out_kws = seq(kws);
  }

  // A lone expression is returned as it is; with ':' it becomes a Slice whose parts are all
  // optional, so a[::2] has only a step.
  Expr* slice() {
    std::uint32_t start = cur().start;
    Expr* lower = nullptr;
    if (!at_op(Op::Colon)) {
      bool paren = at_op(Op::LPar);
      lower = named_expression();
      if (!at_op(Op::Colon)) return lower;
      // An unparenthesised walrus cannot be a lower bound: a[(x := 1):2] is fine, a[x := 1:2]
      // fails.
      if (lower->kind == ExprKind::NamedExpr && !paren) fail("invalid syntax");
    }
    advance();  // ':'
    Expr* upper = nullptr;
    Expr* step = nullptr;
    // Upper bound and step are plain expressions; a '*' there leaves them empty and the ']' check
    // then fails.
    if (starts_expression() && !at_op(Op::Star)) upper = expression();
    if (eat_op(Op::Colon)) {
      if (starts_expression() && !at_op(Op::Star)) step = expression();
    }
    Slice* s = node<Slice>(start);
    s->lower = lower;
    s->upper = upper;
    s->step = step;
    return s;
  }

  Expr* slice_or_starred() {
    if (at_op(Op::Star)) return starred([&] { return expression(); });
    return slice();
  }

  // Several comma-separated slices form a Tuple; a single starred one does too, since a[*b]
  // indexes with a one-element tuple.
  Expr* slices() {
    std::uint32_t start = cur().start;
    Expr* first = slice_or_starred();
    if (!at_op(Op::Comma)) {
      if (first->kind == ExprKind::Starred) {
        // a[*b] is a one-element tuple.
        Tuple* t = node<Tuple>(start);
        t->elts = a_.copy(&first, 1);
        t->ctx = ExprContext::Load;
        return t;
      }
      return first;
    }
    std::vector<Expr*> elts{first};
    while (eat_op(Op::Comma)) {
      if (at_op(Op::RSqb)) break;
      elts.push_back(slice_or_starred());
    }
    Tuple* t = node<Tuple>(start);
    t->elts = seq(elts);
    t->ctx = ExprContext::Load;
    return t;
  }

  // Each for or async for clause has a target list, an iterable read as a disjunction and any
  // number of if filters, also disjunctions, so a bare conditional expression is not accepted
  // there.
  Seq<comprehension*> for_if_clauses() {
    std::vector<comprehension*> gens;
    while (at_kw(Kw::For) ||
           (at_kw(Kw::Async) && peek_tok(1).type == TokType::Name && peek_tok(1).kw == Kw::For)) {
      comprehension* c = a_.make<comprehension>();
      c->start = cur().start;
      if (eat_kw(Kw::Async)) c->is_async = 1;
      advance();  // 'for'
      c->target = target_list();
      expect_kw(Kw::In, "expected 'in'");
      c->iter = disjunction();
      std::vector<Expr*> ifs;
      while (eat_kw(Kw::If)) ifs.push_back(disjunction());
      c->ifs = seq(ifs);
      c->end = last_end_;
      gens.push_back(c);
    }
    // An async not followed by for after the clauses is an error.
    if (at_kw(Kw::Async)) fail("invalid syntax");
    return seq(gens);
  }

  Expr* atom() {
    DepthGuard g(*this);
    const Token& t = cur();
    std::uint32_t start = t.start;
    switch (t.type) {
      case TokType::Name: {
        // A plain name gets its exact token range and normalised text; keywords other than None,
        // True and False cannot start an atom.
        if (t.kw == Kw::None) {
          Name* n = node_span<Name>(t.start, t.end);
          n->id = identifier(t);
          n->ctx = ExprContext::Load;
          advance();
          return n;
        }
        ConstKind ck;
        if (t.kw == Kw::None_)
          ck = ConstKind::None;
        else if (t.kw == Kw::True_)
          ck = ConstKind::True;
        else if (t.kw == Kw::False_)
          ck = ConstKind::False;
        else
          fail("invalid syntax");
        advance();
        Constant* c = node<Constant>(start);
        c->value_kind = ck;
        return c;
      }
      case TokType::Number: {
        NumberValue v = decode_number(text(t));
        // CPython refuses to convert a decimal literal of more than 4300 digits (its default
        // int_max_str_digits) and reports the file as a syntax error; hex, octal and binary
        // literals of any length are accepted.
        if (v.kind == NumberKind::BigInt && v.big.size() > kMaxDecimalLiteralDigits &&
            !is_prefixed_integer(text(t)))
          fail("Exceeds the limit (4300 digits) for integer string conversion");
        // Only a BigInt can pass the limit, since a value within 64 bits has at most 20 digits.
        advance();
        Constant* c = node<Constant>(start);
        switch (v.kind) {
          case NumberKind::Int:
            c->value_kind = ConstKind::Int;
            c->int_value = v.int_value;
            break;
          case NumberKind::BigInt:
            c->value_kind = ConstKind::BigInt;
            c->str = a_.copy_text(v.big);
            break;
          case NumberKind::Float:
            c->value_kind = ConstKind::Float;
            c->float_value = v.float_value;
            break;
          case NumberKind::Complex:
            c->value_kind = ConstKind::Complex;
            c->float_value = v.float_value;
            break;
        }
        return c;
      }
      case TokType::String:
      case TokType::FStringStart:
        return strings();
      case TokType::Op:
        break;
      default:
        fail("invalid syntax");
    }
    // '...' is the Ellipsis constant and brackets open tuples, lists, dicts and sets; any other
    // operator fails.
    switch (t.op) {
      case Op::Ellipsis: {
        advance();
        Constant* c = node<Constant>(start);
        c->value_kind = ConstKind::Ellipsis;
        return c;
      }
      case Op::LPar:
        return paren_atom();
      case Op::LSqb:
        return list_atom();
      case Op::LBrace:
        return brace_atom();
      default:
        fail("invalid syntax");
    }
  }

  // () is an empty tuple, (yield x) a yield, (x) is x itself with its own range, (x for ...) a
  // generator spanning the parentheses, and (x,) or (x, y) a tuple flagged as parenthesised.
  Expr* paren_atom() {
    std::uint32_t start = cur().start;
    advance();
    if (eat_op(Op::RPar)) {
      Tuple* t = node<Tuple>(start);
      t->ctx = ExprContext::Load;
      t->parenthesized = true;
      return t;
    }
    if (at_kw(Kw::Yield)) {
      Expr* y = yield_expr();
      expect_op(Op::RPar, "expected ')'");
      return y;
    }
    Expr* first = star_named_expression();
    if (at_kw(Kw::For) || at_kw(Kw::Async)) {
      if (first->kind == ExprKind::Starred)
        fail("iterable unpacking cannot be used in comprehension");
      Seq<comprehension*> gens = for_if_clauses();
      expect_op(Op::RPar, "expected ')'");
      GeneratorExp* g = node<GeneratorExp>(start);
      g->elt = first;
      g->generators = gens;
      return g;
    }
    if (eat_op(Op::RPar)) {
      // (*a) is refused; a starred item needs a comma to form a tuple.
      if (first->kind == ExprKind::Starred) fail("cannot use starred expression here");
      return first;
    }
    if (!at_op(Op::Comma)) fail("invalid syntax");
    std::vector<Expr*> elts{first};
    while (eat_op(Op::Comma)) {
      if (at_op(Op::RPar)) break;
      elts.push_back(star_named_expression());
    }
    expect_op(Op::RPar, "expected ')'");
    Tuple* t = node<Tuple>(start);
    t->elts = seq(elts);
    t->ctx = ExprContext::Load;
    t->parenthesized = true;
    return t;
  }

  // [] and [a, b,] are lists; a first item followed by for makes a list comprehension, which a
  // starred item cannot head.
  Expr* list_atom() {
    std::uint32_t start = cur().start;
    advance();
    std::vector<Expr*> elts;
    if (!at_op(Op::RSqb)) {
      Expr* first = star_named_expression();
      if (at_kw(Kw::For) || at_kw(Kw::Async)) {
        if (first->kind == ExprKind::Starred)
          fail("iterable unpacking cannot be used in comprehension");
        Seq<comprehension*> gens = for_if_clauses();
        expect_op(Op::RSqb, "expected ']'");
        ListComp* l = node<ListComp>(start);
        l->elt = first;
        l->generators = gens;
        return l;
      }
      elts.push_back(first);
      while (eat_op(Op::Comma)) {
        if (at_op(Op::RSqb)) break;
        elts.push_back(star_named_expression());
      }
    }
    expect_op(Op::RSqb, "expected ']'");
    List* l = node<List>(start);
    l->elts = seq(elts);
    l->ctx = ExprContext::Load;
    return l;
  }

  // {} is an empty Dict. The first item decides: k: v starts a dict or dict comprehension, **m a
  // dict, anything else a set or set comprehension. A **m entry is stored with a null key.
  Expr* brace_atom() {
    std::uint32_t start = cur().start;
    advance();
    if (eat_op(Op::RBrace)) return node<Dict>(start);
    std::vector<Expr*> keys, values;
    if (at_op(Op::DoubleStar)) {
      advance();
      keys.push_back(nullptr);
      values.push_back(bitwise_or());
      return dict_rest(start, keys, values);
    }
    bool starred = at_op(Op::Star);
    bool paren = at_op(Op::LPar);
    Expr* first = star_named_expression();
    if (!starred && at_op(Op::Colon)) {
      // An unparenthesised walrus cannot be a dict key: {(x := 1): 2} works, {x := 1: 2} fails.
      if (first->kind == ExprKind::NamedExpr && !paren) fail("invalid syntax");
      advance();
      Expr* v = expression();
      if (at_kw(Kw::For) || at_kw(Kw::Async)) {
        Seq<comprehension*> gens = for_if_clauses();
        expect_op(Op::RBrace, "expected '}'");
        DictComp* d = node<DictComp>(start);
        d->key = first;
        d->value = v;
        d->generators = gens;
        return d;
      }
      keys.push_back(first);
      values.push_back(v);
      return dict_rest(start, keys, values);
    }
    if (at_kw(Kw::For) || at_kw(Kw::Async)) {
      if (starred) fail("iterable unpacking cannot be used in comprehension");
      Seq<comprehension*> gens = for_if_clauses();
      expect_op(Op::RBrace, "expected '}'");
      SetComp* s = node<SetComp>(start);
      s->elt = first;
      s->generators = gens;
      return s;
    }
    std::vector<Expr*> elts{first};
    while (eat_op(Op::Comma)) {
      if (at_op(Op::RBrace)) break;
      elts.push_back(star_named_expression());
    }
    expect_op(Op::RBrace, "expected '}'");
    Set* s = node<Set>(start);
    s->elts = seq(elts);
    return s;
  }

  // Reads the entries after the first; ** entries get a null key, and a comprehension after a
  // first **m is refused.
  Expr* dict_rest(std::uint32_t start, std::vector<Expr*>& keys, std::vector<Expr*>& values) {
    if (at_kw(Kw::For) || at_kw(Kw::Async))
      fail("dict unpacking cannot be used in dict comprehension");
    while (eat_op(Op::Comma)) {
      if (at_op(Op::RBrace)) break;
      if (eat_op(Op::DoubleStar)) {
        keys.push_back(nullptr);
        values.push_back(bitwise_or());
        continue;
      }
      keys.push_back(expression());
      expect_op(Op::Colon, "expected ':'");
      values.push_back(expression());
    }
    expect_op(Op::RBrace, "expected '}'");
    Dict* d = node<Dict>(start);
    d->keys = seq(keys);
    d->values = seq(values);
    return d;
  }

  // ---- strings -------------------------------------------------------------

  struct Prefix {
    // Prefix letters before the opening quote, folded to lower case; len is how many there are.
    bool raw = false, bytes = false, u = false, f = false, t = false;
    std::size_t len = 0;
  };

  Prefix prefix_of(std::string_view tok) const {
    Prefix p;
    while (p.len < tok.size() && tok[p.len] != '\'' && tok[p.len] != '"') {
      switch (tok[p.len] | 0x20) {
        case 'r':
          p.raw = true;
          break;
        case 'b':
          p.bytes = true;
          break;
        case 'u':
          p.u = true;
          break;
        case 'f':
          p.f = true;
          break;
        case 't':
          p.t = true;
          break;
      }
      ++p.len;
    }
    return p;
  }

  // Collects f-string literal text into the CPython-shaped values list,
  // merging adjacent texts into one Constant.
  // A run of merged text takes its 'u' kind from the piece that opened it,
  // even an empty one.
  struct ValueBuilder {
    // values is what the JoinedStr or TemplateStr keeps; pending gathers merged text with the
    // range of its first and last non-empty piece; run_open and run_u hold the kind fixed by a
    // run's first piece.
    std::vector<Expr*> values;
    std::string pending;
    std::uint32_t pending_start = 0, pending_end = 0;
    bool has_pending = false;
    bool run_open = false;
    bool run_u = false;
  };

  // The first call of a run fixes run_u even when its text is empty; empty text adds nothing else.
  void vb_text(ValueBuilder& vb, std::string_view s, std::uint32_t start, std::uint32_t end,
               bool u = false) {
    if (!vb.run_open) {
      vb.run_open = true;
      vb.run_u = u;
    }
    if (s.empty()) return;
    if (!vb.has_pending) {
      vb.pending_start = start;
      vb.has_pending = true;
    }
    vb.pending += s;
    vb.pending_end = end;
  }
  // Closes the run and, when text was gathered, emits one Str Constant spanning its pieces; with
  // no text it emits nothing.
  void vb_flush(ValueBuilder& vb) {
    bool u = vb.run_u;
    vb.run_open = false;
    if (!vb.has_pending) return;
    Constant* c = node_span<Constant>(vb.pending_start, vb.pending_end);
    c->value_kind = ConstKind::Str;
    c->str = a_.copy_text(vb.pending);
    c->u_kind = u;
    vb.values.push_back(c);
    vb.pending.clear();
    vb.has_pending = false;
  }

  // Adjacent string tokens form one node. Plain strings give one Constant holding all bodies
  // joined; an f-string makes a JoinedStr and a t-string a TemplateStr, whose values merge text
  // across token boundaries through one ValueBuilder, so 'a' f'b{x}' has values 'ab' and the
  // field. Each token is also kept as a StrPart.
  Expr* strings() {
    std::uint32_t start = cur().start;
    std::vector<StrPart> parts;
    ValueBuilder vb;
    std::string joined;
    bool any_f = false, any_t = false, any_bytes = false, any_str = false;
    bool u_kind = false;
    std::string err;
    while (cur().type == TokType::String || cur().type == TokType::FStringStart) {
      const Token& t = cur();
      std::string_view tk = text(t);
      Prefix p = prefix_of(tk);
      // The node's u_kind comes from the first token only.
      if (parts.empty()) u_kind = !tk.empty() && tk[0] == 'u';
      StrPart part;
      part.start = t.start;
      part.raw = p.raw;
      part.bytes = p.bytes;
      part.u_prefix = p.u;
      if (p.bytes)
        any_bytes = true;
      else
        any_str = true;
      if (t.type == TokType::String) {
        std::string_view body = tk.substr(p.len);
        // Triple-quoted when the body opens with three equal quotes and has six characters or
        // more; three are then cut from each end, otherwise one, so '' decodes an empty body.
        std::size_t q = (body.size() >= 6 && body[0] == body[1] && body[1] == body[2]) ? 3 : 1;
        body = body.substr(q, body.size() - 2 * q);
        std::string val;
        // A bad escape becomes a syntax error at the current token.
        if (!decode_string_body(body, p.raw, p.bytes, val, err)) fail(err.c_str());
        advance();
        part.end = last_end_;
        part.value = a_.copy_text(val);
        joined += val;
        vb_text(vb, val, part.start, part.end, !tk.empty() && tk[0] == 'u');
      } else {
        part.is_fstring = true;
        part.t_string = p.t;
        if (p.t)
          any_t = true;
        else
          any_f = true;
        part.elements = fstring_elements(vb, p.raw, p.t);
        part.end = last_end_;
      }
      parts.push_back(part);
    }
    // b'a' 'b' is refused; bytes join only with bytes.
    if (any_bytes && any_str) fail_at(start, "cannot mix bytes and nonbytes literals");
    // A t-string may only be joined with other t-strings: any f-string, plain string or bytes part
    // is an error.
    if (any_t && (any_f || parts.size() != count_t_parts(parts)))
      fail_at(start, "cannot mix t-string literals with string or bytes literals");
    if (any_t) {
      vb_flush(vb);
      TemplateStr* ts = node<TemplateStr>(start);
      ts->values = seq(vb.values);
      ts->parts = seq(parts);
      return ts;
    }
    if (any_f) {
      vb_flush(vb);
      JoinedStr* js = node<JoinedStr>(start);
      js->values = seq(vb.values);
      js->parts = seq(parts);
      return js;
    }
    Constant* c = node<Constant>(start);
    c->value_kind = any_bytes ? ConstKind::Bytes : ConstKind::Str;
    c->u_kind = u_kind;
    // A single token reuses its arena copy; several share one copy of the joined text.
    if (parts.size() == 1)
      c->str = parts[0].value;
    else
      c->str = a_.copy_text(joined);
    c->parts = seq(parts);
    return c;
  }

  static std::size_t count_t_parts(const std::vector<StrPart>& parts) {
    std::size_t n = 0;
    for (const StrPart& p : parts) n += p.t_string ? 1 : 0;
    return n;
  }

  // Decodes one FSTRING_MIDDLE token: escapes (unless raw) and doubled
  // braces (outside format specs).
  std::string fstring_middle(const Token& t, bool raw, bool in_spec) {
    std::string_view s = text(t);
    std::string undoubled;
    if (!in_spec) {
      undoubled.reserve(s.size());
      for (std::size_t k = 0; k < s.size(); ++k) {
        undoubled.push_back(s[k]);
        // Outside a spec, {{ and }} become one brace. An escape is copied whole first so its
        // backslash never pairs with a brace, and \N{...} keeps both braces for
        // decode_string_body.
        if ((s[k] == '{' || s[k] == '}') && k + 1 < s.size() && s[k + 1] == s[k])
          ++k;
        else if (s[k] == '\\' && !raw && k + 1 < s.size()) {
          // Keep escapes intact (\N{...} in particular).
          if (s[k + 1] == 'N' && k + 2 < s.size() && s[k + 2] == '{') {
            std::size_t close = s.find('}', k + 3);
            if (close != std::string_view::npos) {
              undoubled.append(s.substr(k + 1, close - k));
              k = close;
              continue;
            }
          }
          undoubled.push_back(s[k + 1]);
          ++k;
        }
      }
      s = undoubled;
    }
    std::string val, err;
    if (!decode_string_body(s, raw, false, val, err)) fail(err.c_str());
    return val;
  }

  // After FSTRING_START: the elements up to and including FSTRING_END.
  Seq<Expr*> fstring_elements(ValueBuilder& vb, bool raw, bool templ) {
    // Each literal piece becomes its own Constant in elements, with its exact token range, and
    // also goes to the ValueBuilder, where it merges with neighbouring text.
    advance();  // FSTRING_START
    std::vector<Expr*> elements;
    while (cur().type != TokType::FStringEnd) {
      const Token& t = cur();
      if (t.type == TokType::FStringMiddle) {
        std::string val = fstring_middle(t, raw, false);
        advance();
        Constant* c = node_span<Constant>(t.start, t.end);
        c->value_kind = ConstKind::Str;
        c->str = a_.copy_text(val);
        elements.push_back(c);
        vb_text(vb, val, t.start, t.end);
      } else if (t.type == TokType::Op && t.op == Op::LBrace) {
        elements.push_back(replacement_field(vb, raw, templ));
      } else {
        fail("invalid syntax");
      }
    }
    advance();  // FSTRING_END
    return seq(elements);
  }

  // '{' expression ['='] ['!' NAME] [':' spec] '}'
  Expr* replacement_field(ValueBuilder& vb, bool raw, bool templ) {
    // Nested fields in a format spec recurse through here, each one level deeper.
    DepthGuard g(*this);
    std::uint32_t start = cur().start;
    std::uint32_t brace_end = cur().end;
    // Token index of the '{', used below to scan the gaps between the field's tokens for a
    // comment.
    std::size_t brace_idx = i_;
    advance();  // '{'
    // {} with nothing inside is an error.
    if (at_op(Op::RBrace)) fail("f-string: valid expression required before '}'");
    Expr* value = at_kw(Kw::Yield) ? yield_expr() : star_expressions();
    bool debug = false;
    std::string_view lead, trail;
    if (at_op(Op::Equal)) {
      debug = true;
      std::uint32_t eq_end = cur().end;
      advance();
      std::uint32_t next = cur().start;
      // For { x = }, lead is ' ' (from after '{' to the expression) and trail is ' = ' (from the
      // expression's end through '=' and the white space after it).
      lead = src_.substr(brace_end, value->start - brace_end);
      // The trailing text is the "=" and the white space after it; a comment that follows is
      // not part of it.
      std::uint32_t trail_end = eq_end;
      while (trail_end < next &&
             (src_[trail_end] == ' ' || src_[trail_end] == '\t' || src_[trail_end] == '\n' ||
              src_[trail_end] == '\r' || src_[trail_end] == '\f')) {
        ++trail_end;
      }
      trail = src_.substr(value->end, trail_end - value->end);
      // The debug text is the source from after '{' to before the next token.
      std::string dbg(src_.substr(brace_end, next - brace_end));
      std::string val, err;
      // CPython reads line ends as "\n" here as everywhere.
      // A comment inside the field is left out of the text, as CPython does:
      // from any '#' to the line end, once a comment has been seen.
      bool comment = false;
      // Only the gaps between tokens are searched, so a '#' inside a string in the expression is
      // not taken for a comment.
      for (std::size_t k = brace_idx; k < i_ && !comment; ++k) {
        std::string_view gap = src_.substr(t_[k].end, t_[k + 1].start - t_[k].end);
        comment = gap.find('#') != std::string_view::npos;
      }
      if (comment) {
        std::string stripped;
        // Each comment is cut up to its line end; the line end itself is kept.
        for (std::size_t k = 0; k < dbg.size(); ++k) {
          if (dbg[k] == '#') {
            while (k < dbg.size() && dbg[k] != '\n' && dbg[k] != '\r') ++k;
            if (k < dbg.size()) stripped.push_back(dbg[k]);
          } else {
            stripped.push_back(dbg[k]);
          }
        }
        dbg.swap(stripped);
      }
      std::string norm;
      for (std::size_t k = 0; k < dbg.size(); ++k) {
        if (dbg[k] == '\r') {
          norm.push_back('\n');
          if (k + 1 < dbg.size() && dbg[k + 1] == '\n') ++k;
        } else {
          norm.push_back(dbg[k]);
        }
      }
      // The debug text joins the literal run before the field, so f'a{x=}' has values 'ax=' then
      // the formatted value.
      vb_text(vb, norm, brace_end, next);
    }
    char conv = 0;
    if (at_op(Op::Exclamation)) {
      std::uint32_t bang_end = cur().end;
      advance();
      // The conversion letter must touch the '!', so {x! r} is refused, and only s, r and a are
      // accepted.
      if (cur().type != TokType::Name || cur().start != bang_end)
        fail("f-string: conversion type must come right after the exclamanation mark");
      std::string_view c = text(cur());
      if (c != "s" && c != "r" && c != "a") fail("f-string: invalid conversion character");
      conv = c[0];
      advance();
    }
    JoinedStr* spec = nullptr;
    // A format spec becomes its own JoinedStr built with a separate ValueBuilder; a nested field
    // such as {x:{w}} recurses with that builder.
    if (at_op(Op::Colon)) {
      std::uint32_t spec_start = cur().start;
      advance();
      std::uint32_t colon_end = last_end_;
      ValueBuilder svb;
      std::vector<Expr*> selems;
      while (!at_op(Op::RBrace)) {
        const Token& t = cur();
        if (t.type == TokType::FStringMiddle) {
          std::string val = fstring_middle(t, raw, true);
          advance();
          Constant* c = node_span<Constant>(t.start, t.end);
          c->value_kind = ConstKind::Str;
          c->str = a_.copy_text(val);
          selems.push_back(c);
          vb_text(svb, val, t.start, t.end);
        } else if (t.type == TokType::Op && t.op == Op::LBrace) {
          selems.push_back(replacement_field(svb, raw, templ));
        } else {
          fail("f-string: expecting '}'");
        }
      }
      vb_flush(svb);
      // An empty spec, {x:}, ends at the colon.
      std::uint32_t spec_end = selems.empty() ? colon_end : last_end_;
      spec = node_span<JoinedStr>(spec_start, spec_end);
      spec->values = seq(svb.values);
      StrPart sp;
      sp.start = spec_start;
      sp.end = spec_end;
      sp.is_fstring = true;
      sp.raw = raw;
      sp.t_string = templ;
      sp.elements = seq(selems);
      spec->parts = a_.copy(&sp, 1);
    }
    if (!at_op(Op::RBrace)) fail("f-string: expecting '}'");
    advance();
    // conversion is the character code of s, r or a (115, 114, 97), or -1 without one;
    // conversion_char keeps the letter itself.
    int conversion = conv == 's' ? 115 : conv == 'r' ? 114 : conv == 'a' ? 97 : -1;
    // {x=} with neither conversion nor spec defaults to 'r'.
    if (debug && conv == 0 && spec == nullptr) conversion = 114;
    // Text gathered before this field is flushed first so the field follows it in values.
    vb_flush(vb);
    if (templ) {
      Interpolation* in = node<Interpolation>(start);
      in->value = value;
      // An Interpolation also keeps the expression's source text.
      in->str = src_.substr(value->start, value->end - value->start);
      in->conversion = conversion;
      in->format_spec = spec;
      in->conversion_char = conv;
      in->has_debug = debug;
      in->debug_lead = lead;
      in->debug_trail = trail;
      vb.values.push_back(in);
      return in;
    }
    FormattedValue* fv = node<FormattedValue>(start);
    fv->value = value;
    fv->conversion = conversion;
    fv->format_spec = spec;
    fv->conversion_char = conv;
    fv->has_debug = debug;
    fv->debug_lead = lead;
    fv->debug_trail = trail;
    vb.values.push_back(fv);
    return fv;
  }
};

}  // namespace

// On every failure the tree is left unset and error holds a message.
ParseResult parse_module_diag(std::string_view source) {
  ParseResult r;
  std::uint32_t bad = 0;
  // The check runs before anything is copied; error_offset is where the NUL or bad sequence
  // begins.
  if (!valid_utf8(source, bad)) {
    r.error = "invalid UTF-8 or NUL byte";
    r.error_offset = bad;
    return r;
  }
  auto tree = std::make_unique<Tree>();
  // The tree owns its copy of the source; token offsets and the string views in nodes refer to it,
  // so it must not change afterwards.
  tree->source.assign(source.data(), source.size());
  TokenizeResult toks = tokenize(tree->source);
  if (!toks.ok) {
    r.error = std::move(toks.error);
    r.error_offset = toks.error_offset;
    return r;
  }
  try {
    // Parser takes its stack base when constructed, so it is built here, on the stack that then
    // parses.
    Parser p(*tree, toks.tokens);
    p.parse_file();
  } catch (const SyntaxError& e) {
    r.error = e.msg;
    r.error_offset = e.at;
    return r;
  }
  // Chains read in a loop (attributes, calls, subscripts, binary operators)
  // nest without bound in the tree; CPython refuses them past its depth.
  if (tree_depth(tree->module, kMaxTreeDepth) > kMaxTreeDepth) {
    r.error = "too deeply nested";
    return r;
  }
  r.tree = std::move(tree);
  return r;
}

// Null on any error; the message and offset are discarded.
std::unique_ptr<Tree> parse_module(std::string_view source) {
  return parse_module_diag(source).tree;
}

}  // namespace py_canon
