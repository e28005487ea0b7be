// Re-parsing one definition's text alone, and the canonical text of a definition that gets no
// analysis.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ts_canon/parse/arena.h"
#include "ts_canon/parse/ast.h"
#include "ts_canon/parse/parser.h"

namespace ts_canon {

// TypeScript, module kind unambiguous, no JSX: the source type of a text that has no file.
inline constexpr SourceType DEFAULT_SOURCE_TYPE{Language::TypeScript, ModuleKind::Unambiguous,
                                                false};

// The source type of a definition text: its file's, so that a .tsx definition is read with JSX
// on, as the file itself was.
SourceType definition_source_type(std::string_view path);

// The program of `text`, parsed alone; none when the parser gave up.
const ast::Program* reparse_ts_text(std::string_view text, Arena& arena,
                                    const SourceType& source = DEFAULT_SOURCE_TYPE);

// The first statement of a program that is not a directive, or null.
const ast::Node* first_ts_statement(const ast::Program& program);

// The plain canonical text of the text's first statement; the text itself when it does not
// parse or holds no statement.
std::string canonicalize_ts_text(std::string_view text,
                                 const SourceType& source = DEFAULT_SOURCE_TYPE);

// A method's text (from its modifiers or key to its closing brace) as the canonical text of
// its own class element, read inside a class body; canonicalize_ts_text of the text when it
// does not parse there.
std::string canonicalize_ts_method_text(std::string_view text,
                                        const SourceType& source = DEFAULT_SOURCE_TYPE);

}  // namespace ts_canon
