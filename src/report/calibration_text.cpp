/*
 * Renders the calibration report as terminal text. For the ERROR and then the WARNING list it
 * draws a bar chart of finding thicknesses from thickness_histogram. It then prints each row from
 * suggest_thickness_thresholds with an example finding, up to three member locations and a boxed,
 * dedented snippet. render_calibration_text_report drives the whole: it splits the findings by
 * severity and returns a one-line message when both lists are empty. Otherwise it renders both
 * blocks, calls `infer` once for the directives section and ends with workflow hints.
 */
#include "report/calibration_text.h"

#include <algorithm>

#include "report/calibration.h"
#include "report/finding_lists.h"
#include "report/float_text.h"

namespace quorvel::report {
namespace {

constexpr std::string_view kBarGlyph = "▇";
constexpr uint64_t kFullBar = 30;
constexpr size_t kMaxLocations = 3;
constexpr size_t kMaxSnippetLines = 15;
constexpr size_t kDedentFloor = 5;  // indents of 5 or more are cut down to 4

// Lines split at "\n", a "\r" before the "\n" dropped, no empty line after a
// final line break.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Length of the Unicode White_Space character at `i`, or 0.
size_t whitespace_length(std::string_view s, size_t i) {
  // The first branch covers an ASCII space and the control bytes tab through carriage return. The
  // second covers two two-byte sequences, checking that the second byte exists. For three-byte
  // sequences, the bytes are packed into one 24-bit value so that each accepted sequence is a
  // single comparison.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && i + 1 < s.size() && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  // Three-byte forms need two bytes after `i`. This guard keeps b(1) and b(2) from reading past
  // the end of the view.
  if (i + 2 >= s.size()) return 0;
  const uint32_t cp3 = (c << 16) | (b(1) << 8) | b(2);
  if (cp3 == 0xE19A80 || cp3 == 0xE280AF || cp3 == 0xE2819F || cp3 == 0xE38080) return 3;
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9))
    return 3;
  return 0;
}

