/*
 * Cuts transition texts into pieces and reads numbers from them. The splitters and trimmers return
 * views into the caller's text and copy no characters, so that text must outlive the results.
 * Number reading first checks the spelling, then leaves the conversion to the decimal reader.
 */
#include "motion/word.h"

#include "num/decimal.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {
namespace {

bool is_separator(char c, char separator) {
  if (separator != ' ') return c == separator;
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// Only separators at depth 0 cut: "a, f(b, c)," gives "a", " f(b, c)" and "". Spaces around pieces
// are kept.
std::vector<std::string_view> split_top_level(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && is_separator(c, separator)) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is pushed even when empty, so the result has at least one element, also for
  // empty text.
  pieces.push_back(text.substr(start));
  return pieces;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (support::ascii_lower(a[i]) != support::ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> strip_unit(std::string_view text, std::string_view suffix) {
  // Keeps the subtraction below from wrapping around.
  if (text.size() < suffix.size()) return std::nullopt;
  std::string_view tail = text.substr(text.size() - suffix.size());
  if (!equals_ignoring_ascii_case(tail, suffix)) return std::nullopt;
  return text.substr(0, text.size() - suffix.size());
}

std::optional<double> motion_number(std::string_view text) {
  // parse_f64 also reads "inf", "nan" and "5.", so the spelling has to be checked first.
  if (!is_decimal_literal(text)) return std::nullopt;
  auto value = parse_f64(text);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::vector<double>> motion_numbers(const std::vector<std::string_view>& texts) {
  std::vector<double> values;
  values.reserve(texts.size());
  for (std::string_view t : texts) {
    auto v = motion_number(t);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

std::string_view trim_motion_text(std::string_view text) {
  return support::trim_white_space(text);
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  // Start of the word being read, or npos between words; runs of white space therefore give no
  // empty words.
  size_t word = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    support::Utf8Char c = support::decode_utf8_at(text, pos);
    // Bytes that don't decode count as part of a word.
    bool space = c.valid && support::is_white_space(c.code_point);
    if (space && word != std::string_view::npos) {
      words.push_back(text.substr(word, pos - word));
      word = std::string_view::npos;
    } else if (!space && word == std::string_view::npos) {
      word = pos;
    }
    pos += c.length;
  }
  if (word != std::string_view::npos) words.push_back(text.substr(word));
  return words;
}

}  // namespace telso
