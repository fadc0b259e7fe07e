// The text builtins: UTF-16 lengths and offsets over UTF-8 texts, trim,
// prefix tests, replaceAll with its dollar patterns, case mapping, split and
// HTML escaping and the URL component encoders.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/stdlib/builtin_table.h"
#include "engine/stdlib/builtins.h"
#include "engine/stdlib/text_helpers.h"
#include "markdown/case_mapping.h"
#include "num/integer_text.h"
#include "num/js_number.h"
#include "support/percent_encode.h"
#include "support/unicode.h"

namespace telso::stdlib {
namespace {

// The limit counts UTF-8 bytes, not UTF-16 units.
constexpr std::size_t kTextCap = EvalLimits::kTextBytes;

// Returns a byte offset, or npos when nothing is found; from must not exceed the size of text.
// Comparing bytes is enough for well-formed UTF-8, where a match cannot begin in the middle of a
// character. An empty needle is found at from itself, which makes includes true and index-of 0.
std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.empty()) return from;
  const auto found = std::search(text.begin() + from, text.end(),
                                 std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return found == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - text.begin());
}

EvalErrorKind to_string(BuiltinCall& call, Value& result) {
  const Value& v = call.arg(0);
  if (v.is_text()) {
    // A text is its own result, so the argument is handed back as it is.
    result = v;
    return EvalErrorKind::None;
  }
  if (v.is_bool()) {
    result = Value::text(v.as_bool() ? "true" : "false");
    return EvalErrorKind::None;
  }
  if (!v.is_number()) return call.type_mismatch();
  const double x = v.as_number();
  std::string text;
  // Whole numbers of up to seven digits are written directly and the rest go to the general
  // converter. NaN fails the first test because it never equals itself; an infinity passes that
  // one but fails the bound.
  if (x == std::trunc(x) && std::fabs(x) <= 9'999'999) {
    DigitBuffer buffer;
    // Negative zero is not below zero, so it prints as "0". The sign is written here because the
    // digits come from an unsigned integer, and converting a negative double to one would be
    // undefined.
    if (x < 0) text += '-';
    text += write_u64_digits(static_cast<std::uint64_t>(std::fabs(x)), buffer);
  } else {
    js_number_to_string(text, x);
  }
  result = Value::text(text);
  return EvalErrorKind::None;
}

EvalErrorKind trim(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  const std::string_view kept = trim_white_space(text);
  // Trimming only removes, so an equal size means an unchanged text and the argument can be
  // reused.
  if (kept.size() == text.size()) {
    result = call.arg(0);
    return EvalErrorKind::None;
  }
  result = Value::text(kept);
  return EvalErrorKind::None;
}

// One body serves both tests; the flag is a template parameter so that each gives a plain function
// for the table. Bytes are compared, and an empty affix matches at either end.
template <bool AtStart>
EvalErrorKind affix_test(BuiltinCall& call, Value& result) {
  std::string_view text, affix;
  if (!call.text_arg(0, text) || !call.text_arg(1, affix)) return call.type_mismatch();
  result = Value::boolean(AtStart ? text.starts_with(affix) : text.ends_with(affix));
  return EvalErrorKind::None;
}

// One piece of a replacement pattern.
struct Piece {
  // Only Literal uses the stored text. The other kinds depend on where the match lies and are
  // worked out at each occurrence.
  enum class Kind : std::uint8_t { Literal, Match, Before, After } kind;
  std::string literal;
};

