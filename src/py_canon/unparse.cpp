/*
 * Turns a parsed Python tree back into source text, appending it to the output string a PyUnparser
 * holds along with its indent, renaming state and source. Unparser's stmt writes one statement per
 * line through fill and recurses into bodies. Its expr adds parentheses when a node's own
 * precedence level is below the level its caller demands. Attribute, call, subscript and
 * binary-operator chains are walked in loops, and stmt and expr move to a fresh stack when room
 * runs low. F-strings and t-strings are rebuilt as one escaped body that unparse_py_string_literal
 * wraps in a quote absent from it.
 */
#include "py_canon/unparse.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/stack_room.h"
#include "py_canon/constants.h"

namespace py_canon {

namespace {

using quorvel::core::rename_local;
namespace lv = py_level;

// An operator's spelling and the precedence level its node stands at.
struct OpInfo {
  std::string_view text;
  int level;
};

// Maps each binary operator to its spelling and level. BinOp uses both, while augmented assignment
// uses only the text. The final return covers values outside the listed enumerators.
OpInfo binop_info(OperatorKind op) {
  switch (op) {
    case OperatorKind::Add:
      return {"+", lv::kArith};
    case OperatorKind::Sub:
      return {"-", lv::kArith};
    case OperatorKind::Mult:
      return {"*", lv::kTerm};
    case OperatorKind::MatMult:
      return {"@", lv::kTerm};
    case OperatorKind::Div:
      return {"/", lv::kTerm};
    case OperatorKind::Mod:
      return {"%", lv::kTerm};
    case OperatorKind::Pow:
      return {"**", lv::kPower};
    case OperatorKind::LShift:
      return {"<<", lv::kShift};
    case OperatorKind::RShift:
      return {">>", lv::kShift};
    case OperatorKind::BitOr:
      return {"|", lv::kBitOr};
    case OperatorKind::BitXor:
      return {"^", lv::kBitXor};
    case OperatorKind::BitAnd:
      return {"&", lv::kBitAnd};
    case OperatorKind::FloorDiv:
      return {"//", lv::kTerm};
  }
  return {"+", lv::kArith};
}

// Spelling of each comparison operator, the two-word forms included; values outside the
// enumerators fall back to ==.
std::string_view cmpop_text(CmpOpKind op) {
  switch (op) {
    case CmpOpKind::Eq:
      return "==";
    case CmpOpKind::NotEq:
      return "!=";
    case CmpOpKind::Lt:
      return "<";
    case CmpOpKind::LtE:
      return "<=";
    case CmpOpKind::Gt:
      return ">";
    case CmpOpKind::GtE:
      return ">=";
    case CmpOpKind::Is:
      return "is";
    case CmpOpKind::IsNot:
      return "is not";
    case CmpOpKind::In:
      return "in";
    case CmpOpKind::NotIn:
      return "not in";
  }
  return "==";
}

// True when a statement is a bare string expression. Callers pass only a body's first statement,
// which is what gets dropped when docstrings are skipped.
bool is_docstring(const Stmt* s) {
  if (s->kind != StmtKind::Expr) return false;
  const Expr* v = s->as<ExprStmt>().value;
  return v->kind == ExprKind::Constant && v->as<Constant>().value_kind == ConstKind::Str;
}

// Returns the bytes between two offsets only when the range is in order, lies inside the source,
// and starts and ends on UTF-8 character boundaries rather than on a 10xxxxxx continuation byte.
// Otherwise it returns an empty view, so a bad offset yields no text instead of a split character.
std::string_view source_slice(std::string_view source, std::uint32_t start, std::uint32_t end) {
  auto boundary = [&](std::uint32_t at) {
    return at == source.size() || (static_cast<unsigned char>(source[at]) & 0xC0) != 0x80;
  };
  if (start > end || end > source.size() || !boundary(start) || !boundary(end)) return {};
  return source.substr(start, end - start);
}

// Holds only a reference to the printer, so separate Unparsers made on one printer share its
// output, indent and renaming state.
class Unparser {
 public:
  explicit Unparser(PyUnparser& p) : p_(p) {}

  void stmt(const Stmt* s);
  void expr(const Expr* e, int level);
  void access_chain(const Expr* e);

 private:
  void write(std::string_view text) { p_.output += text; }
  void fill(std::string_view text) { unparse_py_fill(p_, text); }
  // Identifiers written through here go through rename_local with the printer's placeholders and
  // rename set. Class names, attribute names, keyword names, import aliases, global names and
  // pattern capture names are written unchanged instead.
  void name(std::string_view id) { write(rename_local(p_.placeholders, p_.rename_set, id)); }

  void body(const Seq<Stmt*>& stmts, bool skip_docstring);
  void if_clauses(const If& i);
  void def_name(std::string_view n) {
    // With renaming on, only the first function definition printed is written as _fn.
    // own_name_used then makes every later one, nested or not, keep its name.
    if (p_.rename_set && !p_.own_name_used) {
      p_.own_name_used = true;
      write("_fn");
    } else {
      write(n);
    }
  }

