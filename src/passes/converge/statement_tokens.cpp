#include "passes/converge/statement_tokens.h"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_word_start(unsigned char c) {
  return is_alpha(c) || c == '_';
}
bool is_word_byte(unsigned char c) {
  return is_alpha(c) || is_digit(c) || c == '_';
}

size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool quoted_name(std::string_view content) {
  if (content.empty() || !is_word_start(content[0])) return false;
  for (unsigned char c : content) {
    if (!is_word_byte(c) && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

bool is_placeholder(std::string_view t) {
  if (t == "_" || t == "_fn") return true;
  if (t.size() < 3 || t[0] != '_' || (t[1] != 'v' && t[1] != 's')) return false;
  for (size_t i = 2; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
  }
  return true;
}

bool is_python_keyword(std::string_view w) {
  static constexpr std::array<std::string_view, 38> kKeywords = {
      "False",  "None",    "True",  "and",      "as",     "assert", "async",  "await",
      "break",  "case",    "class", "continue", "def",    "del",    "elif",   "else",
      "except", "finally", "for",   "from",     "global", "if",     "import", "in",
      "is",     "lambda",  "match", "nonlocal", "not",    "or",     "pass",   "raise",
      "return", "try",     "type",  "while",    "with",   "yield"};
  static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));
  return std::binary_search(kKeywords.begin(), kKeywords.end(), w);
}

bool tokenize_statement(std::string_view text, bool dialect, std::vector<StmtToken>& out) {
  bool clean = true;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n) {
    const unsigned char c = text[p];
    if (c == '"' || c == '\'') {
      size_t q = p + 1;
      bool closed_by_quote = false;
      while (q < n) {
        if (text[q] == '\\') {
          q += 2;
          continue;
        }
        if (text[q] == char(c)) {
          closed_by_quote = true;
          ++q;
          break;
        }
        ++q;
      }
      q = std::min(q, n);  // an escape at the very end may step past it
      const std::string_view lit = text.substr(p, q - p);
      std::string_view content;
      if (closed_by_quote) {
        content = lit.substr(1, lit.size() - 2);
      } else {
        content = lit.substr(1);
        if (!content.empty() && content.back() == char(c)) content.remove_suffix(1);
      }
      if (!dialect) {
        out.push_back({StmtTokenKind::Literal, lit});
      } else if (is_placeholder(content)) {
        out.push_back({StmtTokenKind::Keyword, content});
      } else if (quoted_name(content)) {
        out.push_back({StmtTokenKind::Name, content});
      } else {
        out.push_back({StmtTokenKind::Literal, lit});
      }
      if (!(lit.size() >= 2 && lit.back() == char(c))) clean = false;
      p = q;
    } else if (is_digit(c)) {
      size_t q = p + 1;
      while (q < n && (is_alpha(text[q]) || is_digit(text[q]) || text[q] == '.')) ++q;
      out.push_back({StmtTokenKind::Literal, text.substr(p, q - p)});
      p = q;
    } else if (is_word_start(c)) {
      size_t q = p + 1;
      while (q < n && is_word_byte(text[q])) ++q;
      const std::string_view w = text.substr(p, q - p);
      const bool keyword = dialect || is_placeholder(w) || is_python_keyword(w);
      out.push_back({keyword ? StmtTokenKind::Keyword : StmtTokenKind::Name, w});
      p = q;
    } else {
      const size_t len = std::min(utf8_length(c), n - p);
      out.push_back({StmtTokenKind::Other, text.substr(p, len)});
      p += len;
    }
  }
  return clean;
}

namespace {

// The first eight bytes, big-endian and zero-padded: ordered as the strings' heads are.
uint64_t byte_head(std::string_view s) {
  uint64_t h = 0;
  for (size_t i = 0; i < 8; ++i) {
    h = h << 8 | (i < s.size() ? uint64_t(static_cast<unsigned char>(s[i])) : 0);
  }
  return h;
}

uint64_t fnv_of(std::string_view s) {
  Fnv64 h;
  h.bytes(s.data(), s.size());
  return h.h;
}

}  // namespace

StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber) {
  return intern_strings(input, renumber, fnv_of);
}

StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber,
                                StringHash hash) {
  const size_t n = input.size();
  struct HashPos {
    uint64_t h;
    uint32_t i;
  };
  std::vector<HashPos> pairs = parallel_map<HashPos>(
      n,
      [&](size_t i) {
        return HashPos{hash(input[i]), saturate_u32(i)};
      },
      1024);
  // Ordered by hash alone, the sort compares no bytes; the ids still follow (hash, bytes), as
  // each run of one hash is split into its distinct strings in byte order below.
  tbb::parallel_sort(pairs.begin(), pairs.end(), [](const HashPos& a, const HashPos& b) {
    return a.h != b.h ? a.h < b.h : a.i < b.i;
  });
  std::vector<uint64_t> bounds =
      key_run_starts(n, [&](size_t k) { return pairs[k].h != pairs[k - 1].h; });
  bounds.push_back(n);
  const size_t runs = bounds.size() - 1;
  // Per position, the rank of its string among the distinct strings of its run.
  std::vector<uint32_t> local(n, 0);
  std::vector<uint32_t> distinct = parallel_map<uint32_t>(
      runs,
      [&](size_t r) -> uint32_t {
        const uint64_t begin = bounds[r], end = bounds[r + 1];
        const std::string_view first = input[pairs[begin].i];
        bool one = true;
        for (uint64_t k = begin + 1; k < end && one; ++k) one = input[pairs[k].i] == first;
        if (one) return 1;
        std::vector<std::string_view> seen;
        for (uint64_t k = begin; k < end; ++k) seen.push_back(input[pairs[k].i]);
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (uint64_t k = begin; k < end; ++k) {
          local[k] = saturate_u32(std::lower_bound(seen.begin(), seen.end(), input[pairs[k].i]) -
                                  seen.begin());
        }
        return saturate_u32(seen.size());
      },
      256);
  std::vector<uint32_t> base(runs + 1, 0);
  for (size_t r = 0; r < runs; ++r) base[r + 1] = base[r] + distinct[r];
  StringVocabulary v;
  v.ids.assign(n, 0);
  v.strings.resize(runs == 0 ? 0 : base[runs]);
  parallel_each(
      runs,
      [&](size_t r) {
        for (uint64_t k = bounds[r]; k < bounds[r + 1]; ++k) {
          const uint32_t id = base[r] + local[k];
          v.ids[pairs[k].i] = id;
          v.strings[id] = input[pairs[k].i];  // equal strings write equal bytes' views
        }
      },
      256);
  if (renumber) {
    // Byte order, the first eight bytes compared as one number before the rest.
    struct Headed {
      uint64_t head;
      uint32_t id;
    };
    std::vector<Headed> order = parallel_map<Headed>(
        v.strings.size(),
        [&](size_t k) {
          return Headed{byte_head(v.strings[k]), uint32_t(k)};
        },
        1024);
    tbb::parallel_sort(order.begin(), order.end(), [&](const Headed& a, const Headed& b) {
      if (a.head != b.head) return a.head < b.head;
      return v.strings[a.id] < v.strings[b.id];
    });
    std::vector<uint32_t> new_id(order.size());
    std::vector<std::string_view> sorted(order.size());
    parallel_each(
        order.size(),
        [&](size_t j) {
          new_id[order[j].id] = uint32_t(j);
          sorted[j] = v.strings[order[j].id];
        },
        1024);
    v.strings = std::move(sorted);
    parallel_each(
        n, [&](size_t i) { v.ids[i] = new_id[v.ids[i]]; }, 1024);
  }
  return v;
}

uint64_t skeleton_hash(std::span<const StmtToken> tokens) {
  if (tokens.empty()) return 0;
  Fnv64 h;
  for (const StmtToken& t : tokens) {
    if (t.placeholder) {
      h.value<uint8_t>(0xFF);
      continue;
    }
    h.value<uint8_t>(uint8_t(t.kind));
    h.value<uint64_t>(t.text.size());
    h.bytes(t.text.data(), t.text.size());
  }
  return h.h;
}