// Splits the pattern once, before any search, so that occurrences need not scan for dollar signs
// again. For example "$$-$&-$1" becomes the literal "$-", the match, and the literal "-$1".
std::vector<Piece> parse_replacement(std::string_view pattern) {
  std::vector<Piece> pieces;
  // Neighbouring literal text is joined into one piece. As the loop feeds single bytes, this also
  // puts characters of several bytes back together, which the UTF-16 conversion of literals relies
  // on.
  const auto literal = [&pieces](std::string_view s) {
    if (pieces.empty() || pieces.back().kind != Piece::Kind::Literal) {
      pieces.push_back(Piece{Piece::Kind::Literal, {}});
    }
    pieces.back().literal += s;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A dollar sign at the very end has no partner and is literal; testing for it here also keeps
    // the read of the next byte in range.
    if (pattern[i] != '$' || i + 1 == pattern.size()) {
      literal(pattern.substr(i, 1));
      continue;
    }
    switch (pattern[i + 1]) {
      case '$':
        literal("$");
        break;
      case '&':
        pieces.push_back(Piece{Piece::Kind::Match, {}});
        break;
      case '`':
        pieces.push_back(Piece{Piece::Kind::Before, {}});
        break;
      case '\'':
        pieces.push_back(Piece{Piece::Kind::After, {}});
        break;
      default:
        literal("$");
        // This continues the outer loop and skips the extra increment, so the character after the
        // dollar sign is read again as ordinary input.
        continue;
    }
    // Steps over the second character of a recognized pair.
    ++i;
  }
  return pieces;
}

// Occurrences of a non-empty search, replaced byte-wise.
bool replace_occurrences(std::string_view text, std::string_view search,
                         const std::vector<Piece>& pieces, std::string& out) {
  // The size is tested before appending, so out never grows past the cap, and false ends the whole
  // replacement.
  const auto append = [&out](std::string_view s) {
    if (out.size() + s.size() > kTextCap) return false;
    out += s;
    return true;
  };
  std::size_t from = 0;
  for (;;) {
    // Each search starts after the previous match, so matches run left to right without overlap:
    // in "aaa" the search "aa" matches at 0 and the final "a" is copied as the tail.
    const std::size_t at = find_bytes(text, search, from);
    if (at == std::string_view::npos) break;
    if (!append(text.substr(from, at - from))) return false;
    for (const Piece& p : pieces) {
      std::string_view s;
      switch (p.kind) {
        case Piece::Kind::Literal:
          s = p.literal;
          break;
        case Piece::Kind::Match:
          s = search;
          break;
        case Piece::Kind::Before:
          // Before and After are cut from the original text, not from out, so earlier replacements
          // do not show up in them.
          s = text.substr(0, at);
          break;
        case Piece::Kind::After:
          s = text.substr(at + search.size());
          break;
      }
      if (!append(s)) return false;
    }
    // This advances only because search is not empty; an empty one would be found at the same
    // place forever.
    from = at + search.size();
  }
  // Copies what follows the last match, or the whole text if there was none.
  return append(text.substr(from));
}

// The empty search matches before every UTF-16 unit and at the end; the
// result is written unit by unit, so a pair cut by an insertion becomes two
// U+FFFD.
bool replace_between_units(std::string_view text, const std::vector<Piece>& pieces,
                           std::string& out) {
  const std::vector<std::uint16_t> units = encode_utf16(text);
  std::vector<std::vector<std::uint16_t>> literals;
  // Keeps one entry per piece so that the same index serves both vectors; entries for the other
  // kinds are empty and unused.
  for (const Piece& p : pieces) literals.push_back(encode_utf16(p.literal));
  Utf16Writer writer(out, kTextCap);
  const auto push_range = [&writer](const std::uint16_t* first, const std::uint16_t* last) {
    for (; first != last; ++first) {
      if (!writer.push(*first)) return false;
    }
    return true;
  };
  const std::uint16_t* all = units.data();
  // The bound is inclusive because n units have n + 1 gaps: "ab" with "-" gives "-a-b-".
  for (std::size_t i = 0; i <= units.size(); ++i) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      bool ok = true;
      switch (pieces[k].kind) {
        case Piece::Kind::Literal:
          ok = push_range(literals[k].data(), literals[k].data() + literals[k].size());
          break;
        // The match is the empty text, so it adds nothing.
        case Piece::Kind::Match:
          break;
        case Piece::Kind::Before:
          // Copying the text around every gap makes the output grow with the square of the length;
          // the writer's cap is what stops it.
          ok = push_range(all, all + i);
          break;
        case Piece::Kind::After:
          ok = push_range(all + i, all + units.size());
          break;
      }
      if (!ok) return false;
    }
    // The last round is the gap at the end, with no unit after it to copy.
    if (i < units.size() && !writer.push(units[i])) return false;
  }
  return writer.finish();
}

