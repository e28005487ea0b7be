#include "glimra/glob.h"

#include <cassert>

#include "glimra/text.h"

namespace glimra {

namespace {

// One brace group of a pattern: the literal text before it and its alternatives.
struct BraceGroup {
  std::string_view prefix;
  std::vector<std::string_view> alternatives;
};

// The pattern cut into brace groups and a brace-free tail. Scanning goes on after
// each group's closing brace; an opening brace without a closing one ends the
// scan and stays in the tail as a literal.
struct BraceSplit {
  std::vector<BraceGroup> groups;
  std::string_view tail;
};

BraceSplit split_braces(std::string_view text) {
  BraceSplit split;
  size_t pos = 0;
  for (;;) {
    const size_t open = find_unescaped(text, '{', pos);
    const size_t close = open == NPOS ? NPOS : find_unescaped(text, '}', open + 1);
    if (close == NPOS) break;
    BraceGroup group;
    group.prefix = text.substr(pos, open - pos);
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    size_t start = 0;
    for (;;) {
      const size_t comma = find_unescaped(inner, ',', start);
      if (comma == NPOS) break;
      group.alternatives.push_back(inner.substr(start, comma - start));
      start = comma + 1;
    }
    group.alternatives.push_back(inner.substr(start));
    split.groups.push_back(std::move(group));
    pos = close + 1;
  }
  split.tail = text.substr(pos);
  return split;
}

bool class_accepts(const GlobToken& token, unsigned char b) {
  bool hit = false;
  for (const ClassItem& item : token.items) {
    if (item.first <= b && b <= item.last) {
      hit = true;
      break;
    }
  }
  return hit != token.negated;
}

bool token_accepts(const GlobToken& token, unsigned char b) {
  switch (token.kind) {
    case GlobToken::Kind::AnyOne:
      return true;
    case GlobToken::Kind::Literal:
      return token.byte == b;
    case GlobToken::Kind::Class:
      return class_accepts(token, b);
    case GlobToken::Kind::Star:
      return false;
  }
  return false;
}

bool only_stars_from(const GlobAlternative& tokens, size_t i) {
  for (; i < tokens.size(); ++i) {
    if (tokens[i].kind != GlobToken::Kind::Star) return false;
  }
  return true;
}

// Anchored match with single-star backtracking: every token but Star consumes
// exactly one byte, so returning to the last star alone finds any match.
bool alternative_matches(const GlobAlternative& t, std::string_view x) {
  const size_t n = t.size();
  const size_t m = x.size();
  if (m == 0) return only_stars_from(t, 0);
  size_t i = 0;
  size_t j = 0;
  size_t star_i = NPOS;
  size_t star_j = 0;
  for (;;) {
    if (i < n && t[i].kind == GlobToken::Kind::Star) {
      star_i = i;
      star_j = j;
      ++i;
    } else if (i < n && token_accepts(t[i], static_cast<unsigned char>(x[j]))) {
      ++i;
      ++j;
    } else {
      if (star_i == NPOS) return false;
      ++star_j;
      j = star_j;
      i = star_i + 1;
    }
    if (j == m) return only_stars_from(t, i);
  }
}

// Reads a class starting after its '['. Returns the position after the closing
// ']' and fills `token`, or NPOS when the alternative ends first.
size_t compile_class(std::string_view s, size_t pos, GlobToken& token) {
  // An item is a literal byte or a dash marker.
  struct Item {
    bool dash;
    unsigned char byte;
  };
  token.kind = GlobToken::Kind::Class;
  token.negated = false;
  if (pos < s.size() && s[pos] == '!') {
    token.negated = true;
    ++pos;
  }
  std::vector<Item> items;
  bool closed = false;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == ']' && !items.empty()) {
      closed = true;
      ++pos;
      break;
    }
    if (c == '\\' && pos + 1 < s.size()) {
      items.push_back({false, static_cast<unsigned char>(s[pos + 1])});
      pos += 2;
    } else if (c == '-') {
      items.push_back({true, '-'});
      ++pos;
    } else {
      items.push_back({false, static_cast<unsigned char>(c)});
      ++pos;
    }
  }
  if (!closed) return NPOS;
  for (size_t k = 0; k < items.size();) {
    if (!items[k].dash && k + 2 < items.size() && items[k + 1].dash && !items[k + 2].dash) {
      token.items.push_back({ClassItem::Kind::Range, items[k].byte, items[k + 2].byte});
      k += 3;
    } else {
      token.items.push_back({ClassItem::Kind::Single, items[k].byte, items[k].byte});
      ++k;
    }
  }
  return pos;
}