// An empty line counts as blank. The first byte that starts no whitespace character makes the line
// non-blank.
bool is_blank_line(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    const size_t n = whitespace_length(line, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Counts ASCII spaces only, so a tab or a multibyte whitespace character ends the indent.
size_t leading_blanks(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::string dedent_snippet(std::string_view snippet) {
  const std::vector<std::string_view> lines = split_lines(snippet);
  // The first line is never changed and never counted toward the common indent. A one-line snippet
  // is returned as is.
  if (lines.size() < 2) return std::string(snippet);
  size_t m = SIZE_MAX;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!is_blank_line(lines[i])) m = std::min(m, leading_blanks(lines[i]));
  }
  // m stays SIZE_MAX when every later line is blank. An indent under 5 is left alone, and both
  // cases return the original bytes.
  if (m == SIZE_MAX || m < kDedentFloor) return std::string(snippet);
  // Cuts just enough that the least-indented line keeps 4 spaces. For example, m = 12 gives d = 8:
  // a 12-space line keeps 4 and a 16-space line keeps 8.
  const size_t d = m - (kDedentFloor - 1);
  std::string out(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    out.push_back('\n');
    std::string_view line = lines[i];
    // Only blank lines can be shorter than d here. They are kept whole rather than partly trimmed.
    if (leading_blanks(line) >= d) line.remove_prefix(d);
    // The rebuilt text comes from split_lines, so a dedented snippet loses any "\r" before a line
    // break and any final line break.
    out.append(line);
  }
  return out;
}

void append_snippet(std::string& out, std::string_view snippet) {
  const std::string dedented = dedent_snippet(snippet);
  const std::vector<std::string_view> lines = split_lines(dedented);
  out += "    ┌──\n";
  // At most 15 lines are shown inside the box. A 20-line snippet shows 15, followed by "… (+5 more
  // lines)". An empty snippet yields an empty box.
  for (size_t i = 0; i < std::min(lines.size(), kMaxSnippetLines); ++i) {
    out += "    │ ";
    out += lines[i];
    out += "\n";
  }
  if (lines.size() > kMaxSnippetLines) {
    out += "    │ … (+" + std::to_string(lines.size() - kMaxSnippetLines) + " more lines)\n";
  }
  out += "    └──\n";
}

// Locations after the first that repeat the last whole path show only ":line".
std::string location_list(std::span<const std::string> locations) {
  std::string out;
  std::string_view reference;
  // At most three locations are printed. The rest are only counted in the "(+N more)" suffix.
  const size_t shown = std::min(locations.size(), kMaxLocations);
  for (size_t i = 0; i < shown; ++i) {
    const std::string_view loc = locations[i];
    // The split is at the last colon, so a path that itself contains colons still separates from
    // its line number. Without a colon, the whole text is the path and the line part is empty.
    const size_t colon = loc.rfind(':');
    const std::string_view path = colon == std::string_view::npos ? loc : loc.substr(0, colon);
    const std::string_view line =
        colon == std::string_view::npos ? std::string_view() : loc.substr(colon + 1);
    if (i > 0) out += ", ";
    // The reference path changes only when a whole location is printed. For example, "a.cc:10",
    // "a.cc:20", "b.cc:5" render as "a.cc:10, :20, b.cc:5".
    if (i > 0 && path == reference) {
      out += ":";
      out += line;
    } else {
      out += loc;
      reference = path;
    }
  }
  if (locations.size() > kMaxLocations) {
    out += " (+" + std::to_string(locations.size() - kMaxLocations) + " more)";
  }
  return out;
}

// Longer text is returned unshortened, so a wide label pushes later columns right.
std::string pad_right(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string glyph_bar(std::string_view glyph, size_t count) {
  std::string out;
  // Reserves bytes, not glyphs, because the glyph may be several bytes long.
  out.reserve(glyph.size() * count);
  for (size_t i = 0; i < count; ++i) out += glyph;
  return out;
}

void render_calibration_text(std::string& out, std::string_view severity,
                             std::string_view target_flag,
                             std::span<const core::Finding* const> list,
                             std::string_view repo_root_text) {
  const std::string sev(severity);
  if (list.empty()) {
    out += "=== thickness calibration (" + sev + "): 0 clusters — skip.\n\n";
    return;
  }
  out += "=== thickness calibration (" + sev + "): " + std::to_string(list.size()) +
         " clusters analyzed ===\n\n";
  out += "distribution (each ▇ ≈ one " + sev + " cluster, scaled to fit):\n";

  std::vector<double> values;
  values.reserve(list.size());
  for (const core::Finding* f : list) values.push_back(f->thickness);
  const std::vector<HistogramBucket> buckets =
      thickness_histogram(values, kHistogramBuckets, kHistogramWidth);
  uint64_t fullest = 0;
  for (const HistogramBucket& b : buckets) fullest = std::max(fullest, b.count);
  // No bucket may hold a value, for example when every thickness is negative or NaN. Setting
  // fullest to 1 then avoids dividing by zero and draws empty bars.
  if (fullest == 0) fullest = 1;
  for (const HistogramBucket& b : buckets) {
    // Ceiling division scales the fullest bucket to 30 glyphs and gives any non-empty bucket at
    // least one. For example, fullest 7 and count 2 give (60 + 6) / 7 = 9.
    const uint64_t glyphs = (b.count * kFullBar + fullest - 1) / fullest;
    out += "  T [" + format_fixed(b.thickness_lo, 1) + ", " + format_fixed(b.thickness_hi, 1) +
           ")  " + glyph_bar(kBarGlyph, glyphs) + " " + std::to_string(b.count) + "\n";
  }
  out += "\n";
  out += "suggested thresholds (p50/p75/p90 of current " + sev + " thickness distribution):\n";

  // `list` is non-empty at this point, so the suggestions are not empty. The row fields named
  // error_* hold the WARNING values in the WARNING block.
  for (const CalibrationSuggestion& row : suggest_thickness_thresholds(list, repo_root_text)) {
    out += "\n";
    // Labels are padded to 11 columns so the flag column lines up across rows.
    out += "  " + pad_right(row.label, 11) + "  --" + std::string(target_flag) + " " +
           format_fixed(row.error_thickness, 2) + "  → " + std::to_string(row.errors_kept) + " " +
           sev + " remain  (median dup: " + std::to_string(row.median_loc) + " loc, " +
           std::to_string(row.median_args) + " args)\n";
    out += "    e.g. " + row.example_name + "  [T=" + format_fixed(row.example_thickness, 2) +
           ", loc=" + std::to_string(row.example_loc) +
           ", args=" + std::to_string(row.example_args) + "]\n";
    // A finding without members gets no locations line, but its snippet box is still drawn.
    if (!row.example_members.empty()) {
      out += "         " + location_list(row.example_members) + "\n";
    }
    append_snippet(out, row.example_snippet);
  }
  out += "\n";
}

void append_inferred_directives_text(std::string& out,
                                     std::span<const InferredDirective> inferred) {
  if (inferred.empty()) return;
  out += "=== inferred directives (auto-detected noise patterns) ===\n\n";
  for (const InferredDirective& d : inferred) {
    // The directive is printed between single quotes, ready to paste as one shell argument.
    out += "  → -D '" + d.directive + "'\n";
    out += "    rationale: " + d.rationale + "\n";
    out += "    affects: " + std::to_string(d.affects_total) + " total (" +
           std::to_string(d.affects_error) + " ERROR, " + std::to_string(d.affects_warning) +
           " WARNING, " + std::to_string(d.affects_info) + " INFO)\n";
    out += "\n";
  }
  out += "(Paste any of these into your CI invocation — patterns matched repeatably,\n";
  out += "not heuristics on individual clusters. Review the rationale before applying.)\n";
  out += "\n";
}

std::string render_calibration_text_report(
    std::span<const core::Finding> findings, std::string_view repo_root_text,
    const std::function<std::vector<InferredDirective>()>& infer) {
  const std::vector<const core::Finding*> errors = collect_error_findings(findings);
  const std::vector<const core::Finding*> warnings = collect_warning_findings(findings);
  // Returning here skips both severity blocks and never calls `infer`.
  if (errors.empty() && warnings.empty()) {
    return "=== thickness calibration: 0 findings — nothing to calibrate against. ===\n";
  }
  std::string out;
  // An empty ERROR or WARNING list still prints its own "0 clusters — skip" line, as long as the
  // other list has findings.
  render_calibration_text(out, "ERROR", "error-thickness", errors, repo_root_text);
  render_calibration_text(out, "WARNING", "warning-thickness", warnings, repo_root_text);
  append_inferred_directives_text(out, infer());
  out += "workflow: dial `--error-thickness` to focus the gate; dial `--warning-thickness`\n";
  out += "to control how much low-confidence noise stays in WARNING vs falls to INFO.\n";
  return out;
}

}  // namespace quorvel::report
