/*
 * Parses one definition's text alone in a fresh arena and prints its first non-directive statement
 * as canonical text. When the parser gives up or finds no such statement, the text itself is
 * returned unchanged. A method's text is first wrapped in a one-element class so it parses as a
 * class element. Only when that wrapped parse does not yield a class with exactly one element does
 * it go the plain statement route.
 */
#include "ts_canon/reparse.h"

#include "ts_canon/printer.h"

namespace ts_canon {

using namespace ast;

// A path whose source type cannot be told from it gets the default: TypeScript, unambiguous module
// kind, no JSX.
SourceType definition_source_type(std::string_view path) {
  return source_type_from_path(path).value_or(DEFAULT_SOURCE_TYPE);
}

const Program* reparse_ts_text(std::string_view text, Arena& arena, const SourceType& source) {
  ParseResult r = parse_typescript(text, source, arena);
  // A parse that gave up yields null rather than a partial program, so callers fall back to the
  // raw text.
  if (r.gave_up) return nullptr;
  return r.program;
}

const Node* first_ts_statement(const Program& program) {
  for (const Node* s : program.body) {
    // Directive statements are skipped wherever they sit; a program holding only directives gives
    // null.
    if (s->is<ExpressionStatement>() && !s->as<ExpressionStatement>().directive.empty()) continue;
    return s;
  }
  return nullptr;
}

std::string canonicalize_ts_text(std::string_view text, const SourceType& source) {
  Arena arena;
  const Program* program = reparse_ts_text(text, arena, source);
  if (program == nullptr) return std::string(text);
  const Node* first = first_ts_statement(*program);
  if (first == nullptr) return std::string(text);
  // A fresh context for each text, so placeholder numbers and the node count start from zero for
  // every definition.
  CanonContext cx;
  return print_ts_top_statement(cx, first, text);
}

std::string canonicalize_ts_method_text(std::string_view text, const SourceType& source) {
  // A bare method does not parse as a statement; inside this class header and a closing brace it
  // parses as the class's single element.
  static constexpr std::string_view OPEN = "class _ {\n";
  std::string wrapped;
  wrapped.reserve(text.size() + OPEN.size() + 2);
  wrapped.append(OPEN);
  wrapped.append(text);
  wrapped.append("\n}");
  Arena arena;
  const Program* program = reparse_ts_text(wrapped, arena, source);
  const Node* first = program ? first_ts_statement(*program) : nullptr;
  if (first != nullptr && first->is<ClassDeclaration>()) {
    const NodeList& elements = first->as<ClassDeclaration>().body->as<ClassBody>().body;
    if (elements.size() == 1) {
      CanonContext cx;
      // The wrapped text is the source here, since the element's offsets point into it, not into
      // `text`.
      return print_ts_class_body(cx, elements[0], wrapped);
    }
  }
  return canonicalize_ts_text(text, source);
}

}  // namespace ts_canon
