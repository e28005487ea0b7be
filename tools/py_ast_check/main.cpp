// Reads file paths from standard input, one a line, parses each file and
// prints "#FILE <path>" followed by "ERR <message>" or the dump of the tree
// on one line: every node as Class(field=value, ...) in CPython's field
// order, positions as @line:col-endline:endcol (columns in UTF-8 bytes, as
// CPython counts them), string constants as hex of their UTF-8 bytes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "py_canon/ast.h"
#include "py_canon/parser.h"

namespace {

using namespace py_canon;

// Writes one parsed module as a single line of text, one Class(field=value, ...) entry per node,
// appended to a caller's string. Byte offsets from the tree are turned into line:col pairs through
// a table of line starts that the constructor builds once.
class Dumper {
 public:
  // Builds line_starts_, the byte offset where each line begins, in ascending order as pos needs
  // for its binary search. A lone LF, a lone CR and a CRLF pair each end one line. For CRLF the
  // loop steps over the LF, so the pair adds a single entry. Example: "a\r\nb\n" gives starts 0, 3
  // and 5.
  Dumper(const Tree& tree, std::string& out) : out_(out) {
    std::string_view s = tree.source;
    // CPython sees the text without its BOM.
    base_ = (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") ? 3 : 0;
    line_starts_.push_back(base_);
    for (std::size_t i = base_; i < s.size(); ++i) {
      if (s[i] == '\n') {
        line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
      } else if (s[i] == '\r') {
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
      }
    }
  }

  // Entry point for a whole tree. The module's statements come first, and type_ignores is written
  // as an empty list whatever the source holds.
  void module(const Module& m) {
    out_ += "Module(body=";
    stmts(m.body);
    out_ += ", type_ignores=[])";
  }

 private:
  // The caller's buffer; the Dumper only appends to it, so the string must outlive the Dumper.
  std::string& out_;
  std::uint32_t base_ = 0;
  std::vector<std::uint32_t> line_starts_;

  void pos(std::uint32_t start, std::uint32_t end) {
    auto lc = [&](std::uint32_t off, int& line, int& col) {
      auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), off);
      std::size_t idx = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
      line = static_cast<int>(idx) + 1;
      col = static_cast<int>(off - line_starts_[idx]);
    };
    int l1, c1, l2, c2;
    lc(start, l1, c1);
    lc(end, l2, c2);
    out_ += "@" + std::to_string(l1) + ":" + std::to_string(c1) + "-" + std::to_string(l2) + ":" +
            std::to_string(c2);
  }

