// rs_dump: runs the Rust parser over files and prints, per file, either the
// verdict ("ok" or "error <offset> <message>") or, with --tree, one line per
// item, statement, expression, pattern and type: its kind and its span as
// rustc prints spans (1-based line:column in characters, outer attributes
// left out), so that rs_check.py can compare them with rustc's AST dump.
// With --lits, prints every literal of expressions and patterns with its
// decoded value.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rs_canon/parse/parser.h"
#include "rs_canon/parse/visit.h"

namespace {

using namespace rs_canon::ast;

// Reads each file named after the leading flags, parses it as Rust and prints one of three
// outputs. With no flag it prints a tab-separated verdict line per file. With --lits, a LitDumper
// prints each literal's kind, decoded value and source text as hex. With --tree, a Dumper visitor
// collects a kind tag and a line:column range for every node and prints them after the walk.
// Positions are measured in the text after any byte-order mark. The name tables are indexed by
// enum value, so their order must match the enum declarations.
std::string read_file(const char* path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* item_kind(ItemKind k) {
  static const char* names[] = {"ExternCrate", "Use",     "Static",  "Const",   "Fn",    "Mod",
                                "ForeignMod",  "TyAlias", "Enum",    "Struct",  "Union", "Trait",
                                "TraitAlias",  "Impl",    "MacCall", "MacroDef"};
  return names[static_cast<int>(k)];
}
const char* expr_kind(ExprKind k) {
  static const char* names[] = {
      "Array",  "ConstBlock", "Call",  "MethodCall", "Tup",     "Binary",   "Unary", "Lit",
      "Cast",   "Let",        "If",    "While",      "ForLoop", "Loop",     "Match", "Closure",
      "Block",  "Gen",        "Await", "TryBlock",   "Assign",  "AssignOp", "Field", "Index",
      "Range",  "Underscore", "Path",  "AddrOf",     "Break",   "Continue", "Ret",   "MacCall",
      "Struct", "Repeat",     "Paren", "Try",        "Yield",   "Become"};
  return names[static_cast<int>(k)];
}
const char* pat_kind(PatKind k) {
  static const char* names[] = {"Wild",  "Ident", "Struct", "TupleStruct", "Or",    "Path",
                                "Tuple", "Box",   "Ref",    "Expr",        "Range", "Slice",
                                "Rest",  "Never", "Paren",  "MacCall"};
  return names[static_cast<int>(k)];
}
const char* ty_kind(TyKind k) {
  static const char* names[] = {"Slice", "Array", "Ptr",          "Ref",         "FnPtr",
                                "Never", "Tup",   "Path",         "TraitObject", "ImplTrait",
                                "Paren", "Infer", "ImplicitSelf", "MacCall",     "CVarArgs"};
  return names[static_cast<int>(k)];
}

// rustc's token-level literal kind.
std::string lit_kind(const Lit& l) {
  // The hash count is the number of '#' before the first quote, e.g. r##"a"## gives Raw(2);
  // non-raw literals get no suffix.
  std::string raw;
  if (l.raw) {
    std::size_t h = 0;
    for (char c : l.symbol)
      if (c == '#')
        ++h;
      else if (c == '"')
        break;
    raw = "Raw(" + std::to_string(h) + ")";
  }
  switch (l.kind) {
    case LitKind::Bool:
      return "Bool";
    case LitKind::Byte:
      return "Byte";
    case LitKind::Char:
      return "Char";
    case LitKind::Int:
      return "Integer";
    // A Float-kind literal is reported as Integer unless its symbol has a dot or, outside hex, an
    // exponent letter; e.g. symbol "1" with suffix f32 gives Integer, while "1.0" and "1e3" give
    // Float. In hex, e and E are digits, so they are not counted.
    case LitKind::Float: {
      bool is_float_token = false;
      bool hex = l.symbol.size() > 1 && l.symbol[0] == '0' && l.symbol[1] == 'x';
      for (char c : l.symbol)
        if (c == '.' || (!hex && (c == 'e' || c == 'E'))) is_float_token = true;
      return is_float_token ? "Float" : "Integer";
    }
    case LitKind::Str:
      return "Str" + raw;
    case LitKind::ByteStr:
      return "ByteStr" + raw;
    case LitKind::CStr:
      return "CStr" + raw;
  }
  return "?";
}

class Dumper : public Visitor {
 public:
  // full is the text after any byte-order mark, and base is added to every parser offset to map it
  // into full.
  Dumper(const Tree& t, std::string_view full, std::uint32_t base)
      : t_(t), full_(full), base_(base) {
    // Line starts of the text after a byte-order mark (rustc strips it).
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < full_.size(); ++i)
      if (full_[i] == '\n') line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
  }
  std::vector<std::string> out;

  std::string pos(std::uint32_t off) const {
    off += base_;
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), off);
    std::size_t line = static_cast<std::size_t>(it - line_starts_.begin());
    std::uint32_t ls = line_starts_[line - 1];
    std::size_t col = 1;
    for (std::uint32_t i = ls; i < off; ++i)
      if ((static_cast<unsigned char>(full_[i]) & 0xC0) != 0x80) ++col;
    return std::to_string(line) + ":" + std::to_string(col);
  }
  // The first token at or after the end of the last outer attribute.
  std::uint32_t skip_attrs(std::uint32_t lo, const Seq<Attribute>& attrs) const {
    std::uint32_t end = 0;
    bool any = false;
    // Only outer attributes move the start; inner ones lie inside the node.
    for (const Attribute& a : attrs)
      if (a.style == AttrStyle::Outer) end = std::max(end, a.span.hi), any = true;
    if (!any) return lo;
    auto it = std::lower_bound(t_.tokens.begin(), t_.tokens.end(), end,
                               [](const Token& tk, std::uint32_t v) { return tk.lo < v; });
    // If no token follows the attributes, the node's own start is kept.
    return it == t_.tokens.end() ? lo : it->lo;
  }
  void emit(const std::string& tag, Span s) {
    out.push_back(tag + " " + pos(s.lo) + "-" + pos(s.hi));
  }

  void visit_item(const Item& item) override {
    emit(std::string("Item:") + item_kind(item.kind),
         Span{skip_attrs(item.span.lo, item.attrs), item.span.hi});
    // Missing parameter patterns are emitted right after the item line and before any of its
    // children.
    if (item.kind == ItemKind::Fn) walk_params(*item.as<ItemFn>().sig.decl);
    walk_item(item);
  }
  void visit_stmt(const Stmt& s) override {
    // Indexed by StmtKind value; the order must match that enum.
    static const char* kinds[] = {"Let", "Item", "Expr", "Semi", "Empty", "MacCall"};
    std::string tag = std::string("Stmt:") + kinds[static_cast<int>(s.kind)];
    const Seq<Attribute>* attrs = nullptr;
    // Macro statements get their delimiter style appended; Empty statements have no attributes to
    // skip.
    if (s.kind == StmtKind::MacCall) {
      static const char* styles[] = {"Semicolon", "Braces", "NoBraces"};
      tag += std::string(":") + styles[static_cast<int>(s.mac->style)];
      attrs = &s.mac->attrs;
    } else if (s.kind == StmtKind::Let) {
      attrs = &s.local->attrs;
    } else if (s.kind == StmtKind::Item) {
      attrs = &s.item->attrs;
    } else if (s.kind == StmtKind::Expr || s.kind == StmtKind::Semi) {
      attrs = &s.expr->attrs;
    }
    Span sp = s.span;
    if (attrs != nullptr) sp.lo = skip_attrs(sp.lo, *attrs);
    emit(tag, sp);
    walk_stmt(s);
  }
  void visit_expr(const Expr& e) override {
    std::string tag = std::string("Expr:") + expr_kind(e.kind);
    // Literal tags carry the token kind, e.g. "Expr:Lit:StrRaw(1)".
    if (e.kind == ExprKind::Lit) tag += ":" + lit_kind(e.as<ExprLit>().lit);
    emit(tag, Span{skip_attrs(e.span.lo, e.attrs), e.span.hi});
    // rustc wraps a const block's block in a block expression.
    if (e.kind == ExprKind::ConstBlock) emit("Expr:Block", e.as<ExprConstBlock>().block->span);
    // rustc gives an untyped closure parameter an inferred type at its pattern.
    if (e.kind == ExprKind::Closure)
      for (const Param& p : e.as<ExprClosure>().decl->inputs)
        if (p.ty == nullptr) emit("Ty:Infer", p.pat->span);
    walk_expr(e);
  }
  // rustc gives a parameter written without a name a missing pattern at its type.
  void walk_params(const FnDecl& d) {
    for (const Param& p : d.inputs)
      if (p.pat == nullptr && p.ty != nullptr) emit("Pat:Missing", p.ty->span);
  }
  void visit_pat(const Pat& p) override {
    emit(std::string("Pat:") + pat_kind(p.kind), p.span);
    walk_pat(p);
  }
  void visit_ty(const Ty& t) override {
    emit(std::string("Ty:") + ty_kind(t.kind), t.span);
    // Function-pointer types get the same missing-pattern lines as fn items.
    if (t.kind == TyKind::FnPtr) walk_params(*t.as<TyFnPtr>().decl);
    walk_ty(t);
  }

 private:
  const Tree& t_;
  std::string_view full_;
  std::uint32_t base_;
  std::vector<std::uint32_t> line_starts_;
};