  void expr_list(const Seq<Expr*>& items, int level);
  void tuple_items(const Seq<Expr*>& items);
  void parameters(const arguments* a);
  void parameter(const arg& a);
  void type_params(const Seq<TypeParam*>& params);
  void comprehension(const struct comprehension& c);
  void generators(const Seq<struct comprehension*>& gens) {
    for (const auto* g : gens) comprehension(*g);
  }
  void alias(const struct alias& a);
  void pattern(const Pattern* p);
  void keywords_after(const Seq<keyword*>& kws, bool comma_first);
  void constant(const Constant& c);

  void fstring(const Seq<StrPart>& parts, char prefix);
  std::string fstring_element(const Expr* el);
  std::string interpolation(const Expr* value, char conversion_char, bool has_debug,
                            const JoinedStr* spec);
  // Renders into a text of its own, continuing the placeholder numbering.
  template <class F>
  std::string side_buffer(F&& render) {
    // Swapping in an empty string sets the caller's text aside while render appends, then puts it
    // back and returns only what render wrote. Nothing reaches the output until the caller writes
    // it.
    std::string saved;
    std::swap(saved, p_.output);
    render();
    std::swap(saved, p_.output);
    return saved;
  }

  PyUnparser& p_;
};

// Writes a suite one indent deeper. When the body is empty, or holds only a skipped docstring, it
// writes pass so the header still has a suite.
void Unparser::body(const Seq<Stmt*>& stmts, bool skip_docstring) {
  ++p_.indent;
  std::size_t first = skip_docstring && !stmts.empty() && is_docstring(stmts[0]) ? 1 : 0;
  if (first >= stmts.size()) fill("pass");
  for (std::size_t i = first; i < stmts.size(); ++i) stmt(stmts[i]);
  --p_.indent;
}

// Elif and else clauses as written: an elif is the lone nested If of orelse
// marked as such; an else holding a lone if stays an else.
void Unparser::if_clauses(const If& i) {
  const If* cur = &i;
  while (true) {
    const Seq<Stmt*>& orelse = cur->orelse;
    if (orelse.empty()) return;
    // Only an orelse of exactly one If flagged is_elif continues the chain. Moving cur in a loop
    // keeps a long elif ladder at one indent and off the call stack.
    if (orelse.size() == 1 && orelse[0]->kind == StmtKind::If && orelse[0]->as<If>().is_elif) {
      cur = &orelse[0]->as<If>();
      fill("elif ");
      expr(cur->test, lv::kTest);
      write(":");
      body(cur->body, false);
      continue;
    }
    fill("else:");
    body(orelse, false);
    return;
  }
}

void Unparser::stmt(const Stmt* s) {
  // When stack_room_low reports little room, the same call is re-run through run_on_fresh_stack,
  // so deeply nested statements can keep recursing.
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { stmt(s); });
  switch (s->kind) {
    case StmtKind::FunctionDef: {
      const auto& f = s->as<FunctionDef>();
      fill(f.is_async ? "async def " : "def ");
      def_name(f.name);
      type_params(f.type_params);
      write("(");
      parameters(f.args);
      write(")");
      if (f.returns) {
        write(" -> ");
        expr(f.returns, lv::kTest);
      }
      write(":");
      // Bodies of functions and classes drop a leading docstring; the other compound statements
      // keep every statement.
      body(f.body, true);
      return;
    }
    case StmtKind::ClassDef: {
      const auto& c = s->as<ClassDef>();
      fill("class ");
      write(c.name);
      type_params(c.type_params);
      if (!c.bases.empty() || !c.keywords.empty()) {
        write("(");
        expr_list(c.bases, lv::kTest);
        // Keywords need a leading comma only when bases were written before them.
        keywords_after(c.keywords, !c.bases.empty());
        write(")");
      }
      write(":");
      body(c.body, true);
      return;
    }
    case StmtKind::Return: {
      fill("return");
      if (const Expr* v = s->as<Return>().value) {
        write(" ");
        expr(v, lv::kTest);
      }
      return;
    }
    case StmtKind::Delete:
      fill("del ");
      expr_list(s->as<Delete>().targets, lv::kTest);
      return;
    case StmtKind::TypeAlias: {
      const auto& t = s->as<TypeAlias>();
      fill("type ");
      expr(t.name, lv::kTest);
      type_params(t.type_params);
      write(" = ");
      expr(t.value, lv::kTest);
      return;
    }
    case StmtKind::Assign: {
      const auto& a = s->as<Assign>();
      // An empty fill only starts a new indented line, and the statement text is written after it.
      fill("");
      for (const Expr* t : a.targets) {
        // Targets are demanded at kTuple so an unparenthesised tuple can stand on the left, as in
        // a, b = b, a. Each target is followed by = so chained assignments come out as written.
        expr(t, lv::kTuple);
        write(" = ");
      }
      expr(a.value, lv::kTest);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& a = s->as<AugAssign>();
      fill("");
      expr(a.target, lv::kTest);
      write(" ");
      // The operator spelling followed by = gives the augmented form; for example // becomes //=.
      write(binop_info(a.op).text);
      write("= ");
      expr(a.value, lv::kTest);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& a = s->as<AnnAssign>();
      fill("");
      // A plain name target not marked simple was parenthesised in the source, as in (x): int, and
      // is written that way again.
      bool parens = !a.simple && a.target->kind == ExprKind::Name;
      if (parens) write("(");
      expr(a.target, lv::kTest);
      if (parens) write(")");
      write(": ");
      expr(a.annotation, lv::kTest);
      if (a.value) {
        write(" = ");
        expr(a.value, lv::kTest);
      }
      return;
    }
    case StmtKind::For: {
      const auto& f = s->as<For>();
      fill(f.is_async ? "async for " : "for ");
      expr(f.target, lv::kTuple);
      write(" in ");
      expr(f.iter, lv::kTest);
      write(":");
      body(f.body, false);
      if (!f.orelse.empty()) {
        fill("else:");
        body(f.orelse, false);
      }
      return;
    }
    case StmtKind::While: {
      const auto& w = s->as<While>();
      fill("while ");
      expr(w.test, lv::kTest);
      write(":");
      body(w.body, false);
      if (!w.orelse.empty()) {
        fill("else:");
        body(w.orelse, false);
      }
      return;
    }
    case StmtKind::If: {
      const auto& i = s->as<If>();
      fill("if ");
      expr(i.test, lv::kTest);
      write(":");
      body(i.body, false);
      if_clauses(i);
      return;
    }
    case StmtKind::With: {
      const auto& w = s->as<With>();
      fill(w.is_async ? "async with " : "with ");
      for (std::size_t k = 0; k < w.items.size(); ++k) {
        if (k) write(", ");
        expr(w.items[k]->context_expr, lv::kTest);
        if (w.items[k]->optional_vars) {
          write(" as ");
          expr(w.items[k]->optional_vars, lv::kTest);
        }
      }
      write(":");
      body(w.body, false);
      return;
    }
    case StmtKind::Match: {
      const auto& m = s->as<Match>();
      fill("match ");
      expr(m.subject, lv::kTest);
      write(":");
      for (const match_case* c : m.cases) {
        fill("case ");
        pattern(c->pattern);
        if (c->guard) {
          write(" if ");
          expr(c->guard, lv::kTest);
        }
        write(":");
        body(c->body, false);
      }
      return;
    }
    case StmtKind::Raise: {
      const auto& r = s->as<Raise>();
      fill("raise");
      if (r.exc) {
        write(" ");
        expr(r.exc, lv::kTest);
        if (r.cause) {
          write(" from ");
          expr(r.cause, lv::kTest);
        }
      }
      return;
    }
    case StmtKind::Try: {
      const auto& t = s->as<Try>();
      fill("try:");
      body(t.body, false);
      for (const ExceptHandler* h : t.handlers) {
        // The star belongs to the whole try, so every handler of a try* gets except*.
        fill(t.is_star ? "except*" : "except");
        if (h->type) {
          write(" ");
          expr(h->type, lv::kTest);
        }
        if (!h->name.empty()) {
          write(" as ");
          // The handler's bound name goes through renaming like other local names.
          name(h->name);
        }
        write(":");
        body(h->body, false);
      }
      if (!t.orelse.empty()) {
        fill("else:");
        body(t.orelse, false);
      }
      if (!t.finalbody.empty()) {
        fill("finally:");
        body(t.finalbody, false);
      }
      return;
    }
    case StmtKind::Assert: {
      const auto& a = s->as<Assert>();
      fill("assert ");
      expr(a.test, lv::kTest);
      if (a.msg) {
        write(", ");
        expr(a.msg, lv::kTest);
      }
      return;
    }
    case StmtKind::Import: {
      fill("import ");
      const auto& names = s->as<Import>().names;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) write(", ");
        alias(*names[k]);
      }
      return;
    }
    case StmtKind::ImportFrom: {
      const auto& i = s->as<ImportFrom>();
      fill("from ");
      // Writes one dot per relative level, and a negative level writes none. An empty module name
      // gives from . import x.
      write(std::string(static_cast<std::size_t>(std::max(i.level, 0)), '.'));
      write(i.module);
      write(" import ");
      for (std::size_t k = 0; k < i.names.size(); ++k) {
        if (k) write(", ");
        alias(*i.names[k]);
      }
      return;
    }
    case StmtKind::Global:
    case StmtKind::Nonlocal: {
      bool global = s->kind == StmtKind::Global;
      fill(global ? "global " : "nonlocal ");
      const auto& names = global ? s->as<Global>().names : s->as<Nonlocal>().names;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) write(", ");
        write(names[k]);
      }
      return;
    }
    case StmtKind::Expr:
      fill("");
      // kYield lets a bare yield or yield from stand as a statement without parentheses.
      expr(s->as<ExprStmt>().value, lv::kYield);
      return;
    case StmtKind::Pass:
      fill("pass");
      return;
    case StmtKind::Break:
      fill("break");
      return;
    case StmtKind::Continue:
      fill("continue");
      return;
  }
  // Reached only for a kind outside the enumerators; pass keeps the output well formed.
  fill("pass");
}