TermForms term_forms(std::string_view text, bool dialect) {
  std::vector<StmtToken> tokens;
  tokenize_statement(text, dialect, tokens);
  return term_forms_of_tokens(tokens, dialect);
}

TermForms term_forms_of_tokens(std::span<const StmtToken> tokens, bool dialect) {
  TermForms f;
  std::vector<std::string_view> seen;
  for (const StmtToken& t : tokens) {
    if (!dialect && t.kind == StmtTokenKind::Name) f.names.push_back(t.text);
    if (t.placeholder) {
      auto it = std::find(seen.begin(), seen.end(), t.text);
      const size_t k = it - seen.begin();
      if (it == seen.end()) seen.push_back(t.text);
      f.normalized += "_s";
      f.normalized += std::to_string(k);
    } else {
      f.normalized += t.text;
    }
  }
  bool word = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const StmtToken& t = tokens[i];
    if (t.kind != StmtTokenKind::Other) {
      f.shape += '_';
      word = true;
    } else if (t.text == "." && word && i + 1 < tokens.size() &&
               tokens[i + 1].kind != StmtTokenKind::Other) {
      ++i;  // `a.b` is one word of the shape
    } else {
      f.shape += t.text;
      word = false;
    }
  }
  return f;
}

uint32_t lookup_term_id(std::span<const Term> table, Term term) {
  auto it = std::lower_bound(table.begin(), table.end(), term);
  if (it == table.end() || *it != term) return 0;
  return saturate_u32(it - table.begin());
}

