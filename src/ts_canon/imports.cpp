/*
 * Maps the names a TypeScript file imports to dotted module paths, and finds which of those names
 * a definition's statement texts use. `build_ts_import_map` resolves each string import source
 * into path segments and pairs every local binding with a path. `insert_ts_import_entry` folds
 * those pairs into an `ImportMap`. `compute_ts_reach_set` cuts statement texts into
 * identifier-like tokens, looks each token up in the map, and returns the matching paths sorted
 * and without repeats.
 */
#include "ts_canon/imports.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/text.h"
#include "ts_canon/syntax.h"

namespace ts_canon {

using namespace ast;

// Pieces are kept even when empty. For example, "a//b/" gives "a", "", "b", "", and an empty text
// gives one empty piece.
std::vector<std::string_view> split_on_slash(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// Segments "src", "util", "x" give "src.util.x". An empty segment leaves two dots side by side.
std::string join_dotted(const std::vector<std::string_view>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('.');
    out.append(segments[i]);
  }
  return out;
}

namespace {

// A bare specifier is split as it stands. A relative one starts from the file's directory: with
// path "src/a/file.ts" and "../b/c", the segments go src,a → src → src,b,c. Empty and "." pieces
// are skipped, and a ".." with nothing left to pop does nothing.
std::vector<std::string_view> module_segments(std::string_view specifier, std::string_view path) {
  if (specifier.empty() || specifier.front() != '.') return split_on_slash(specifier);
  std::vector<std::string_view> segs = split_on_slash(path);
  if (!segs.empty()) segs.pop_back();
  for (std::string_view piece : split_on_slash(specifier)) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!segs.empty()) segs.pop_back();
      continue;
    }
    segs.push_back(piece);
  }
  return segs;
}

// A string-literal export name, as in `import {"x-y" as z}`, gives its text. Any other node gives
// an empty name.
std::string_view module_export_name(const Node* n) {
  if (n->is<Identifier>()) return n->as<Identifier>().name;
  if (n->is<Literal>()) return n->as<Literal>().value.text;
  return {};
}

}  // namespace

std::vector<ImportEntry> build_ts_import_map(const Program& program, std::string_view path) {
  std::vector<ImportEntry> entries;
  for (const Node* s : program.body) {
    if (!s->is<ImportDeclaration>()) continue;
    const auto& imp = s->as<ImportDeclaration>();
    // The compiler's parser takes any expression as the module source (`import a from f(a)`,
    // `from- './x'`) and leaves the check for a string to later stages: such a source names no
    // module, so its bindings reach none.
    if (imp.specifiers.empty() || imp.source == nullptr || !imp.source->is<Literal>() ||
        imp.source->as<Literal>().value.kind != LiteralKind::String)
      continue;
    std::string_view specifier = imp.source->as<Literal>().value.text;
    std::vector<std::string_view> segs = module_segments(specifier, path);
    std::string base = join_dotted(segs);
    // A named import maps to the module path plus the export name. For example, `import {foo as
    // bar} from "./m"` in "src/a.ts" gives bar → "src.m.foo". Default and namespace imports map to
    // the module path alone.
    for (const Node* sp : imp.specifiers) {
      if (sp->is<ImportSpecifier>()) {
        const auto& named = sp->as<ImportSpecifier>();
        std::vector<std::string_view> full = segs;
        full.push_back(module_export_name(named.imported));
        entries.emplace_back(std::string(identifier_name(named.local)), join_dotted(full));
      } else if (sp->is<ImportDefaultSpecifier>()) {
        entries.emplace_back(std::string(identifier_name(sp->as<ImportDefaultSpecifier>().local)),
                             base);
      } else if (sp->is<ImportNamespaceSpecifier>()) {
        entries.emplace_back(std::string(identifier_name(sp->as<ImportNamespaceSpecifier>().local)),
                             base);
      }
    }
  }
  return entries;
}

void insert_ts_import_entry(ImportMap& map, std::vector<ImportEntry> entries) {
  map.reserve(map.size() + entries.size());
  for (auto& [name, path] : entries) {
    // `insert_or_assign` lets a later entry for the same local name replace the earlier one.
    map.insert_or_assign(std::move(name), quorvel::core::make_shared_str(std::move(path)));
  }
}

namespace {

// Token characters are `_`, `$`, ASCII letters and digits, and, beyond ASCII, any Unicode
// alphabetic character or digit, letter-number or other-number code point.
bool is_token_char(char32_t c) {
  if (c == '_' || c == '$') return true;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  int8_t t = u_charType(cp);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace

std::vector<SharedStr> compute_ts_reach_set(const std::vector<quorvel::core::StmtItem>& stream,
                                            const ImportMap& map) {
  std::vector<SharedStr> out;
  // With an empty map no token can match, so the texts are not scanned at all.
  if (map.empty()) return out;
  for (const auto& item : stream) {
    std::string_view t = item.text;
    size_t start = 0;  // of the current token
    auto flush = [&](size_t end) {
      if (end > start) {
        if (auto it = map.find(t.substr(start, end - start)); it != map.end()) {
          out.push_back(it->second);
        }
      }
    };
    for (size_t i = 0; i < t.size();) {
      size_t len = 1;
      bool in_token;
      auto b = static_cast<unsigned char>(t[i]);
      // A byte of 0x80 or more starts a UTF-8 sequence. It is decoded whole and `len` becomes its
      // byte count, so a non-ASCII letter stays inside its token.
      if (b < 0x80) {
        in_token = is_token_char(b);
      } else {
        char32_t c;
        len = quorvel::core::decode_utf8_at(t, i, c);
        in_token = is_token_char(c);
      }
      // A non-token character ends the current token, which is looked up, and the next token
      // starts just after that character.
      if (!in_token) {
        flush(i);
        start = i + len;
      }
      i += len;
    }
    flush(t.size());  // tokens never run across two items
  }
  // Sorting and deduplicating compare string contents, not pointers. A path reached through
  // several names or items appears once.
  std::sort(out.begin(), out.end(), [](const SharedStr& a, const SharedStr& b) { return *a < *b; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const SharedStr& a, const SharedStr& b) { return *a == *b; }),
            out.end());
  return out;
}

}  // namespace ts_canon