void Unparser::expr_list(const Seq<Expr*>& items, int level) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) write(", ");
    expr(items[k], level);
  }
}

void Unparser::tuple_items(const Seq<Expr*>& items) {
  expr_list(items, lv::kTest);
  // A one-element tuple needs the trailing comma, as in (x,). An empty one writes nothing here and
  // relies on the caller's parentheses.
  if (items.size() == 1) write(",");
}

void Unparser::keywords_after(const Seq<keyword*>& kws, bool comma_first) {
  for (std::size_t k = 0; k < kws.size(); ++k) {
    if (k || comma_first) write(", ");
    // An empty keyword name marks a ** mapping unpacking.
    if (kws[k]->arg.empty()) {
      write("**");
    } else {
      write(kws[k]->arg);
      write("=");
    }
    expr(kws[k]->value, lv::kTest);
  }
}

void Unparser::parameter(const arg& a) {
  name(a.arg);
  if (a.annotation) {
    write(": ");
    expr(a.annotation, lv::kTest);
  }
}

void Unparser::parameters(const arguments* a) {
  if (!a) return;
  bool first = true;
  auto comma = [&] {
    if (!first) write(", ");
    first = false;
  };
  // Defaults belong to the last positional parameters, counted across posonlyargs and args
  // together. Example: posonlyargs [a], args [b, c] and defaults [1] give positional 3 and
  // no_default 2. The output is a, /, b, c=1, with the / after the last positional-only parameter.
  std::size_t positional = a->posonlyargs.size() + a->args.size();
  std::size_t no_default = positional - std::min(positional, a->defaults.size());
  for (std::size_t k = 0; k < positional; ++k) {
    comma();
    bool posonly = k < a->posonlyargs.size();
    parameter(posonly ? *a->posonlyargs[k] : *a->args[k - a->posonlyargs.size()]);
    if (k >= no_default) {
      write("=");
      expr(a->defaults[k - no_default], lv::kTest);
    }
    if (posonly && k + 1 == a->posonlyargs.size()) write(", /");
  }
  // A bare * is needed to introduce keyword-only parameters when there is no *args.
  if (a->vararg || !a->kwonlyargs.empty()) {
    comma();
    write("*");
    if (a->vararg) parameter(*a->vararg);
  }
  for (std::size_t k = 0; k < a->kwonlyargs.size(); ++k) {
    // The comma is unconditional because the * above is always written before any keyword-only
    // parameter.
    write(", ");
    parameter(*a->kwonlyargs[k]);
    // A null or missing kw_defaults entry means that parameter has no default.
    if (k < a->kw_defaults.size() && a->kw_defaults[k]) {
      write("=");
      expr(a->kw_defaults[k], lv::kTest);
    }
  }
  if (a->kwarg) {
    comma();
    write("**");
    parameter(*a->kwarg);
  }
}

