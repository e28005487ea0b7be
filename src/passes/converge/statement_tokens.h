// Statement tokens, string interning and the statement terms of the converge pass: every
// distinct statement gets a normalized text (placeholders renumbered), a shape and its names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passes/converge/parallel.h"
#include "passes/converge/stream_classes.h"

namespace quorvel::passes::converge {

enum class StmtTokenKind : uint8_t { Name = 0, Keyword = 1, Literal = 2, Other = 3 };

// `_`, `_fn`, or `_v`/`_s` followed by one or more ASCII digits.
bool is_placeholder(std::string_view text);

// Name ids a token may carry: not looked up yet, or looked up and absent from the names.
inline constexpr uint32_t kNameNotLooked = 0xFFFFFFFFu;
inline constexpr uint32_t kNameUnseen = 0xFFFFFFFEu;

// A token is its kind and text; the rest is worked out once from them and the vocabularies.
struct StmtToken {
  StmtTokenKind kind = StmtTokenKind::Other;
  uint8_t placeholder = 0;  // a keyword that is a placeholder
  uint32_t name_id = kNameNotLooked;
  std::string_view text;

  StmtToken() = default;
  StmtToken(StmtTokenKind k, std::string_view t)
      : kind(k), placeholder(k == StmtTokenKind::Keyword && is_placeholder(t)), text(t) {}
  // For a caller that has already asked is_placeholder of a keyword's text.
  StmtToken(StmtTokenKind k, std::string_view t, bool is_placeholder_keyword)
      : kind(k), placeholder(is_placeholder_keyword), text(t) {}
  friend bool operator==(const StmtToken& a, const StmtToken& b) {
    return a.kind == b.kind && a.text == b.text;
  }
};

bool is_python_keyword(std::string_view word);

// Appends the tokens of `text`; false when a quoted literal is left open.
bool tokenize_statement(std::string_view text, bool dialect, std::vector<StmtToken>& out);

struct StringVocabulary {
  std::vector<std::string_view> strings;
  std::vector<uint32_t> ids;  // per input string
};

// With `renumber`, ids follow the byte order of the strings; without, they are identities only.
StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber);

// The ids of intern_strings with `renumber`, found by sorting the inputs themselves: faster
// where most strings are distinct, as no hashing and no table are needed first.
StringVocabulary intern_in_byte_order(std::span<const std::string_view> input);

// Ids in the order the strings first appear in the input, each string viewed at its first
// appearance.
StringVocabulary intern_in_first_order(std::span<const std::string_view> input);

// The same with another string hash (the plain ids follow it, then the bytes); tests use one
// that collides to reach the splitting of equal hashes.
using StringHash = uint64_t (*)(std::string_view);
StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber,
                                StringHash hash);

struct Term {
  uint32_t text_id = 0;
  bool dialect = false;
  friend auto operator<=>(const Term&, const Term&) = default;
};

struct TermForms {
  std::string normalized;
  std::string shape;
  std::vector<std::string_view> names;  // borrowed from the statement text
};

TermForms term_forms(std::string_view text, bool dialect);

// The forms of a statement from its tokens, as tokenize_statement gives them.
TermForms term_forms_of_tokens(std::span<const StmtToken> tokens, bool dialect);

// A hash over the tokens where a placeholder counts only as a token standing there.
uint64_t skeleton_hash(std::span<const StmtToken> tokens);

uint32_t lookup_term_id(std::span<const Term> table, Term term);

struct ClassTokenIds {
  std::vector<uint32_t> name_offsets;  // statements + 1
  std::vector<uint32_t> name_ids;
};

// The tokens, normalized texts and shapes of one run of terms, written side by side; the
// vocabularies hold views into them.
struct TermChunk {
  std::vector<StmtToken> tokens;
  std::string chars;
};

struct Vocabularies {
  std::vector<std::string> stmt_chars;  // the statement texts, in blocks of classes
  StringVocabulary stmt_texts;          // per global statement
  std::vector<Term> terms;
  std::vector<uint32_t> term_of_stmt;
  // These lists are sized unwritten and filled in full on the pool.
  FilledVector<uint32_t> normalized_of_stmt;
  FilledVector<uint32_t> shape_of_stmt;
  std::vector<std::string_view> normalized_texts;  // by normalized-text id
  std::vector<std::string> shape_texts;            // by shape id
  std::vector<std::string_view> name_texts;        // by name id
  std::vector<ClassTokenIds> class_token_ids;
  // Each term tokenized once, its tokens borrowed from the statement text.
  std::vector<TermChunk> term_chunks;
  FilledVector<std::span<const StmtToken>> term_tokens;  // per term, into the chunks
  FilledVector<uint64_t> term_skeletons;
  FilledVector<uint8_t> term_clean;  // no quoted literal left open

  // Per text, its first term and which dialects it stands in (1: plain, 2: dialect); both
  // empty when no statement is of the dialect, and then a text's one term has its number.
  std::vector<uint32_t> first_term_of_text;
  std::vector<uint8_t> dialects_of_text;

  std::span<const StmtToken> tokens_of_term(uint32_t t) const { return term_tokens[t]; }
  // The term of a text under a dialect, when some statement of that text has that dialect.
  std::optional<uint32_t> term_of(uint32_t text, bool dialect) const {
    if (first_term_of_text.empty()) {
      if (dialect || text >= terms.size()) return std::nullopt;
      return text;
    }
    const uint8_t has = dialects_of_text[text];
    if ((has & (dialect ? 2 : 1)) == 0) return std::nullopt;
    return first_term_of_text[text] + uint32_t(dialect && (has & 1) != 0);
  }
};

Vocabularies build_vocabularies(const StreamClasses& sc);

}  // namespace quorvel::passes::converge