  // Writes two lowercase hex digits per byte, high nibble first, so "A" becomes 41. Quotes,
  // newlines and non-ASCII text then cannot break the one-line format.
  void hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    for (unsigned char c : s) {
      out_ += d[c >> 4];
      out_ += d[c & 15];
    }
  }
  // An empty name prints None, which stands for an absent identifier such as a missing asname, a
  // handler without a name or the module of "from . import x".
  void ident(std::string_view s) {
    if (s.empty()) {
      out_ += "None";
      return;
    }
    out_ += s;
  }
  void field(const char* name) {
    out_ += name;
    out_ += '=';
  }
  void sep() { out_ += ", "; }

  // Each entry is dereferenced, so a statement list must hold no null pointers. Items are joined
  // by ", " inside brackets.
  void stmts(const Seq<Stmt*>& s) {
    out_ += '[';
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i) sep();
      stmt(*s[i]);
    }
    out_ += ']';
  }
  // Unlike stmts, entries go through opt, so a null entry prints None. CPython uses None in
  // kw_defaults for a keyword-only parameter without a default, and in Dict keys for a **
  // unpacking.
  void exprs(const Seq<Expr*>& s) {
    out_ += '[';
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i) sep();
      opt(s[i]);
    }
    out_ += ']';
  }
  // Used wherever a field may be absent; a null pointer prints None rather than being
  // dereferenced.
  void opt(const Expr* e) {
    if (e)
      expr(*e);
    else
      out_ += "None";
  }
  // A context prints as its class name with empty parentheses, e.g. Load().
  void ctx(ExprContext c) {
    out_ += class_name(c);
    out_ += "()";
  }

  // Fields follow CPython's arguments order: posonlyargs, args, vararg, kwonlyargs, kw_defaults,
  // kwarg, defaults. The arguments node itself gets no position, only its arg entries.
  void args(const arguments& a) {
    auto arglist = [&](const Seq<arg*>& l) {
      out_ += '[';
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) sep();
        one_arg(l[i]);
      }
      out_ += ']';
    };
    out_ += "arguments(";
    field("posonlyargs");
    arglist(a.posonlyargs);
    sep();
    field("args");
    arglist(a.args);
    sep();
    field("vararg");
    one_arg(a.vararg);
    sep();
    field("kwonlyargs");
    arglist(a.kwonlyargs);
    sep();
    field("kw_defaults");
    exprs(a.kw_defaults);
    sep();
    field("kwarg");
    one_arg(a.kwarg);
    sep();
    field("defaults");
    exprs(a.defaults);
    out_ += ')';
  }
  // A null vararg or kwarg prints None. Otherwise it prints the name and annotation, then the
  // position after the closing parenthesis.
  void one_arg(const arg* a) {
    if (!a) {
      out_ += "None";
      return;
    }
    out_ += "arg(arg=";
    ident(a->arg);
    out_ += ", annotation=";
    opt(a->annotation);
    out_ += ')';
    pos(a->start, a->end);
  }
  // Each keyword's value is dereferenced. A ** argument has no name and so prints arg=None through
  // ident.
  void keywords(const Seq<keyword*>& ks) {
    out_ += '[';
    for (std::size_t i = 0; i < ks.size(); ++i) {
      if (i) sep();
      out_ += "keyword(arg=";
      ident(ks[i]->arg);
      out_ += ", value=";
      expr(*ks[i]->value);
      out_ += ')';
      pos(ks[i]->start, ks[i]->end);
    }
    out_ += ']';
  }
  // Each alias gets its own position; an alias without "as" prints asname=None.
  void aliases(const Seq<alias*>& as) {
    out_ += '[';
    for (std::size_t i = 0; i < as.size(); ++i) {
      if (i) sep();
      out_ += "alias(name=";
      ident(as[i]->name);
      out_ += ", asname=";
      ident(as[i]->asname);
      out_ += ')';
      pos(as[i]->start, as[i]->end);
    }
    out_ += ']';
  }
  void names(const Seq<std::string_view>& ns) {
    out_ += '[';
    for (std::size_t i = 0; i < ns.size(); ++i) {
      if (i) sep();
      ident(ns[i]);
    }
    out_ += ']';
  }
  // Only a TypeVar gets a bound field. Other kinds go straight from name to default_value,
  // matching the fields CPython gives each class.
  void type_params(const Seq<TypeParam*>& tps) {
    out_ += '[';
    for (std::size_t i = 0; i < tps.size(); ++i) {
      if (i) sep();
      const TypeParam& t = *tps[i];
      out_ += class_name(t);
      out_ += "(name=";
      ident(t.name);
      if (t.kind == TypeParamKind::TypeVar) {
        out_ += ", bound=";
        opt(t.bound);
      }
      out_ += ", default_value=";
      opt(t.default_value);
      out_ += ')';
      pos(t.start, t.end);
    }
    out_ += ']';
  }
  // Comprehension clauses get no position. is_async is printed as a number.
  void comprehensions(const Seq<comprehension*>& cs) {
    out_ += '[';
    for (std::size_t i = 0; i < cs.size(); ++i) {
      if (i) sep();
      out_ += "comprehension(target=";
      expr(*cs[i]->target);
      out_ += ", iter=";
      expr(*cs[i]->iter);
      out_ += ", ifs=";
      exprs(cs[i]->ifs);
      out_ += ", is_async=" + std::to_string(cs[i]->is_async) + ")";
    }
    out_ += ']';
  }

  // Each statement prints its class name, then its fields in order, then its position after the
  // closing parenthesis. The position is written whatever positions_all_ says.
  void stmt(const Stmt& s) {
    out_ += class_name(s);
    out_ += '(';
    switch (s.kind) {
      case StmtKind::FunctionDef: {
        const auto& f = s.as<FunctionDef>();
        field("name");
        ident(f.name);
        sep();
        field("args");
        args(*f.args);
        sep();
        field("body");
        stmts(f.body);
        sep();
        field("decorator_list");
        exprs(f.decorator_list);
        sep();
        field("returns");
        opt(f.returns);
        sep();
        field("type_params");
        type_params(f.type_params);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& c = s.as<ClassDef>();
        field("name");
        ident(c.name);
        sep();
        field("bases");
        exprs(c.bases);
        sep();
        field("keywords");
        keywords(c.keywords);
        sep();
        field("body");
        stmts(c.body);
        sep();
        field("decorator_list");
        exprs(c.decorator_list);
        sep();
        field("type_params");
        type_params(c.type_params);
        break;
      }
      // A bare return has no value and prints value=None.
      case StmtKind::Return:
        field("value");
        opt(s.as<Return>().value);
        break;
      case StmtKind::Delete:
        field("targets");
        exprs(s.as<Delete>().targets);
        break;
      case StmtKind::Assign:
        field("targets");
        exprs(s.as<Assign>().targets);
        sep();
        field("value");
        expr(*s.as<Assign>().value);
        break;
      case StmtKind::TypeAlias: {
        const auto& t = s.as<TypeAlias>();
        field("name");
        expr(*t.name);
        sep();
        field("type_params");
        type_params(t.type_params);
        sep();
        field("value");
        expr(*t.value);
        break;
      }
      // The operator prints as its class name with empty parentheses, as in Add().
      case StmtKind::AugAssign: {
        const auto& a = s.as<AugAssign>();
        field("target");
        expr(*a.target);
        sep();
        field("op");
        out_ += class_name(a.op);
        out_ += "()";
        sep();
        field("value");
        expr(*a.value);
        break;
      }
      // simple is printed as a number, and a declaration without a value prints value=None.
      case StmtKind::AnnAssign: {
        const auto& a = s.as<AnnAssign>();
        field("target");
        expr(*a.target);
        sep();
        field("annotation");
        expr(*a.annotation);
        sep();
        field("value");
        opt(a.value);
        sep();
        field("simple");
        out_ += std::to_string(a.simple);
        break;
      }
      case StmtKind::For: {
        const auto& f = s.as<For>();
        field("target");
        expr(*f.target);
        sep();
        field("iter");
        expr(*f.iter);
        sep();
        field("body");
        stmts(f.body);
        sep();
        field("orelse");
        stmts(f.orelse);
        break;
      }
      case StmtKind::While: {
        const auto& w = s.as<While>();
        field("test");
        expr(*w.test);
        sep();
        field("body");
        stmts(w.body);
        sep();
        field("orelse");
        stmts(w.orelse);
        break;
      }
      case StmtKind::If: {
        const auto& w = s.as<If>();
        field("test");
        expr(*w.test);
        sep();
        field("body");
        stmts(w.body);
        sep();
        field("orelse");
        stmts(w.orelse);
        break;
      }
      // Each withitem is written inline with no position of its own. optional_vars prints None
      // when there is no "as" target.
      case StmtKind::With: {
        const auto& w = s.as<With>();
        field("items");
        out_ += '[';
        for (std::size_t i = 0; i < w.items.size(); ++i) {
          if (i) sep();
          out_ += "withitem(context_expr=";
          expr(*w.items[i]->context_expr);
          out_ += ", optional_vars=";
          opt(w.items[i]->optional_vars);
          out_ += ')';
        }
        out_ += ']';
        sep();
        field("body");
        stmts(w.body);
        break;
      }
      // match_case entries carry no position, but their patterns do, through pattern.
      case StmtKind::Match: {
        const auto& m = s.as<Match>();
        field("subject");
        expr(*m.subject);
        sep();
        field("cases");
        out_ += '[';
        for (std::size_t i = 0; i < m.cases.size(); ++i) {
          if (i) sep();
          out_ += "match_case(pattern=";
          pattern(*m.cases[i]->pattern);
          out_ += ", guard=";
          opt(m.cases[i]->guard);
          out_ += ", body=";
          stmts(m.cases[i]->body);
          out_ += ')';
        }
        out_ += ']';
        break;
      }
      case StmtKind::Raise:
        field("exc");
        opt(s.as<Raise>().exc);
        sep();
        field("cause");
        opt(s.as<Raise>().cause);
        break;
      // Handlers are written inline, each followed by its position. type and name print None for a
      // bare except.
      case StmtKind::Try: {
        const auto& t = s.as<Try>();
        field("body");
        stmts(t.body);
        sep();
        field("handlers");
        out_ += '[';
        for (std::size_t i = 0; i < t.handlers.size(); ++i) {
          if (i) sep();
          const ExceptHandler& h = *t.handlers[i];
          out_ += "ExceptHandler(type=";
          opt(h.type);
          out_ += ", name=";
          ident(h.name);
          out_ += ", body=";
          stmts(h.body);
          out_ += ')';
          pos(h.start, h.end);
        }
        out_ += ']';
        sep();
        field("orelse");
        stmts(t.orelse);
        sep();
        field("finalbody");
        stmts(t.finalbody);
        break;
      }
      case StmtKind::Assert:
        field("test");
        expr(*s.as<Assert>().test);
        sep();
        field("msg");
        opt(s.as<Assert>().msg);
        break;
      case StmtKind::Import:
        field("names");
        aliases(s.as<Import>().names);
        break;
      // A relative import without a module name prints module=None; level is printed as the number
      // the parser stored.
      case StmtKind::ImportFrom: {
        const auto& i = s.as<ImportFrom>();
        field("module");
        ident(i.module);
        sep();
        field("names");
        aliases(i.names);
        sep();
        field("level");
        out_ += std::to_string(i.level);
        break;
      }
      // Global and Nonlocal hold plain names, printed without quotes or positions.
      case StmtKind::Global:
        field("names");
        names(s.as<Global>().names);
        break;
      case StmtKind::Nonlocal:
        field("names");
        names(s.as<Nonlocal>().names);
        break;
      case StmtKind::Expr:
        field("value");
        expr(*s.as<ExprStmt>().value);
        break;
      // These statements have no fields, so they print as e.g. Pass() followed by the position.
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
    out_ += ')';
    pos(s.start, s.end);
  }

  // %.17g keeps 17 significant digits, which is enough that two distinct doubles never print
  // alike; 0.1 prints as 0.10000000000000001.
  void number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out_ += buf;
  }

  // The prefixes keep apart kinds that would otherwise print alike: the string "1" is s:31, the
  // bytes b"1" are b:31 and the integer 1 is i:1. A BigInt prints its stored digit text, and a
  // Complex prints its float_value after j:. kind is u only when u_kind is set.
  void constant(const Constant& c) {
    field("value");
    switch (c.value_kind) {
      case ConstKind::None:
        out_ += "None";
        break;
      case ConstKind::True:
        out_ += "True";
        break;
      case ConstKind::False:
        out_ += "False";
        break;
      case ConstKind::Ellipsis:
        out_ += "...";
        break;
      case ConstKind::Str:
        out_ += "s:";
        hex(c.str);
        break;
      case ConstKind::Bytes:
        out_ += "b:";
        hex(c.str);
        break;
      case ConstKind::Int:
        out_ += "i:" + std::to_string(c.int_value);
        break;
      case ConstKind::BigInt:
        out_ += "i:";
        out_ += c.str;
        break;
      case ConstKind::Float:
        out_ += "f:";
        number(c.float_value);
        break;
      case ConstKind::Complex:
        out_ += "j:";
        number(c.float_value);
        break;
    }
    out_ += ", kind=";
    out_ += c.u_kind ? "u" : "None";
  }

  // Expressions print their position only when positions_all_ is true. With --stmt-positions the
  // expressions carry none, while statements, args, keywords, aliases, handlers, type parameters
  // and patterns keep theirs.
  void expr(const Expr& e) {
    out_ += class_name(e);
    out_ += '(';
    switch (e.kind) {
      case ExprKind::BoolOp:
        field("op");
        out_ += class_name(e.as<BoolOp>().op);
        out_ += "()";
        sep();
        field("values");
        exprs(e.as<BoolOp>().values);
        break;
      case ExprKind::NamedExpr:
        field("target");
        expr(*e.as<NamedExpr>().target);
        sep();
        field("value");
        expr(*e.as<NamedExpr>().value);
        break;
      case ExprKind::BinOp:
        field("left");
        expr(*e.as<BinOp>().left);
        sep();
        field("op");
        out_ += class_name(e.as<BinOp>().op);
        out_ += "()";
        sep();
        field("right");
        expr(*e.as<BinOp>().right);
        break;
      case ExprKind::UnaryOp:
        field("op");
        out_ += class_name(e.as<UnaryOp>().op);
        out_ += "()";
        sep();
        field("operand");
        expr(*e.as<UnaryOp>().operand);
        break;
      case ExprKind::Lambda:
        field("args");
        args(*e.as<Lambda>().args);
        sep();
        field("body");
        expr(*e.as<Lambda>().body);
        break;
      case ExprKind::IfExp:
        field("test");
        expr(*e.as<IfExp>().test);
        sep();
        field("body");
        expr(*e.as<IfExp>().body);
        sep();
        field("orelse");
        expr(*e.as<IfExp>().orelse);
        break;
      case ExprKind::Dict:
        field("keys");
        exprs(e.as<Dict>().keys);
        sep();
        field("values");
        exprs(e.as<Dict>().values);
        break;
      case ExprKind::Set:
        field("elts");
        exprs(e.as<Set>().elts);
        break;
      case ExprKind::ListComp:
        field("elt");
        expr(*e.as<ListComp>().elt);
        sep();
        field("generators");
        comprehensions(e.as<ListComp>().generators);
        break;
      case ExprKind::SetComp:
        field("elt");
        expr(*e.as<SetComp>().elt);
        sep();
        field("generators");
        comprehensions(e.as<SetComp>().generators);
        break;
      case ExprKind::GeneratorExp:
        field("elt");
        expr(*e.as<GeneratorExp>().elt);
        sep();
        field("generators");
        comprehensions(e.as<GeneratorExp>().generators);
        break;
      case ExprKind::DictComp:
        field("key");
        expr(*e.as<DictComp>().key);
        sep();
        field("value");
        expr(*e.as<DictComp>().value);
        sep();
        field("generators");
        comprehensions(e.as<DictComp>().generators);
        break;
      case ExprKind::Await:
        field("value");
        expr(*e.as<Await>().value);
        break;
      case ExprKind::Yield:
        field("value");
        opt(e.as<Yield>().value);
        break;
      case ExprKind::YieldFrom:
        field("value");
        expr(*e.as<YieldFrom>().value);
        break;
      // ops is written as a list of operator class names with empty parentheses, and comparators
      // follows as a separate list.
      case ExprKind::Compare: {
        const auto& c = e.as<Compare>();
        field("left");
        expr(*c.left);
        sep();
        field("ops");
        out_ += '[';
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
          if (i) sep();
          out_ += class_name(c.ops[i]);
          out_ += "()";
        }
        out_ += ']';
        sep();
        field("comparators");
        exprs(c.comparators);
        break;
      }
      case ExprKind::Call:
        field("func");
        expr(*e.as<Call>().func);
        sep();
        field("args");
        exprs(e.as<Call>().args);
        sep();
        field("keywords");
        keywords(e.as<Call>().keywords);
        break;
      case ExprKind::FormattedValue: {
        const auto& f = e.as<FormattedValue>();
        field("value");
        expr(*f.value);
        sep();
        field("conversion");
        out_ += std::to_string(f.conversion);
        sep();
        field("format_spec");
        opt(f.format_spec);
        break;
      }
      // The str field is written in hex, like string constants, so any text in it stays on one
      // line.
      case ExprKind::Interpolation: {
        const auto& f = e.as<Interpolation>();
        field("value");
        expr(*f.value);
        sep();
        field("str");
        hex(f.str);
        sep();
        field("conversion");
        out_ += std::to_string(f.conversion);
        sep();
        field("format_spec");
        opt(f.format_spec);
        break;
      }
      case ExprKind::JoinedStr:
        field("values");
        exprs(e.as<JoinedStr>().values);
        break;
      case ExprKind::TemplateStr:
        field("values");
        exprs(e.as<TemplateStr>().values);
        break;
      case ExprKind::Constant:
        constant(e.as<Constant>());
        break;
      case ExprKind::Attribute:
        field("value");
        expr(*e.as<Attribute>().value);
        sep();
        field("attr");
        ident(e.as<Attribute>().attr);
        sep();
        field("ctx");
        ctx(e.as<Attribute>().ctx);
        break;
      case ExprKind::Subscript:
        field("value");
        expr(*e.as<Subscript>().value);
        sep();
        field("slice");
        expr(*e.as<Subscript>().slice);
        sep();
        field("ctx");
        ctx(e.as<Subscript>().ctx);
        break;
      case ExprKind::Starred:
        field("value");
        expr(*e.as<Starred>().value);
        sep();
        field("ctx");
        ctx(e.as<Starred>().ctx);
        break;
      case ExprKind::Name:
        field("id");
        ident(e.as<Name>().id);
        sep();
        field("ctx");
        ctx(e.as<Name>().ctx);
        break;
      case ExprKind::List:
        field("elts");
        exprs(e.as<List>().elts);
        sep();
        field("ctx");
        ctx(e.as<List>().ctx);
        break;
      case ExprKind::Tuple:
        field("elts");
        exprs(e.as<Tuple>().elts);
        sep();
        field("ctx");
        ctx(e.as<Tuple>().ctx);
        break;
      case ExprKind::Slice:
        field("lower");
        opt(e.as<Slice>().lower);
        sep();
        field("upper");
        opt(e.as<Slice>().upper);
        sep();
        field("step");
        opt(e.as<Slice>().step);
        break;
    }
    out_ += ')';
    // This is the only position in the Dumper that depends on the flag.
    if (positions_all_) pos(e.start, e.end);
  }

  void patterns(const Seq<Pattern*>& ps) {
    out_ += '[';
    for (std::size_t i = 0; i < ps.size(); ++i) {
      if (i) sep();
      pattern(*ps[i]);
    }
    out_ += ']';
  }

  // Patterns, like statements, get their position whether or not positions_all_ is set.
  void pattern(const Pattern& p) {
    out_ += class_name(p);
    out_ += '(';
    switch (p.kind) {
      case PatternKind::MatchValue:
        field("value");
        expr(*p.as<MatchValue>().value);
        break;
      case PatternKind::MatchSingleton: {
        ConstKind k = p.as<MatchSingleton>().value;
        field("value");
        // Any kind other than None or True prints False.
        out_ += k == ConstKind::None ? "None" : k == ConstKind::True ? "True" : "False";
        break;
      }
      case PatternKind::MatchSequence:
        field("patterns");
        patterns(p.as<MatchSequence>().patterns);
        break;
      case PatternKind::MatchMapping:
        field("keys");
        exprs(p.as<MatchMapping>().keys);
        sep();
        field("patterns");
        patterns(p.as<MatchMapping>().patterns);
        sep();
        field("rest");
        ident(p.as<MatchMapping>().rest);
        break;
      case PatternKind::MatchClass:
        field("cls");
        expr(*p.as<MatchClass>().cls);
        sep();
        field("patterns");
        patterns(p.as<MatchClass>().patterns);
        sep();
        field("kwd_attrs");
        names(p.as<MatchClass>().kwd_attrs);
        sep();
        field("kwd_patterns");
        patterns(p.as<MatchClass>().kwd_patterns);
        break;
      case PatternKind::MatchStar:
        field("name");
        ident(p.as<MatchStar>().name);
        break;
      // A MatchAs without a sub-pattern prints pattern=None, and one without a name prints
      // name=None through ident.
      case PatternKind::MatchAs:
        field("pattern");
        if (p.as<MatchAs>().pattern)
          pattern(*p.as<MatchAs>().pattern);
        else
          out_ += "None";
        sep();
        field("name");
        ident(p.as<MatchAs>().name);
        break;
      case PatternKind::MatchOr:
        field("patterns");
        patterns(p.as<MatchOr>().patterns);
        break;
    }
    out_ += ')';
    pos(p.start, p.end);
  }

 public:
  // The caller sets this after construction and expr reads it, so it must be set before module()
  // to take effect. Left at its default, every position is written.
  bool positions_all_ = true;
};

}  // namespace

// Each path from standard input is handled on its own. Its output is built in out and written with
// one fwrite, so a file's #FILE line and its result come out together.
int main(int argc, char** argv) {
  // Any first argument other than --stmt-positions, or none at all, keeps every position.
  bool all_positions = !(argc > 1 && std::string(argv[1]) == "--stmt-positions");
  std::string path;
  std::string out;
  while (std::getline(std::cin, path)) {
    // Binary mode keeps every byte, so CR and CRLF line ends reach the Dumper unchanged and
    // offsets match the raw file.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out = "#FILE " + path + "\n";
    py_canon::ParseResult r = py_canon::parse_module_diag(text);
    // A failed parse writes ERR, the byte offset of the error and its message in place of a tree.
    if (!r.tree) {
      out += "ERR " + std::to_string(r.error_offset) + " " + r.error + "\n";
    } else {
      // The Dumper appends to out after the #FILE line, and the flag is set before module() runs.
      Dumper d(*r.tree, out);
      d.positions_all_ = all_positions;
      d.module(r.tree->module);
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