void Unparser::type_params(const Seq<TypeParam*>& params) {
  if (params.empty()) return;
  write("[");
  for (std::size_t k = 0; k < params.size(); ++k) {
    if (k) write(", ");
    const TypeParam& t = *params[k];
    switch (t.kind) {
      case TypeParamKind::TypeVar:
        write(t.name);
        if (t.bound) {
          write(": ");
          expr(t.bound, lv::kTest);
        }
        if (t.default_value) {
          write(" = ");
          expr(t.default_value, lv::kTest);
        }
        break;
      case TypeParamKind::TypeVarTuple:
        write("*");
        write(t.name);
        break;
      case TypeParamKind::ParamSpec:
        write("**");
        write(t.name);
        break;
    }
  }
  write("]");
}

void Unparser::comprehension(const struct comprehension& c) {
  // The leading space separates each for clause from the element or from the previous clause.
  write(c.is_async ? " async for " : " for ");
  expr(c.target, lv::kTuple);
  write(" in ");
  // The iterable and each condition are demanded at kOr rather than kTest, so a node whose own
  // level is below kOr comes out parenthesised.
  expr(c.iter, lv::kOr);
  for (const Expr* cond : c.ifs) {
    write(" if ");
    expr(cond, lv::kOr);
  }
}

void Unparser::alias(const struct alias& a) {
  write(a.name);
  if (!a.asname.empty()) {
    write(" as ");
    write(a.asname);
  }
}

void Unparser::pattern(const Pattern* p) {
  // Writes subpatterns with a separator: a comma for sequences and class arguments, a bar for
  // or-patterns.
  auto joined = [&](const Seq<Pattern*>& list, std::string_view sep) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k) write(sep);
      pattern(list[k]);
    }
  };
  switch (p->kind) {
    case PatternKind::MatchValue:
      expr(p->as<MatchValue>().value, lv::kTest);
      return;
    case PatternKind::MatchSingleton: {
      ConstKind v = p->as<MatchSingleton>().value;
      write(v == ConstKind::True ? "True" : v == ConstKind::False ? "False" : "None");
      return;
    }
    case PatternKind::MatchSequence:
      write("[");
      joined(p->as<MatchSequence>().patterns, ", ");
      write("]");
      return;
    case PatternKind::MatchMapping: {
      const auto& m = p->as<MatchMapping>();
      write("{");
      // Key and pattern pairs stop at the shorter list. A ** rest capture comes last, with a
      // leading comma only when keys exist.
      std::size_t pairs = std::min(m.keys.size(), m.patterns.size());
      for (std::size_t k = 0; k < pairs; ++k) {
        if (k) write(", ");
        expr(m.keys[k], lv::kTest);
        write(": ");
        pattern(m.patterns[k]);
      }
      if (!m.rest.empty()) {
        if (!m.keys.empty()) write(", ");
        write("**");
        write(m.rest);
      }
      write("}");
      return;
    }
    case PatternKind::MatchClass: {
      const auto& m = p->as<MatchClass>();
      // The class is demanded at kAtom, since it stands as the callee of a call.
      expr(m.cls, lv::kAtom);
      write("(");
      joined(m.patterns, ", ");
      std::size_t pairs = std::min(m.kwd_attrs.size(), m.kwd_patterns.size());
      for (std::size_t k = 0; k < pairs; ++k) {
        if (k || !m.patterns.empty()) write(", ");
        write(m.kwd_attrs[k]);
        write("=");
        pattern(m.kwd_patterns[k]);
      }
      write(")");
      return;
    }
    case PatternKind::MatchStar: {
      std::string_view n = p->as<MatchStar>().name;
      write("*");
      // An empty capture name is the wildcard, written _.
      write(n.empty() ? "_" : n);
      return;
    }
    case PatternKind::MatchAs: {
      const auto& m = p->as<MatchAs>();
      if (m.pattern) {
        pattern(m.pattern);
        if (!m.name.empty()) {
          write(" as ");
          write(m.name);
        }
      } else {
        // A MatchAs without a subpattern is a bare capture, or the wildcard _ when it has no name.
        write(m.name.empty() ? "_" : m.name);
      }
      return;
    }
    case PatternKind::MatchOr:
      joined(p->as<MatchOr>().patterns, " | ");
      return;
  }
}

