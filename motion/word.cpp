#include "motion/word.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "num/decimal.h"

namespace telso {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_separator(char c, char separator) {
  if (separator != ' ') return c == separator;
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// One character at pos: its length and whether it is Unicode white space. Bytes that are no
// character count as one non-space character each.
std::pair<int32_t, bool> char_at(std::string_view text, size_t pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + pos);
  int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  if (c < 0) return {1, false};
  return {i, u_isUWhiteSpace(c) != 0};
}

}  // namespace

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
  pieces.push_back(text.substr(start));
  return pieces;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> strip_unit(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return std::nullopt;
  std::string_view tail = text.substr(text.size() - suffix.size());
  if (!equals_ignoring_ascii_case(tail, suffix)) return std::nullopt;
  return text.substr(0, text.size() - suffix.size());
}

std::optional<double> motion_number(std::string_view text) {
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
  size_t start = text.size();
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    auto [length, space] = char_at(text, pos);
    if (!space) {
      if (start == text.size()) start = pos;
      end = pos + static_cast<size_t>(length);
    }
    pos += static_cast<size_t>(length);
  }
  if (start == text.size()) return text.substr(0, 0);
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t word = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    auto [length, space] = char_at(text, pos);
    if (space && word != std::string_view::npos) {
      words.push_back(text.substr(word, pos - word));
      word = std::string_view::npos;
    } else if (!space && word == std::string_view::npos) {
      word = pos;
    }
    pos += static_cast<size_t>(length);
  }
  if (word != std::string_view::npos) words.push_back(text.substr(word));
  return words;
}

}  // namespace telso