Vocabularies build_vocabularies(const StreamClasses& sc) {
  Vocabularies v;
  const size_t classes = sc.classes.size();
  const size_t total = sc.stmt_offsets.empty() ? 0 : sc.stmt_offsets.back();
  std::vector<std::string_view> texts;
  std::vector<uint8_t> flags;
  texts.reserve(total);
  flags.reserve(total);
  for (const ClassStreamView& view : sc.views) {
    for (std::string_view t : view.texts) {
      texts.push_back(t);
      flags.push_back(view.dialect);
    }
  }
  v.stmt_texts = intern_strings(texts, false);

  // Terms in (text id, dialect) order without a sort: a text stands in at most two terms, so a
  // statement's term id is the number of terms of smaller texts, plus one for the dialect term
  // of a text that also has the other.
  const size_t text_count = v.stmt_texts.strings.size();
  std::vector<uint8_t> dialects_of_text(text_count, 0);
  for (size_t s = 0; s < total; ++s) {
    dialects_of_text[v.stmt_texts.ids[s]] |= uint8_t(flags[s] != 0 ? 2 : 1);
  }
  std::vector<uint32_t> first_term(text_count, 0);
  for (size_t t = 0; t < text_count; ++t) {
    first_term[t] = saturate_u32(v.terms.size());
    if (dialects_of_text[t] & 1) v.terms.push_back(Term{uint32_t(t), false});
    if (dialects_of_text[t] & 2) v.terms.push_back(Term{uint32_t(t), true});
  }
  v.term_of_stmt = parallel_map<uint32_t>(
      total,
      [&](size_t s) {
        const uint32_t t = v.stmt_texts.ids[s];
        return first_term[t] + uint32_t(flags[s] != 0 && (dialects_of_text[t] & 1) != 0);
      },
      1024);

  // Each term is tokenized once here; classes borrow its tokens for every statement of it.
  v.term_clean.assign(v.terms.size(), 0);
  std::vector<std::vector<StmtToken>> per_term = parallel_map<std::vector<StmtToken>>(
      v.terms.size(),
      [&](size_t t) {
        std::vector<StmtToken> tokens;
        v.term_clean[t] = tokenize_statement(v.stmt_texts.strings[v.terms[t].text_id],
                                             v.terms[t].dialect, tokens);
        return tokens;
      },
      64);
  v.term_token_offsets.assign(v.terms.size() + 1, 0);
  for (size_t t = 0; t < v.terms.size(); ++t) {
    v.term_token_offsets[t + 1] = v.term_token_offsets[t] + per_term[t].size();
  }
  v.term_tokens.resize(v.term_token_offsets.back());
  v.term_skeletons.assign(v.terms.size(), 0);
  const std::vector<TermForms> forms = parallel_map<TermForms>(
      v.terms.size(),
      [&](size_t t) {
        const std::vector<StmtToken>& tokens = per_term[t];
        std::copy(tokens.begin(), tokens.end(), v.term_tokens.begin() + v.term_token_offsets[t]);
        v.term_skeletons[t] = skeleton_hash(tokens);
        return term_forms_of_tokens(tokens, v.terms[t].dialect);
      },
      64);
  parallel_each(
      per_term.size(), [&](size_t t) { std::vector<StmtToken>().swap(per_term[t]); }, 1024);
  std::vector<std::string_view> normalized(forms.size()), shapes(forms.size());
  for (size_t t = 0; t < forms.size(); ++t) {
    normalized[t] = forms[t].normalized;
    shapes[t] = forms[t].shape;
  }
  std::vector<std::string_view> names;
  std::vector<uint64_t> name_offsets(forms.size() + 1, 0);
  for (size_t t = 0; t < forms.size(); ++t)
    name_offsets[t + 1] = name_offsets[t] + forms[t].names.size();
  names.resize(name_offsets.back());
  parallel_each(
      forms.size(),
      [&](size_t t) {
        std::copy(forms[t].names.begin(), forms[t].names.end(), names.begin() + name_offsets[t]);
      },
      1024);
  // The three vocabularies are independent: interned side by side.
  StringVocabulary norm_vocab, shape_vocab, name_vocab;
  tbb::parallel_invoke([&] { norm_vocab = intern_strings(normalized, true); },
                       [&] { shape_vocab = intern_strings(shapes, true); },
                       [&] { name_vocab = intern_strings(names, false); });
  v.normalized_texts.resize(norm_vocab.strings.size());
  parallel_each(
      norm_vocab.strings.size(),
      [&](size_t k) { v.normalized_texts[k] = std::string(norm_vocab.strings[k]); }, 1024);
  v.shape_texts.assign(shape_vocab.strings.begin(), shape_vocab.strings.end());
  v.normalized_of_stmt.resize(total);
  v.shape_of_stmt.resize(total);
  parallel_each(
      total,
      [&](size_t s) {
        v.normalized_of_stmt[s] = norm_vocab.ids[v.term_of_stmt[s]];
        v.shape_of_stmt[s] = shape_vocab.ids[v.term_of_stmt[s]];
      },
      1024);

  v.name_texts = name_vocab.strings;
  // Name tokens carry their name id: a Python term's names are its name tokens in order; other
  // terms' quoted names are looked up by text.
  std::unordered_map<std::string_view, uint32_t> name_of_text;
  name_of_text.reserve(v.name_texts.size());
  for (size_t k = 0; k < v.name_texts.size(); ++k) name_of_text.emplace(v.name_texts[k], k);
  parallel_each(
      v.terms.size(),
      [&](size_t t) {
        uint64_t next = name_offsets[t];
        for (uint64_t i = v.term_token_offsets[t]; i < v.term_token_offsets[t + 1]; ++i) {
          StmtToken& token = v.term_tokens[i];
          if (token.kind != StmtTokenKind::Name) continue;
          if (!v.terms[t].dialect) {
            token.name_id = name_vocab.ids[next++];
          } else {
            auto it = name_of_text.find(token.text);
            token.name_id = it == name_of_text.end() ? kNameUnseen : it->second;
          }
        }
      },
      256);

  v.class_token_ids = parallel_map<ClassTokenIds>(classes, [&](size_t c) {
    ClassTokenIds ids;
    for (uint64_t s = sc.stmt_offsets[c]; s < sc.stmt_offsets[c + 1]; ++s) {
      ids.name_offsets.push_back(saturate_u32(ids.name_ids.size()));
      const uint32_t t = v.term_of_stmt[s];
      for (uint64_t k = name_offsets[t]; k < name_offsets[t + 1]; ++k) {
        ids.name_ids.push_back(name_vocab.ids[k]);
      }
    }
    ids.name_offsets.push_back(saturate_u32(ids.name_ids.size()));
    return ids;
  });
  return v;
}

}  // namespace quorvel::passes::converge