// Strings, bytes and numbers are formatted by the py_repr helpers; the other kinds are fixed
// keywords or the ellipsis.
void Unparser::constant(const Constant& c) {
  switch (c.value_kind) {
    case ConstKind::None:
      write("None");
      return;
    case ConstKind::True:
      write("True");
      return;
    case ConstKind::False:
      write("False");
      return;
    case ConstKind::Ellipsis:
      write("...");
      return;
    case ConstKind::Str:
      write(py_repr_str(c.str));
      return;
    case ConstKind::Bytes:
      write(py_repr_bytes(c.str));
      return;
    case ConstKind::Int:
    case ConstKind::BigInt:
    case ConstKind::Float:
    case ConstKind::Complex:
      write(py_repr_number(c));
      return;
  }
}

std::string Unparser::interpolation(const Expr* value, char conversion_char, bool has_debug,
                                    const JoinedStr* spec) {
  std::string text = "{";
  // The value is rendered on its own first so that its first character can be checked. A leading {
  // from a dict or set display gets a space, since {{ would read as an escaped brace.
  std::string rendered = side_buffer([&] { expr(value, lv::kOr); });
  if (!rendered.empty() && rendered[0] == '{') text += ' ';
  text += rendered;
  if (conversion_char) {
    text += '!';
    text += conversion_char;
  } else if (has_debug && !spec) {
    text += "!r";
  }
  if (spec) {
    text += ':';
    for (const StrPart& part : spec->parts) {
      if (!part.is_fstring) continue;
      for (const Expr* el : part.elements) {
        if (el->kind == ExprKind::Constant) {
          std::string lit = replace_char_pair(el->as<Constant>().str, '{', "{{");
          lit = replace_char_pair(lit, '}', "}}");
          // Backslashes are escaped before quotes and newlines. Otherwise the backslashes those
          // later escapes add would be doubled again. The brace doubling before them adds no
          // backslashes.
          lit = replace_char_pair(lit, '\\', "\\\\");
          lit = replace_char_pair(lit, '\'', "\\'");
          lit = replace_char_pair(lit, '"', "\\\"");
          lit = replace_char_pair(lit, '\n', "\\n");
          text += lit;
        } else if (el->kind == ExprKind::FormattedValue) {
          const auto& f = el->as<FormattedValue>();
          // Fields nested in a format spec recurse here, each opening a { of its own.
          text += interpolation(f.value, f.conversion_char, f.has_debug, f.format_spec);
        } else if (el->kind == ExprKind::Interpolation) {
          const auto& f = el->as<Interpolation>();
          text += interpolation(f.value, f.conversion_char, f.has_debug, f.format_spec);
        }
      }
    }
  }
  text += '}';
  return text;
}

std::string Unparser::fstring_element(const Expr* el) {
  std::string text;
  auto interp = [&](const auto& f) {
    if (f.has_debug) {
      std::string debug(f.debug_lead);
      // For an = field, the value's source text between debug_lead and debug_trail is written as
      // literal text before the field, so the field keeps its spelling. source_slice contributes
      // nothing when the offsets do not fit the source.
      debug += source_slice(p_.source, f.value->start, f.value->end);
      debug += f.debug_trail;
      escape_py_fstring_literal(text, debug);
    }
    text += interpolation(f.value, f.conversion_char, f.has_debug, f.format_spec);
  };
  switch (el->kind) {
    case ExprKind::Constant:
      escape_py_fstring_literal(text, el->as<Constant>().str);
      break;
    case ExprKind::FormattedValue:
      interp(el->as<FormattedValue>());
      break;
    case ExprKind::Interpolation:
      interp(el->as<Interpolation>());
      break;
    default:
      break;
  }
  return text;
}