EvalErrorKind replace_all(BuiltinCall& call, Value& result) {
  std::string_view text, search, replacement;
  if (!call.text_arg(0, text) || !call.text_arg(1, search) || !call.text_arg(2, replacement)) {
    return call.type_mismatch();
  }
  const std::vector<Piece> pieces = parse_replacement(replacement);
  std::string out;
  // The empty search needs its own routine since it can fall between the halves of a surrogate
  // pair, which byte offsets cannot express. On failure the partly written out is dropped.
  const bool ok = search.empty() ? replace_between_units(text, pieces, out)
                                 : replace_occurrences(text, search, pieces, out);
  if (!ok) return call.fail(EvalErrorKind::StringTooLong);
  result = Value::text(out);
  return EvalErrorKind::None;
}

// Lower case needs the final-sigma rule, which looks at a capital sigma's
// neighbours; the character-by-character mapping cannot, so a text holding
// one is mapped whole.
std::optional<std::string> lower_case_bounded(std::string_view text) {
  // The two bytes are the capital sigma in UTF-8. Without one, the mapping is given the cap
  // directly; with one, the full result is built first and measured afterwards.
  if (text.find("\xCE\xA3") == std::string_view::npos) return to_lower_within(text, kTextCap);
  std::string out = support::to_lower(text);
  if (out.size() > kTextCap) return std::nullopt;
  return out;
}

// Fixes the cap so that the function has the one-argument form Map requires.
std::optional<std::string> upper_case_bounded(std::string_view text) {
  return to_upper_within(text, kTextCap);
}

// The mapping is a template parameter, so each case gets its own plain function for the table. An
// empty optional from it means the result went over the cap.
template <std::optional<std::string> (*Map)(std::string_view)>
EvalErrorKind map_case_bounded(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  std::optional<std::string> mapped = Map(text);
  if (!mapped) return call.fail(EvalErrorKind::StringTooLong);
  // Compares the finished text with the input, so a text already in the wanted case returns the
  // argument instead of a copy.
  if (*mapped == text) {
    result = call.arg(0);
  } else {
    result = Value::text(*mapped);
  }
  return EvalErrorKind::None;
}

EvalErrorKind split(BuiltinCall& call, Value& result) {
  std::string_view text, separator;
  if (!call.text_arg(0, text) || !call.text_arg(1, separator)) return call.type_mismatch();
  // The pieces are counted and charged before any is made, so a text with too many fails without
  // building the list.
  if (const EvalErrorKind k = call.charge_steps(split_count(text, separator));
      k != EvalErrorKind::None) {
    return k;
  }
  std::vector<Value> items;
  for (const std::string& piece : split_text(text, separator)) items.push_back(Value::text(piece));
  return call.checked_result(Value::list(std::move(items)), result);
}

EvalErrorKind escape_html(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  // Stands before the shortcut below, so a text over the cap fails even when it has nothing to
  // escape.
  if (text.size() > kTextCap) return call.fail(EvalErrorKind::StringTooLong);
  // With none of the five characters present the argument is returned unchanged.
  if (text.find_first_of("\"&'<>") == std::string_view::npos) {
    result = call.arg(0);
    return EvalErrorKind::None;
  }
  std::string out;
  // The extra quarter is only a first guess for the longer escapes; the string still grows when
  // they need more.
  out.reserve(text.size() + text.size() / 4);
  // Working byte by byte is correct because the five characters are ASCII, which never occurs
  // inside a longer UTF-8 sequence. Each input byte is handled once, so the "&" of a written
  // escape is not escaped again.
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
        break;
    }
    // Checked after each byte, so out can pass the cap by no more than one escape before the call
    // fails.
    if (out.size() > kTextCap) return call.fail(EvalErrorKind::StringTooLong);
  }
  result = Value::text(out);
  return EvalErrorKind::None;
}

}  // namespace