GlobToken make_token(GlobToken::Kind kind, unsigned char b = 0) {
  GlobToken t;
  t.kind = kind;
  t.byte = b;
  return t;
}

GlobToken literal(unsigned char b) {
  return make_token(GlobToken::Kind::Literal, b);
}

}  // namespace

uint64_t glob_alternative_count(std::string_view pattern) {
  const uint64_t limit = MAX_GLOB_ALTERNATIVES + 1;
  uint64_t count = 1;
  for (const BraceGroup& g : split_braces(pattern).groups) {
    count *= g.alternatives.size();
    if (count >= limit) return limit;
  }
  return count;
}

bool glob_expansion_fits(std::string_view pattern) {
  const BraceSplit split = split_braces(pattern);
  // Every alternative holds every prefix and the tail once; each group's
  // alternatives each appear in count / (its size) of the expansions.
  uint64_t count = 1;
  for (const BraceGroup& g : split.groups) {
    count *= g.alternatives.size();
    if (count > MAX_GLOB_ALTERNATIVES) return false;
  }
  uint64_t fixed = split.tail.size();
  for (const BraceGroup& g : split.groups) fixed += g.prefix.size();
  uint64_t bytes = count * fixed;  // at most 4096 * pattern size: no overflow
  for (const BraceGroup& g : split.groups) {
    uint64_t alt_bytes = 0;
    for (std::string_view a : g.alternatives) alt_bytes += a.size();
    bytes += alt_bytes * (count / g.alternatives.size());
  }
  return bytes <= MAX_GLOB_EXPANDED_BYTES;
}

std::vector<std::string> glob_expand_braces(std::string_view pattern) {
  const BraceSplit split = split_braces(pattern);
  std::vector<std::string> out{std::string{}};
  // Groups further left vary slowest: the first group's alternatives are the
  // outer loop, as in a recursive expansion of prefix, alternative and suffix.
  for (const BraceGroup& g : split.groups) {
    std::vector<std::string> next;
    next.reserve(out.size() * g.alternatives.size());
    for (const std::string& head : out) {
      for (std::string_view alt : g.alternatives) {
        std::string s = head;
        s.append(g.prefix);
        s.append(alt);
        next.push_back(std::move(s));
      }
    }
    out = std::move(next);
  }
  for (std::string& s : out) s.append(split.tail);
  return out;
}

GlobAlternative glob_compile_alternative(std::string_view s) {
  GlobAlternative tokens;
  // Once a '[' finds no closing ']', no later '[' can: both scans step over
  // the same escape pairs, and any ']' the later one could close at lies past
  // the first one's first item. So later ones are literals without a scan,
  // which keeps a run of unclosed '[' linear.
  bool unclosed_seen = false;
  for (size_t pos = 0; pos < s.size();) {
    const char c = s[pos];
    if (c == '*') {
      tokens.push_back(make_token(GlobToken::Kind::Star));
      ++pos;
    } else if (c == '?') {
      tokens.push_back(make_token(GlobToken::Kind::AnyOne));
      ++pos;
    } else if (c == '\\') {
      if (pos + 1 < s.size()) {
        tokens.push_back(literal(static_cast<unsigned char>(s[pos + 1])));
        pos += 2;
      } else {
        tokens.push_back(literal('\\'));
        ++pos;
      }
    } else if (c == '[') {
      GlobToken token;
      const size_t after = unclosed_seen ? NPOS : compile_class(s, pos + 1, token);
      if (after == NPOS) {
        unclosed_seen = true;
        tokens.push_back(literal('['));
        ++pos;
      } else {
        tokens.push_back(std::move(token));
        pos = after;
      }
    } else {
      tokens.push_back(literal(static_cast<unsigned char>(c)));
      ++pos;
    }
  }
  return tokens;
}

std::vector<GlobAlternative> glob_compile_alternatives(const std::vector<std::string>& alts) {
  std::vector<GlobAlternative> out;
  out.reserve(alts.size());
  for (const std::string& a : alts) out.push_back(glob_compile_alternative(a));
  return out;
}

std::optional<Glob> glob_new(std::string_view pattern) {
  if (!glob_expansion_fits(pattern)) return std::nullopt;
  Glob g;
  g.source = std::string(pattern);
  g.alternatives = glob_compile_alternatives(glob_expand_braces(pattern));
  assert(!g.alternatives.empty());
  return g;
}

bool glob_is_match(const Glob& glob, std::string_view text) {
  for (const GlobAlternative& alt : glob.alternatives) {
    if (alternative_matches(alt, text)) return true;
  }
  return false;
}

std::string glob_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '*':
      case '?':
      case '[':
      case ']':
      case '{':
      case '}':
      case ',':
      case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace glimra