void Unparser::fstring(const Seq<StrPart>& parts, char prefix) {
  std::string body;
  for (const StrPart& part : parts) {
    // Plain string parts joined to the f-string are escaped into the same body, so the whole
    // concatenation becomes one literal.
    if (!part.is_fstring) {
      escape_py_fstring_literal(body, part.value);
      continue;
    }
    for (const Expr* el : part.elements) body += fstring_element(el);
  }
  // The prefix f or t is written before the chosen quote.
  unparse_py_string_literal(p_, body, prefix);
}

// Call, attribute and subscript are the links a chain is made of.
bool is_access(const Expr* e) {
  return e->kind == ExprKind::Call || e->kind == ExprKind::Attribute ||
         e->kind == ExprKind::Subscript;
}

// The field a call, attribute or subscript is taken of: always present.
const Expr* accessed(const Expr* e) {
  // Callers check is_access first, so the default branch only ever sees a subscript.
  switch (e->kind) {
    case ExprKind::Call:
      return e->as<Call>().func;
    case ExprKind::Attribute:
      return e->as<Attribute>().value;
    default:
      return e->as<Subscript>().value;
  }
}

// Chains like a.b().c[0] lean left and can be as long as the tree is deep: find
// the innermost object in a loop, write it, then each link outwards.
void Unparser::access_chain(const Expr* e) {
  std::vector<const Expr*> spine;
  // The spine runs from the outermost link inwards. Example for a.b().c[0]: the spine holds the
  // subscript, .c, the call and .b. The base a is written first, then the loop walks the spine
  // backwards to append .b, (), .c and [0].
  for (const Expr* cur = e; is_access(cur); cur = accessed(cur)) spine.push_back(cur);
  // The base is demanded at kAtom, so any base whose own level is below kAtom is parenthesised, as
  // (a + b).c needs.
  expr(accessed(spine.back()), lv::kAtom);
  for (std::size_t i = spine.size(); i-- > 0;) {
    const Expr* cur = spine[i];
    switch (cur->kind) {
      case ExprKind::Call: {
        const auto& c = cur->as<Call>();
        write("(");
        expr_list(c.args, lv::kTest);
        keywords_after(c.keywords, !c.args.empty());
        write(")");
        break;
      }
      case ExprKind::Attribute:
        write(".");
        write(cur->as<Attribute>().attr);
        break;
      default: {
        const auto& s = cur->as<Subscript>();
        write("[");
        // A non-empty tuple subscript is written without parentheses, as in x[1, 2]. An empty
        // tuple goes through expr and prints as x[()].
        if (s.slice->kind == ExprKind::Tuple && !s.slice->as<Tuple>().elts.empty()) {
          tuple_items(s.slice->as<Tuple>().elts);
        } else {
          expr(s.slice, lv::kTest);
        }
        write("]");
        break;
      }
    }
  }
}

