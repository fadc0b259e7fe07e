#include "data/model/fold_unicode.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

bool is_dropped_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

struct Folding {
  char32_t from;
  std::string_view to;
};

// Lower-case forms only: upper-case letters arrive here already lowered.
// Sorted by code point for the binary search below.
constexpr std::array<Folding, 97> kFoldings = {{
    {U'ß', "ss"}, {U'à', "a"}, {U'á', "a"}, {U'â', "a"}, {U'ã', "a"}, {U'ä', "a"}, {U'å', "a"},
    {U'æ', "ae"}, {U'ç', "c"}, {U'è', "e"}, {U'é', "e"}, {U'ê', "e"}, {U'ë', "e"}, {U'ì', "i"},
    {U'í', "i"},  {U'î', "i"}, {U'ï', "i"}, {U'ð', "d"}, {U'ñ', "n"}, {U'ò', "o"}, {U'ó', "o"},
    {U'ô', "o"},  {U'õ', "o"}, {U'ö', "o"}, {U'ø', "o"}, {U'ù', "u"}, {U'ú', "u"}, {U'û', "u"},
    {U'ü', "u"},  {U'ý', "y"}, {U'ÿ', "y"}, {U'ā', "a"}, {U'ă', "a"}, {U'ą', "a"}, {U'ć', "c"},
    {U'ĉ', "c"},  {U'ċ', "c"}, {U'č', "c"}, {U'ď', "d"}, {U'đ', "d"}, {U'ē', "e"}, {U'ĕ', "e"},
    {U'ė', "e"},  {U'ę', "e"}, {U'ě', "e"}, {U'ĝ', "g"}, {U'ğ', "g"}, {U'ġ', "g"}, {U'ģ', "g"},
    {U'ĥ', "h"},  {U'ħ', "h"}, {U'ĩ', "i"}, {U'ī', "i"}, {U'ĭ', "i"}, {U'į', "i"}, {U'ı', "i"},
    {U'ĵ', "j"},  {U'ķ', "k"}, {U'ĺ', "l"}, {U'ļ', "l"}, {U'ľ', "l"}, {U'ŀ', "l"}, {U'ł', "l"},
    {U'ń', "n"},  {U'ņ', "n"}, {U'ň', "n"}, {U'ō', "o"}, {U'ŏ', "o"}, {U'ő', "o"}, {U'œ', "oe"},
    {U'ŕ', "r"},  {U'ŗ', "r"}, {U'ř', "r"}, {U'ś', "s"}, {U'ŝ', "s"}, {U'ş', "s"}, {U'š', "s"},
    {U'ţ', "t"},  {U'ť', "t"}, {U'ŧ', "t"}, {U'ũ', "u"}, {U'ū', "u"}, {U'ŭ', "u"}, {U'ů', "u"},
    {U'ű', "u"},  {U'ų', "u"}, {U'ŵ', "w"}, {U'ŷ', "y"}, {U'ź', "z"}, {U'ż', "z"}, {U'ž', "z"},
    {U'ǎ', "a"},  {U'ǐ', "i"}, {U'ǒ', "o"}, {U'ǔ', "u"}, {U'ș', "s"}, {U'ț', "t"},
}};

constexpr bool folding_sorted() {
  for (size_t i = 1; i < kFoldings.size(); ++i) {
    if (!(kFoldings[i - 1].from < kFoldings[i].from)) return false;
  }
  return true;
}
static_assert(folding_sorted(), "folding table sorted by code point");

void append_folded(std::string& out, char32_t c) {
  auto it = std::lower_bound(kFoldings.begin(), kFoldings.end(), c,
                             [](const Folding& f, char32_t v) { return f.from < v; });
  if (it != kFoldings.end() && it->from == c) {
    out += it->to;
  } else {
    support::append_utf8(out, c);
  }
}

// The full lower-case mapping of one character, taken alone: without the
// context rules of whole-text lowering, a final capital sigma lowers to σ,
// never ς. Searching folds whole notes libraries, so the mappings met are
// kept per thread; the cache is bounded, as a text may hold any character.
const std::string& lowered(char32_t c) {
  constexpr size_t kCacheLimit = 8192;
  thread_local std::unordered_map<char32_t, std::string> cache;
  thread_local std::string uncached;
  if (auto it = cache.find(c); it != cache.end()) return it->second;
  std::string mapped = support::to_lower(support::encode_utf8(c));
  if (cache.size() < kCacheLimit) return cache.emplace(c, std::move(mapped)).first->second;
  uncached = std::move(mapped);
  return uncached;
}

}  // namespace

std::string fold_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // ASCII, most of any text, is lowered without decoding.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      out += support::ascii_lower(text[at++]);
      continue;
    }
    const support::Utf8Char ch = support::decode_utf8_at(text, at);
    at += ch.length;
    char32_t c = ch.code_point;
    if (is_dropped_mark(c)) continue;
    if (c == 0x3000) {
      c = U' ';
    } else if (c >= 0xFF01 && c <= 0xFF5E) {
      c -= 0xFEE0;
    }
    for (const support::Utf8Char& l : support::Utf8Chars(lowered(c))) {
      append_folded(out, l.code_point);
    }
  }
  return out;
}

}  // namespace sonvale