// This and the next four functions have external linkage, unlike the handlers around them, and are
// not entered in the table at the end.
EvalErrorKind text_length(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  result = Value::number(static_cast<double>(utf16_length(text)));
  return EvalErrorKind::None;
}

EvalErrorKind text_is_empty(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  result = Value::boolean(text.empty());
  return EvalErrorKind::None;
}

EvalErrorKind text_includes(BuiltinCall& call, Value& result) {
  std::string_view text, needle;
  if (!call.text_arg(0, text) || !call.text_arg(1, needle)) return call.type_mismatch();
  result = Value::boolean(find_bytes(text, needle) != std::string_view::npos);
  return EvalErrorKind::None;
}

EvalErrorKind text_index_of(BuiltinCall& call, Value& result) {
  std::string_view text, needle;
  if (!call.text_arg(0, text) || !call.text_arg(1, needle)) return call.type_mismatch();
  const std::size_t at = find_bytes(text, needle);
  // The search gives a byte offset, so the units of the text before the match are counted. For "l"
  // in the accented hello the offset is 3 and the answer 2.
  result = Value::number(
      at == std::string_view::npos ? -1.0 : static_cast<double>(utf16_length(text.substr(0, at))));
  return EvalErrorKind::None;
}

// The bounds are checked before the text.
EvalErrorKind text_slice(BuiltinCall& call, Value& result) {
  if (!call.arg(1).is_number() || !call.arg(2).is_number()) return call.type_mismatch();
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  // The bounds go on as doubles, so NaN, infinities and negative values are left to slice_text and
  // must not be cast to an integer here.
  result = Value::text(slice_text(text, call.arg(1).as_number(), call.arg(2).as_number()));
  return EvalErrorKind::None;
}

namespace {

EvalErrorKind encode_uri_component(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  // Escaping turns one byte into three, so the result can be much longer than the input;
  // text_result decides the outcome, and its error kind is passed on.
  return call.text_result(support::encode_uri_component(text), result);
}

EvalErrorKind encode_route_segment(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  const std::optional<std::string> segment = support::encode_path_segment(text);
  // Some texts have no encoding as a segment, such as the empty text and "..". They fail with an
  // error of their own, because the argument has the right type but an unusable value.
  if (!segment) return call.fail(EvalErrorKind::PathParameter);
  return call.text_result(*segment, result);
}

}  // namespace

// The index is the builtin's id. The argument count appears twice, as a template argument of
// builtin_handler and in the entry, and the two must agree with the arguments the handler reads.
// Other entries of the table are left untouched.
void add_text_builtins(BuiltinTable& table) {
  table[4] = {builtin_handler<1, to_string>, 1};
  table[20] = {builtin_handler<1, encode_uri_component>, 1};
  table[21] = {builtin_handler<1, encode_route_segment>, 1};
  table[23] = {builtin_handler<1, trim>, 1};
  table[34] = {builtin_handler<2, affix_test<true>>, 2};
  table[35] = {builtin_handler<2, affix_test<false>>, 2};
  table[37] = {builtin_handler<3, replace_all>, 3};
  table[38] = {builtin_handler<1, map_case_bounded<lower_case_bounded>>, 1};
  table[41] = {builtin_handler<2, split>, 2};
  table[56] = {builtin_handler<1, map_case_bounded<upper_case_bounded>>, 1};
  table[62] = {builtin_handler<1, escape_html>, 1};
}

}  // namespace telso::stdlib