void Unparser::expr(const Expr* e, int level) {
  if (quorvel::core::stack_room_low())
    return quorvel::core::run_on_fresh_stack([&] { expr(e, level); });
  auto open = [&](int own) {
    // level is the least precedence the position allows, and a node whose own level is below it is
    // wrapped.
    bool parens = own < level;
    if (parens) write("(");
    return parens;
  };
  auto close = [&](bool parens) {
    if (parens) write(")");
  };
  switch (e->kind) {
    case ExprKind::BoolOp: {
      const auto& b = e->as<BoolOp>();
      int own = b.op == BoolOpKind::And ? lv::kAnd : lv::kOr;
      bool parens = open(own);
      int inner = own;
      for (std::size_t k = 0; k < b.values.size(); ++k) {
        if (k) write(b.op == BoolOpKind::And ? " and " : " or ");
        // Each further operand is demanded one level higher, capped at kAtom. With or, the first
        // operand is demanded at kOr + 1, so a nested or in that place, whose own level is kOr,
        // gets parentheses.
        inner = std::min(inner + 1, lv::kAtom);
        expr(b.values[k], inner);
      }
      close(parens);
      return;
    }
    case ExprKind::NamedExpr: {
      bool parens = open(lv::kNamedExpr);
      expr(e->as<NamedExpr>().target, lv::kAtom);
      write(" := ");
      expr(e->as<NamedExpr>().value, lv::kAtom);
      close(parens);
      return;
    }
    case ExprKind::BinOp: {
      // Left-leaning chains (a + b + c ...) can be very long: the left spine
      // is walked in a loop, each link standing at the level its parent
      // hands to its left operand.
      struct Link {
        const BinOp* node;
        OpInfo op;
        bool parens;
      };
      std::vector<Link> spine;
      const Expr* cur = e;
      int at = level;
      // Descends through the left operands, writing every needed ( on the way down, outermost
      // first.
      for (; cur->kind == ExprKind::BinOp; cur = spine.back().node->left) {
        const auto& b = cur->as<BinOp>();
        OpInfo op = binop_info(b.op);
        spine.push_back({&b, op, op.level < at});
        if (spine.back().parens) write("(");
        // The left operand of a left-associative operator stands at the operator's own level. **
        // is right-associative, so its left operand needs one more. Example: a - b - c gets no
        // parentheses, but in (2 ** 3) ** 4 the inner power is demanded at kPower + 1 and keeps
        // its parentheses.
        at = b.op == OperatorKind::Pow ? op.level + 1 : op.level;
      }
      expr(cur, at);
      for (std::size_t i = spine.size(); i-- > 0;) {
        const Link& link = spine[i];
        write(" ");
        write(link.op.text);
        write(" ");
        bool pow = link.node->op == OperatorKind::Pow;
        // Right operands mirror this. They are demanded one level above the operator, so a - (b -
        // c) keeps its parentheses, except under ** where 2 ** 3 ** 4 needs none.
        expr(link.node->right, pow ? link.op.level : link.op.level + 1);
        // Each ) closes right after its own right operand, in the reverse order of the ( written
        // on the way down.
        if (link.parens) write(")");
      }
      return;
    }
    case ExprKind::UnaryOp: {
      const auto& u = e->as<UnaryOp>();
      int own = u.op == UnaryOpKind::Not ? lv::kNot : lv::kFactor;
      bool parens = open(own);
      switch (u.op) {
        case UnaryOpKind::Invert:
          write("~");
          break;
        case UnaryOpKind::UAdd:
          write("+");
          break;
        case UnaryOpKind::USub:
          write("-");
          break;
        case UnaryOpKind::Not:
          write("not ");
          break;
      }
      // Demanding the operand at the operator's own level lets repeated prefixes stack without
      // parentheses, as in not not x.
      expr(u.operand, own);
      close(parens);
      return;
    }
    case ExprKind::Lambda: {
      const auto& l = e->as<Lambda>();
      bool parens = open(lv::kTest);
      write("lambda");
      // Parameters go to a side buffer first so that an empty list gives lambda: with no space.
      std::string params = side_buffer([&] { parameters(l.args); });
      if (!params.empty()) {
        write(" ");
        write(params);
      }
      write(": ");
      expr(l.body, lv::kTest);
      close(parens);
      return;
    }
    case ExprKind::IfExp: {
      const auto& i = e->as<IfExp>();
      bool parens = open(lv::kTest);
      // Body and test are demanded at kOr but orelse only at kTest, so a conditional chained in
      // the else branch stays bare.
      expr(i.body, lv::kOr);
      write(" if ");
      expr(i.test, lv::kOr);
      write(" else ");
      expr(i.orelse, lv::kTest);
      close(parens);
      return;
    }
    case ExprKind::Dict: {
      const auto& d = e->as<Dict>();
      write("{");
      for (std::size_t k = 0; k < d.values.size(); ++k) {
        if (k) write(", ");
        // A null or missing key marks a ** unpacking, whose value is demanded at kBitOr.
        const Expr* key = k < d.keys.size() ? d.keys[k] : nullptr;
        if (key) {
          expr(key, lv::kTest);
          write(": ");
          expr(d.values[k], lv::kTest);
        } else {
          write("**");
          expr(d.values[k], lv::kBitOr);
        }
      }
      write("}");
      return;
    }
    case ExprKind::Set: {
      const auto& s = e->as<Set>();
      if (s.elts.empty()) {
        // {} would read as an empty dict, so an empty set is written as a starred empty tuple.
        write("{*()}");
        return;
      }
      write("{");
      expr_list(s.elts, lv::kTest);
      write("}");
      return;
    }
    case ExprKind::ListComp:
      write("[");
      expr(e->as<ListComp>().elt, lv::kTest);
      generators(e->as<ListComp>().generators);
      write("]");
      return;
    case ExprKind::SetComp:
      write("{");
      expr(e->as<SetComp>().elt, lv::kTest);
      generators(e->as<SetComp>().generators);
      write("}");
      return;
    case ExprKind::DictComp:
      write("{");
      expr(e->as<DictComp>().key, lv::kTest);
      write(": ");
      expr(e->as<DictComp>().value, lv::kTest);
      generators(e->as<DictComp>().generators);
      write("}");
      return;
    case ExprKind::GeneratorExp:
      write("(");
      expr(e->as<GeneratorExp>().elt, lv::kTest);
      generators(e->as<GeneratorExp>().generators);
      write(")");
      return;
    case ExprKind::Await: {
      bool parens = open(lv::kAwait);
      write("await ");
      // The awaited value is demanded at kAtom, as are the yielded values below.
      expr(e->as<Await>().value, lv::kAtom);
      close(parens);
      return;
    }
    case ExprKind::Yield: {
      bool parens = open(lv::kYield);
      write("yield");
      if (const Expr* v = e->as<Yield>().value) {
        write(" ");
        expr(v, lv::kAtom);
      }
      close(parens);
      return;
    }
    case ExprKind::YieldFrom: {
      bool parens = open(lv::kYield);
      write("yield from ");
      expr(e->as<YieldFrom>().value, lv::kAtom);
      close(parens);
      return;
    }
    case ExprKind::Compare: {
      const auto& c = e->as<Compare>();
      bool parens = open(lv::kCompare);
      expr(c.left, lv::kBitOr);
      // Operators and comparators are paired up to the shorter list, and every operand is demanded
      // at kBitOr.
      std::size_t pairs = std::min(c.ops.size(), c.comparators.size());
      for (std::size_t k = 0; k < pairs; ++k) {
        write(" ");
        write(cmpop_text(c.ops[k]));
        write(" ");
        expr(c.comparators[k], lv::kBitOr);
      }
      close(parens);
      return;
    }
    case ExprKind::Call:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
      access_chain(e);
      return;
    case ExprKind::JoinedStr:
      fstring(e->as<JoinedStr>().parts, 'f');
      return;
    case ExprKind::TemplateStr:
      fstring(e->as<TemplateStr>().parts, 't');
      return;
    case ExprKind::Constant:
      constant(e->as<Constant>());
      return;
    case ExprKind::Starred:
      write("*");
      // The starred value is demanded at kBitOr, like a ** value in a dict display.
      expr(e->as<Starred>().value, lv::kBitOr);
      return;
    case ExprKind::Name:
      name(e->as<Name>().id);
      return;
    case ExprKind::List:
      write("[");
      expr_list(e->as<List>().elts, lv::kTest);
      write("]");
      return;
    case ExprKind::Tuple: {
      const auto& t = e->as<Tuple>();
      // Parentheses are added when the position is stricter than kTuple, and always for the empty
      // tuple, which has no other spelling.
      bool parens = t.elts.empty() || level > lv::kTuple;
      if (parens) write("(");
      tuple_items(t.elts);
      if (parens) write(")");
      return;
    }
    case ExprKind::Slice: {
      const auto& s = e->as<Slice>();
      // Missing bounds are left blank, giving forms such as a:, :b or ::2.
      if (s.lower) expr(s.lower, lv::kTest);
      write(":");
      if (s.upper) expr(s.upper, lv::kTest);
      if (s.step) {
        write(":");
        expr(s.step, lv::kTest);
      }
      return;
    }
    case ExprKind::FormattedValue:
    case ExprKind::Interpolation:
      break;
  }
  // Formatted values and interpolations, which are rendered only through fstring_element, end
  // here, as do kinds outside the enumerators, and are written as None.
  write("None");
}

}  // namespace

