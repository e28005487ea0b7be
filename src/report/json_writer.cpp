/*
 * Implements the streaming JSON writer. A stack of levels records, for each open container,
 * whether it is an object and whether it has entries. before_value and key use that stack to write
 * the comma and, in pretty style, the newline and indent. key sets after_key_ so the next value
 * follows the colon directly. take_value_texts splices texts made by depth-offset writers, copying
 * them in parallel.
 */
#include "report/json_writer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <vector>

#include "core/text.h"
#include "report/float_text.h"

namespace quorvel::report {

namespace {

// Bytes that a JSON string holds as they are: printable ASCII but the quote and the backslash.
struct PlainBytes {
  // The table is indexed by byte value. 0x7F counts as plain, and every byte from 0x80 up stays
  // false so that it goes through the UTF-8 check.
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Reports are mostly code and paths: runs of plain bytes are copied whole.
    size_t end = i;
    while (end < s.size() && kPlain.plain[static_cast<unsigned char>(s[end])]) ++end;
    if (end != i) {
      out.append(s.data() + i, end - i);
      i = end;
      if (i == s.size()) break;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t bad = 0;
      const size_t len = core::utf8_sequence_length(s, i, bad);
      // A zero length is taken as an ill-formed sequence: one U+FFFD replaces the `bad` bytes it
      // covers, and the scan goes on after them.
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        i += bad;
      } else {
        out.append(s, i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void JsonWriter::newline_indent(size_t depth) {
  out_.push_back('\n');
  // base_depth_ shifts every line: a writer made for depth 2 indents its first level by 6 blanks.
  out_.append((base_depth_ + depth) * 2, ' ');
}

void JsonWriter::before_value() {
  // Right after a key, the key has already written the separator. With no open container this is
  // the single root value. In an array, every entry but the first gets a comma, and pretty style
  // puts each entry on its own line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) {
    assert(!wrote_root_ && "a JSON document has one root value");
    wrote_root_ = true;
    return;
  }
  Level& top = stack_.back();
  assert(!top.object && "a value inside an object needs a key");
  if (top.has_entries) out_.push_back(',');
  top.has_entries = true;
  if (style_ == JsonStyle::pretty) newline_indent(stack_.size());
}

void JsonWriter::key(std::string_view name) {
  assert(!stack_.empty() && stack_.back().object && !after_key_);
  Level& top = stack_.back();
  if (top.has_entries) out_.push_back(',');
  top.has_entries = true;
  if (style_ == JsonStyle::pretty) newline_indent(stack_.size());
  append_json_string(out_, name);
  out_ += style_ == JsonStyle::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::open(char bracket, bool object) {
  before_value();
  out_.push_back(bracket);
  stack_.push_back({object, false});
}

void JsonWriter::close(char bracket, [[maybe_unused]] bool object) {
  assert(!stack_.empty() && stack_.back().object == object && !after_key_);
  const bool had_entries = stack_.back().has_entries;
  stack_.pop_back();
  // An empty container closes on the same line as "[]" or "{}"; otherwise the bracket goes on a
  // new line at the parent's depth.
  if (had_entries && style_ == JsonStyle::pretty) newline_indent(stack_.size());
  out_.push_back(bracket);
}

void JsonWriter::begin_object() {
  open('{', true);
}
void JsonWriter::end_object() {
  close('}', true);
}
void JsonWriter::begin_array() {
  open('[', false);
}
void JsonWriter::end_array() {
  close(']', false);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::number(double value) {
  before_value();
  out_ += format_json_float(value);
}

void JsonWriter::number(std::optional<double> value) {
  if (value) {
    number(*value);
  } else {
    null();
  }
}

void JsonWriter::integer(uint64_t value) {
  before_value();
  // 24 bytes hold any result: at most 20 characters for either integer type.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::integer(int64_t value) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::value_text(std::string_view text) {
  before_value();
  out_ += text;
}

void JsonWriter::take_value_texts(std::span<std::string> texts) {
  if (texts.empty()) return;
  // What goes before the first value and before each later one: written once, then measured.
  before_value();
  std::string separator;
  if (texts.size() > 1) {
    const size_t at = out_.size();
    before_value();
    separator = out_.substr(at);
    out_.resize(at);
  }
  // place[i] is where text i starts; every text but the last is followed by the separator.
  std::vector<size_t> place(texts.size() + 1);
  place[0] = out_.size();
  for (size_t i = 0; i < texts.size(); ++i) {
    place[i + 1] = place[i] + texts[i].size() + (i + 1 < texts.size() ? separator.size() : 0);
  }
  // The report is tens of megabytes: its fresh pages are faulted in on the pool, so that the
  // one thread that sizes the string only clears memory already mapped.
  out_.reserve(place.back());
  {
    constexpr size_t kChunk = size_t{1} << 20;
    char* const base = out_.data();
    const size_t from = out_.size(), to = out_.capacity();
    // The spare capacity beyond the current size is zero-filled in parallel, in 1 MiB chunks.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (to - from + kChunk - 1) / kChunk, 1),
                      [&](const auto& r) {
                        for (size_t c = r.begin(); c != r.end(); ++c) {
                          const size_t at = from + c * kChunk;
                          std::fill(base + at, base + std::min(to, at + kChunk), '\0');
                        }
                      });
  }
  out_.resize(place.back());
  // Each text and its separator go to their precomputed, disjoint ranges, 64 texts per task.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, texts.size(), 64), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      char* at = out_.data() + place[i];
      at = std::copy(texts[i].begin(), texts[i].end(), at);
      if (i + 1 < texts.size()) std::copy(separator.begin(), separator.end(), at);
      // Swapping with an empty string frees each text right after it is copied, leaving the
      // caller's string empty.
      std::string().swap(texts[i]);
    }
  });
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

}  // namespace quorvel::report
