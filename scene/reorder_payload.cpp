/*
 * Parses a size-limited JSON array of four values into a ReorderPayload by moving one cursor
 * forward over the text. The parse function asks the reader for one token at a time, skips
 * whitespace between tokens and gives up at the first mismatch without a partial result. Strings
 * are decoded as they are read, so the final checks compare decoded text, not its escaped
 * spelling.
 */
#include "scene/reorder_payload.h"

#include "support/hex_digit.h"
#include "support/json_escape.h"
#include "support/unicode.h"

namespace telso {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == ' '))
      ++at_;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Leaves the cursor alone on a mismatch, which lets the parser try null first and then a string
  // at the same place. The cursor never passes the end of the text, so substr cannot throw.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool at_end() const { return at_ == text_.size(); }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) return std::nullopt;
      if (c == '\\') {
        if (!escape(out)) return std::nullopt;
        continue;
      }
      const std::size_t from = at_;
      while (at_ < text_.size()) {
        const auto d = static_cast<unsigned char>(text_[at_]);
        // The bytes that end a run are all below 0x80 and cannot occur inside a valid multi-byte
        // UTF-8 character, so checking each run by itself splits none.
        if (d == '"' || d == '\\' || d < 0x20) break;
        ++at_;
      }
      const std::string_view run = text_.substr(from, at_ - from);
      if (!support::is_valid_utf8(run)) return std::nullopt;
      out += run;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::uint32_t> hex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = support::hex_digit_value(text_[at_ + i]);
      if (digit < 0) return std::nullopt;
      // The digits 00e9 build 0, 0, 14 and then 14 * 16 + 9 = 233.
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    at_ += 4;
    return value;
  }

  // At a backslash: appends what the escape stands for.
  bool escape(std::string& out) {
    ++at_;
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    if (const auto letter = support::json_letter_escape(c)) {
      out += *letter;
      return true;
    }
    if (c != 'u') return false;
    const auto high = hex4();
    if (!high || support::is_low_surrogate(*high)) return false;
    if (!support::is_high_surrogate(*high)) {
      support::append_utf8(out, static_cast<char32_t>(*high));
      return true;
    }
    // A high surrogate is half a character, so its partner must follow at once: D83D and then DE00
    // join to U+1F600. A lone half fails the whole string.
    if (!take_word("\\u")) return false;
    const auto low = hex4();
    if (!low || !support::is_low_surrogate(*low)) return false;
    support::append_utf8(out, support::join_surrogates(*high, *low));
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<ReorderPayload> parse_reorder_payload(std::string_view text) {
  if (text.size() > kReorderPayloadLimit) return std::nullopt;
  Reader r(text);
  ReorderPayload out;
  r.skip_space();
  if (!r.take('[')) return std::nullopt;
  r.skip_space();
  auto first = r.string();
  if (!first) return std::nullopt;
  out.first = std::move(*first);
  r.skip_space();
  if (!r.take(',')) return std::nullopt;
  r.skip_space();
  if (!r.take_word("null")) {
    auto second = r.string();
    if (!second) return std::nullopt;
    out.second = std::move(*second);
  }
  for (std::string* into : {&out.third, &out.fourth}) {
    r.skip_space();
    if (!r.take(',')) return std::nullopt;
    r.skip_space();
    auto value = r.string();
    if (!value) return std::nullopt;
    *into = std::move(*value);
  }
  r.skip_space();
  if (!r.take(']')) return std::nullopt;
  r.skip_space();
  if (!r.at_end()) return std::nullopt;
  if (out.third.empty() || out.fourth.empty()) return std::nullopt;
  // A null second passes, and so does an empty string unless first is empty too.
  if (out.second && *out.second == out.first) return std::nullopt;
  return out;
}

}  // namespace telso