void unparse_py_fill(PyUnparser& printer, std::string_view text) {
  // Starts a new line unless nothing has been written yet, then indents four spaces per level.
  if (!printer.output.empty()) printer.output += '\n';
  printer.output.append(4 * printer.indent, ' ');
  printer.output += text;
}

void unparse_py_stmt(PyUnparser& printer, const Stmt& stmt) {
  // A temporary Unparser is enough because all state lives in the printer.
  Unparser(printer).stmt(&stmt);
}

void unparse_py_expr(PyUnparser& printer, const Expr& expr, int level) {
  Unparser(printer).expr(&expr, level);
}

// Replaces every occurrence of one character with a string; the result reserves at least the input
// size.
std::string replace_char_pair(std::string_view text, char ch, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ch) {
      out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

void escape_py_fstring_literal(std::string& buffer, std::string_view text) {
  std::string doubled = replace_char_pair(replace_char_pair(text, '{', "{{"), '}', "}}");
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < doubled.size();) {
    std::size_t start = i;
    // py_decode_utf8 advances i past the character, so start to i spans its bytes for the copy
    // below.
    char32_t cp = py_decode_utf8(doubled, i);
    if (cp == '\\') {
      buffer += "\\\\";
    } else if (cp == '\t') {
      buffer += "\\t";
    } else if (cp == '\n') {
      buffer += "\\n";
    } else if (cp == '\r') {
      buffer += "\\r";
    } else if (py_is_nonprintable(cp)) {
      int digits = cp < 0x100 ? 2 : 4;
      buffer += digits == 2 ? "\\x" : "\\u";
      for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        buffer += kHex[(cp >> shift) & 0xF];
    } else {
      buffer.append(doubled, start, i - start);
    }
  }
}

bool py_delimiter_absent(std::string_view body, std::string_view candidate) {
  return body.find(candidate) == std::string_view::npos;
}

bool py_delimiter_sort_key(std::string_view body, std::string_view candidate) {
  // True when the candidate quote starts with the body's last character, which would run into the
  // closing delimiter; an empty body never matches.
  return !body.empty() && candidate[0] == body.back();
}

void unparse_py_string_literal(PyUnparser& printer, std::string_view body, char prefix) {
  // Single quote comes before double, and both come before the triple forms, by their order here.
  static constexpr std::array<std::string_view, 4> kCandidates = {"'", "\"", "\"\"\"", "'''"};
  std::string& out = printer.output;
  out += prefix;
  std::string_view chosen;
  // The first absent candidate whose first character differs from the
  // body's last one, else the first absent candidate.
  for (bool want_key : {false, true}) {
    for (std::string_view c : kCandidates) {
      if (py_delimiter_absent(body, c) && py_delimiter_sort_key(body, c) == want_key) {
        chosen = c;
        break;
      }
    }
    if (!chosen.empty()) break;
  }
  // When every candidate occurs in the body, the body is wrapped in ''' as it is.
  if (chosen.empty()) {
    out += "'''";
    out += body;
    out += "'''";
    return;
  }
  out += chosen;
  // Only a triple quote can be chosen for a body ending in its own character, since a
  // single-character candidate found there would not be absent. The last character is then escaped
  // so it cannot merge with the closing triple. An empty body always takes ', so back() is never
  // reached on it. Example: body '''" holds ', " and ''' but not """, so only the second pass
  // succeeds, picking """, and the result is f"""'''\"""".
  if (chosen.size() == 3 && chosen[0] == body.back()) {
    out.append(body.substr(0, body.size() - 1));
    out += '\\';
    out += body.back();
  } else {
    out += body;
  }
  out += chosen;
}

}  // namespace py_canon