// Lowercase two-digit hex per byte, e.g. "ab" gives "6162"; empty input gives "-" so every literal
// line keeps three fields.
std::string hex(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", c);
    r += buf;
  }
  return r.empty() ? "-" : r;
}

class LitDumper : public Visitor {
 public:
  explicit LitDumper(std::ostream& os) : os_(os) {}
  void visit_expr(const Expr& e) override {
    if (e.kind == ExprKind::Lit) {
      const Lit& l = e.as<ExprLit>().lit;
      os_ << lit_kind(l) << " " << hex(l.value) << " "
          << hex(std::string(l.symbol) + std::string(l.suffix)) << "\n";
    }
    walk_expr(e);
  }

 private:
  std::ostream& os_;
};

}  // namespace

int main(int argc, char** argv) {
  bool tree = false, lits = false;
  int first = 1;
  // Flags are read only before the first file name; later arguments are all taken as files.
  for (; first < argc; ++first) {
    std::string a = argv[first];
    if (a == "--tree")
      tree = true;
    else if (a == "--lits")
      lits = true;
    else
      break;
  }
  for (int i = first; i < argc; ++i) {
    bool ok;
    std::string text = read_file(argv[i], ok);
    if (!ok) {
      std::cout << argv[i] << "\tunreadable\n";
      continue;
    }
    rs_canon::ParseResult r = rs_canon::parse_file_diag(text);
    // Only verdict lines carry the file name and a tab; the flag modes print bare error lines.
    if (!tree && !lits) {
      if (r.tree)
        std::cout << argv[i] << "\tok\n";
      else
        std::cout << argv[i] << "\terror " << r.error_offset << " " << r.error << "\n";
      continue;
    }
    if (!r.tree) {
      std::cout << "error " << r.error_offset << " " << r.error << "\n";
      continue;
    }
    // When both flags are given, --lits output wins because it is checked first.
    if (lits) {
      LitDumper d(std::cout);
      for (const Item* it : r.tree->crate.items) d.visit_item(*it);
      continue;
    }
    // The three-byte UTF-8 byte-order mark is dropped from full, and prefix_len is reduced by its
    // length so offsets still land on the same characters.
    std::uint32_t bom = (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) ? 3 : 0;
    std::string_view full(text);
    full.remove_prefix(bom);
    Dumper d(*r.tree, full, r.tree->prefix_len - bom);
    // Crate attributes are visited before items, and all lines are printed only after the walk
    // finishes.
    for (const Attribute& a : r.tree->crate.attrs) d.visit_attribute(a);
    for (const Item* it : r.tree->crate.items) d.visit_item(*it);
    for (const std::string& s : d.out) std::cout << s << "\n";
  }
  return 0;
}
