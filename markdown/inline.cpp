/*
 * Turns one inline text into byte ranges to hide and footnote references, working on character
 * indices and converting to source offsets only when reporting. The constructor prepares counts,
 * backtick runs and bracket pairs; `scan` then walks left to right, and each take function answers
 * the index to resume at, or kNone if nothing forms there. Link text gets a nested `scan`, while
 * delimiter runs are collected and paired after the walk of their level. Ranges are appended in
 * order of discovery, not of position.
 */
#include "markdown/inline.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "markdown/inline_chars.h"
#include "markdown/link_tail.h"
#include "support/unicode.h"

namespace telso {
namespace {

// Link text at this depth is no longer scanned, which bounds the recursion; the markup of the link
// around it is still hidden.
constexpr size_t kMaxLinkDepth = 32;
constexpr size_t kNone = static_cast<size_t>(-1);

bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool is_scheme_char(char32_t c) {
  return is_ascii_alnum(c) || c == U'+' || c == U'.' || c == U'-';
}

// The underscore is absent because passes_host_test accepts it only between two letters or digits.
bool is_user_char(char32_t c) {
  if (is_ascii_alnum(c)) return true;
  switch (c) {
    case U'-':
    case U'.':
    case U':':
    case U'%':
    case U'!':
    case U'$':
    case U'&':
    case U'\'':
    case U'(':
    case U')':
    case U'+':
    case U',':
    case U';':
    case U'=':
      return true;
    default:
      return false;
  }
}

bool is_trailing_punctuation(char32_t c) {
  switch (c) {
    case U'!':
    case U'"':
    case U'\'':
    case U'*':
    case U',':
    case U'.':
    case U':':
    case U'?':
    case U'_':
    case U'~':
    case U';':
      return true;
    default:
      return false;
  }
}

// Closing uses up a run from the front and opening from the back, so `index` moves only when the
// run closes, while `count` shrinks either way. `initial` keeps the full length for rule_of_three.
struct DelimiterRun {
  size_t index;  // first character not yet used
  size_t count;
  size_t initial;
  char32_t ch;
  bool can_open;
  bool can_close;
  size_t prev;
  size_t next;
};

class InlineParser {
 public:
  InlineParser(std::string_view text, const std::vector<ByteRange>& ranges, InlineResult& result)
      : text_(text), s_(inline_chars(text, ranges)), result_(result) {
    const size_t n = s_.size();
    // Entry i counts the line breaks before index i, so the range [a, b) holds newlines_[b] -
    // newlines_[a] of them.
    newlines_.assign(n + 1, 0);
    spaces_.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      char32_t c = s_.at(i);
      newlines_[i + 1] = newlines_[i] + (c == U'\n' || c == U'\r' ? 1 : 0);
      spaces_[i + 1] = spaces_[i] + (support::is_white_space(c) ? 1 : 0);
    }
    // Files each backtick run under its full length with ascending starts, as the binary search in
    // code_span_close needs. Backslashes play no part, so one before a run does not stop it from
    // closing a span.
    for (size_t i = 0; i < n;) {
      if (s_.at(i) != U'`') {
        ++i;
        continue;
      }
      size_t length = run_length(i, n);
      backtick_runs_[length].push_back(i);
      i += length;
    }
    // Must come last: pairing brackets skips code spans, which are found through backtick_runs_.
    build_brackets();
  }

  void run() { scan(0, s_.size(), 0); }

 private:
  size_t n() const { return s_.size(); }
  char32_t at(size_t i) const { return s_.at(i); }

  void hide(size_t start, size_t end) {
    if (end > start) result_.hidden.push_back({start, end});
  }
  bool has_line_break(size_t from, size_t to) const {
    return newlines_[std::min(to, n())] - newlines_[std::min(from, n())] > 0;
  }

  size_t run_length(size_t i, size_t end) const {
    size_t j = i;
    while (j < end && at(j) == at(i)) ++j;
    return j - i;
  }

  // The next later backtick run of exactly `length` characters that ends by `limit`.
  size_t code_span_close(size_t i, size_t length, size_t limit) const {
    auto it = backtick_runs_.find(length);
    if (it == backtick_runs_.end()) return kNone;
    auto next = std::upper_bound(it->second.begin(), it->second.end(), i);
    if (next == it->second.end() || *next + length > limit) return kNone;
    return *next;
  }

  // Pairs a ']' with the nearest open '[' and stores the partner at the '['. In "[a [b]" the entry
  // at 3 becomes 5 and the one at 0 stays kNone. Code spans are passed over, so a link text cannot
  // end inside one.
  void build_brackets() {
    bracket_.assign(n(), kNone);
    std::vector<size_t> open;
    for (size_t i = 0; i < n();) {
      char32_t c = at(i);
      if (c == U'\\') {
        i += 2;
        continue;
      }
      if (c == U'`') {
        size_t length = run_length(i, n());
        size_t close = code_span_close(i, length, n());
        i = close == kNone ? i + length : close + length;
        continue;
      }
      if (c == U'[') {
        open.push_back(i);
      } else if (c == U']' && !open.empty()) {
        bracket_[open.back()] = i;
        open.pop_back();
      }
      ++i;
    }
  }

  // Parenthesis pairs and word boundaries for the lenient link tail, built on first need.
  void build_lenient_tables() {
    if (!paren_.empty() || n() == 0) return;
    paren_.assign(n(), kNone);
    std::vector<size_t> open;
    for (size_t i = 0; i < n(); ++i) {
      char32_t c = at(i);
      if (c == U'\\' && i + 1 < n() && is_ascii_punctuation(at(i + 1))) {
        ++i;
      } else if (c == U'(') {
        open.push_back(i);
      } else if (c == U')' && !open.empty()) {
        paren_[open.back()] = i;
        open.pop_back();
      }
    }
    next_space_.assign(n() + 1, n());
    next_non_space_.assign(n() + 1, n());
    for (size_t i = n(); i-- > 0;) {
      bool space = is_link_space(at(i));
      next_space_[i] = space ? i : next_space_[i + 1];
      next_non_space_[i] = space ? next_non_space_[i + 1] : i;
    }
  }

  // The index past the ")" of a lenient tail whose "(" is at `open`, or kNone.
  size_t lenient_tail(size_t open, size_t end) {
    build_lenient_tables();
    size_t close = paren_[open];
    if (close == kNone || close >= end) return kNone;
    size_t first = next_non_space_[open + 1];
    if (first >= close) return close + 1;
    size_t gap = next_space_[first];
    if (gap >= close) return close + 1;
    size_t second = next_non_space_[gap];
    // On one line, whatever stands between the matched parentheses is accepted, such as "(a b c)".
    // With a line break, a second word must begin like a title, so "(a\nb)" is refused.
    bool refused = has_line_break(first + 1, close) && second < close && at(second) != U'"' &&
                   at(second) != U'\'' && at(second) != U'(';
    return refused ? kNone : close + 1;
  }

  struct Bracket {
    bool footnote;
    size_t close;  // the ']'
    size_t end;    // index past the construct
  };

  // The footnote reference, link or image whose '[' is at `open`, without side effects.
  std::optional<Bracket> bracket_at(size_t open, size_t end, bool image) {
    size_t close = bracket_[open];
    if (close == kNone || close >= end) return std::nullopt;
    bool tail_follows = close + 1 < end && at(close + 1) == U'(';
    // The label needs a character after '^' and no white space: "[^1]" gives 3 - 0 - 1 = 2 and
    // passes, "[^]" gives 1 and fails. As the line feed joining two ranges is white space, a label
    // lies within one range and can be cut straight from the source.
    if (!image && !tail_follows && close - open - 1 >= 2 && at(open + 1) == U'^' &&
        spaces_[close] == spaces_[open + 2]) {
      return Bracket{true, close, close + 1};
    }
    if (!tail_follows) return std::nullopt;
    StrictLinkTail tail = parse_strict_link_tail(s_, close + 2, end);
    if (tail.ok) return Bracket{false, close, tail.end};
    if (tail.angle) return std::nullopt;
    size_t lenient = lenient_tail(close + 1, end);
    if (lenient == kNone) return std::nullopt;
    return Bracket{false, close, lenient};
  }

  // Applies the construct at `open` (start is the '!' of an image); answers where to resume.
  size_t take_bracket(size_t start, size_t open, size_t end, size_t depth, bool image) {
    std::optional<Bracket> b = bracket_at(open, end, image);
    if (!b) return kNone;
    if (b->footnote) {
      size_t label = s_.pos(open + 2);
      result_.footnotes.push_back({s_.pos(open), s_.char_end(b->close),
                                   std::string(text_.substr(label, s_.pos(b->close) - label))});
      return b->end;
    }
    // A link whose tail holds a line break is still consumed, but its markup stays visible.
    // Otherwise "[a](b)" hides bytes 0 to 1 and 2 to 6, leaving "a".
    if (!has_line_break(b->close, b->end)) {
      hide(s_.pos(start), s_.char_end(open));
      hide(s_.pos(b->close), s_.char_end(b->end - 1));
    }
    // The text of an image stays visible but is not scanned, so markup in it shows as written. The
    // raised depth also turns off bare addresses within link text.
    if (!image) scan(open + 1, b->close, depth + 1);
    return b->end;
  }

  // One space goes from each side if both are there and the content is not all spaces. Each
  // trimmed space is hidden together with the backticks beside it.
  void take_code_span(size_t open, size_t length, size_t close) {
    size_t a = open + length;
    size_t b = close;
    bool trim = false;
    if (b > a && at(a) == U' ' && at(b - 1) == U' ') {
      for (size_t k = a; k < b; ++k) {
        if (at(k) != U' ') {
          trim = true;
          break;
        }
      }
    }
    hide(s_.pos(open), trim ? s_.char_end(a) : s_.pos(a));
    hide(trim ? s_.pos(b - 1) : s_.pos(b), s_.char_end(close + length - 1));
  }

  size_t take_autolink(size_t open, size_t end) {
    build_autolink_tables();
    size_t close = next_autolink_stop_[open + 1];
    if (close >= end || at(close) != U'>' || close == open + 1) return kNone;
    size_t k = open + 1;
    while (k < close && is_scheme_char(at(k))) ++k;
    // `web` wants two or more scheme characters, a colon and something after it. `mail` wants an
    // '@' with a character on either side: in "<a@b>" it is at 2, and close - 2 is also 2. Testing
    // close >= open + 4 first keeps open + 2 within the table.
    bool web = k - (open + 1) >= 2 && k < close && at(k) == U':' && k + 1 < close;
    bool mail = close >= open + 4 && next_at_[open + 2] <= close - 2;
    if (!web && !mail) return kNone;
    hide(s_.pos(open), s_.char_end(open));
    hide(s_.pos(close), s_.char_end(close));
    return close + 1;
  }

  void build_autolink_tables() {
    if (!next_autolink_stop_.empty()) return;
    next_autolink_stop_.assign(n() + 1, n());
    next_at_.assign(n() + 1, n());
    for (size_t i = n(); i-- > 0;) {
      char32_t c = at(i);
      next_autolink_stop_[i] =
          (c == U'>' || support::is_white_space(c)) ? i : next_autolink_stop_[i + 1];
      next_at_[i] = c == U'@' ? i : next_at_[i + 1];
    }
  }

  // Probes the whole text for constructs ahead of the walk. That is possible because
  // construct_begins and bracket_at report nothing to the result.
  void build_address_tables() {
    if (!next_address_stop_.empty()) return;
    next_address_stop_.assign(n() + 1, n());
    next_construct_.assign(n() + 1, n());
    open_parens_.assign(n() + 1, 0);
    close_parens_.assign(n() + 1, 0);
    for (size_t i = 0; i < n(); ++i) {
      open_parens_[i + 1] = open_parens_[i] + (at(i) == U'(' ? 1 : 0);
      close_parens_[i + 1] = close_parens_[i] + (at(i) == U')' ? 1 : 0);
    }
    for (size_t i = n(); i-- > 0;) {
      char32_t c = at(i);
      bool stop = c == U'<' || c == U'>' || support::is_white_space(c);
      next_address_stop_[i] = stop ? i : next_address_stop_[i + 1];
      next_construct_[i] = construct_begins(i) ? i : next_construct_[i + 1];
    }
  }

  // Whether a code span, link, image or footnote reference begins at i (depth 0).
  bool construct_begins(size_t i) {
    char32_t c = at(i);
    if (c == U'`') {
      // Measured from inside a run, its length would come out too short.
      if (i > 0 && at(i - 1) == U'`') return false;
      return code_span_close(i, run_length(i, n()), n()) != kNone;
    }
    if (c == U'[') return bracket_at(i, n(), false).has_value();
    if (c == U'!' && at(i + 1) == U'[') return bracket_at(i + 1, n(), true).has_value();
    return false;
  }

  // Walks back until a character may stay. A ')' is dropped only while the address holds more
  // closing than opening ones, so "a(b))" becomes "a(b)". The result can equal `start`, which
  // take_address refuses.
  size_t trimmed_address_end(size_t start, size_t end, bool validated) const {
    size_t a = end;
    while (a > start) {
      char32_t c = at(a - 1);
      // A trailing entity goes as a whole: "x&amp;" is cut to "x", not to "x&amp". Other
      // semicolons are handled as ordinary punctuation below.
      if (validated && c == U';') {
        size_t k = a - 1;
        while (k > start && is_ascii_alnum(at(k - 1))) --k;
        if (k < a - 1 && k > start && at(k - 1) == U'&') {
          a = k - 1;
          continue;
        }
      }
      if (is_trailing_punctuation(c)) {
        --a;
      } else if (c == U')' &&
                 close_parens_[a] - close_parens_[start] > open_parens_[a] - open_parens_[start]) {
        --a;
      } else {
        break;
      }
    }
    return a;
  }

  // Accepts an optional user part up to '@', labels separated by dots and an optional port. One
  // label is enough, but a trailing dot fails because another label must follow it.
  bool passes_host_test(size_t p, size_t end) const {
    size_t q = p;
    while (q < end && at(q) != U'@') {
      char32_t c = at(q);
      bool between = c == U'_' && q > p && q + 1 < end && is_ascii_alnum(at(q - 1)) &&
                     is_ascii_alnum(at(q + 1));
      if (!is_user_char(c) && !between) break;
      ++q;
    }
    size_t h = (q < end && q > p && at(q) == U'@') ? q + 1 : p;
    std::vector<bool> underscores;
    for (;;) {
      if (h >= end || !is_ascii_alnum(at(h))) return false;
      bool underscore = false;
      while (h < end && (is_ascii_alnum(at(h)) || at(h) == U'-' || at(h) == U'_')) {
        underscore = underscore || at(h) == U'_';
        ++h;
      }
      underscores.push_back(underscore);
      if (h < end && at(h) == U'.') {
        ++h;
        continue;
      }
      break;
    }
    size_t labels = underscores.size();
    // The last two labels may not hold an underscore: "a_b.c.d" passes, "a.b_c.d" does not. The
    // loop has pushed at least one label by now, so labels - 1 is valid.
    if (underscores[labels - 1] || (labels >= 2 && underscores[labels - 2])) return false;
    if (h < end && at(h) == U':') {
      ++h;
      size_t digits = h;
      while (h < end && at(h) >= U'0' && at(h) <= U'9') ++h;
      if (h == digits) return false;
    }
    return h == end || at(h) == U'/' || at(h) == U'?' || at(h) == U'#';
  }

  bool starts_with(size_t i, std::u32string_view word) const {
    for (size_t k = 0; k < word.size(); ++k) {
      if (at(i + k) != word[k]) return false;
    }
    return i + word.size() <= n();
  }

  // Hides nothing; resuming past the address is what keeps its underscores and asterisks from
  // becoming emphasis. After a delimiter the address is `validated`: it stops before the next
  // construct and must pass the host test. A plain one runs to white space or an angle bracket and
  // is then trimmed.
  size_t take_address(size_t i, size_t end, bool validated) {
    size_t scheme = starts_with(i, U"https://") ? 8 : starts_with(i, U"http://") ? 7 : 0;
    if (scheme == 0 || i + scheme > end) return kNone;
    build_address_tables();
    size_t stop = std::min(next_address_stop_[i], end);
    if (validated) stop = std::min(stop, next_construct_[i + 1]);
    if (stop < i + scheme) return kNone;
    size_t a = trimmed_address_end(i + scheme, stop, validated);
    if (a <= i + scheme) return kNone;
    if (validated && !passes_host_test(i + scheme, a)) return kNone;
    return a;
  }

  void push_run(std::vector<DelimiterRun>& runs, size_t i, size_t length, size_t first,
                size_t end) {
    char32_t before = i > first ? at(i - 1) : U' ';
    char32_t after = i + length < end ? at(i + length) : U' ';
    bool ws_before = support::is_white_space(before);
    bool ws_after = support::is_white_space(after);
    bool p_before = is_flanking_punctuation(before);
    bool p_after = is_flanking_punctuation(after);
    bool left = !ws_after && (!p_after || ws_before || p_before);
    bool right = !ws_before && (!p_before || ws_after || p_after);
    char32_t c = at(i);
    bool open = left;
    bool close = right;
    // An underscore run inside a word does neither: in "a_b" it is both left and right with no
    // punctuation beside it, so both flags turn false. An asterisk there could open and close.
    if (c == U'_') {
      open = left && (!right || p_before);
      close = right && (!left || p_after);
    }
    runs.push_back({i, length, length, c, open, close, kNone, kNone});
  }

  void scan(size_t first, size_t end, size_t depth) {
    if (depth >= kMaxLinkDepth) return;
    std::vector<DelimiterRun> runs;
    size_t i = first;
    while (i < end) {
      char32_t c = at(i);
      size_t next = kNone;
      if (c == U'[') {
        next = take_bracket(i, i, end, depth, false);
      } else if (c == U'!' && i + 1 < end && at(i + 1) == U'[') {
        // If no image forms, the walk goes on at the '[' by itself: in "![^1]" the '!' stays text
        // and a footnote is reported.
        next = take_bracket(i, i + 1, end, depth, true);
      } else if (c == U'\\') {
        if (i + 1 < end && is_ascii_punctuation(at(i + 1))) {
          hide(s_.pos(i), s_.pos(i) + 1);
          next = i + 2;
        }
      } else if (c == U'`') {
        size_t length = run_length(i, end);
        size_t close = code_span_close(i, length, end);
        if (close == kNone) {
          // Skips the whole run, so that a part of it is not tried as a shorter opener.
          next = i + length;
        } else {
          take_code_span(i, length, close);
          next = close + length;
        }
      } else if (c == U'*' || c == U'_' || c == U'~') {
        size_t length = run_length(i, end);
        if (c != U'~' || length == 2) push_run(runs, i, length, first, end);
        next = i + length;
      } else if (c == U'<') {
        next = take_autolink(i, end);
      } else if (c == U'h' && depth == 0) {
        char32_t before = i > first ? at(i - 1) : U' ';
        bool plain = i == first || support::is_white_space(before) || before == U'(';
        bool validated = before == U'*' || before == U'_' || before == U'~';
        if (plain || validated) next = take_address(i, end, !plain);
      }
      i = next == kNone ? i + 1 : next;
    }
    // Each level resolves its own runs, so emphasis cannot begin outside a link text and end
    // inside it.
    resolve_emphasis(runs);
  }

  // One of 18 slots: an underscore run of 4 that can also open gives 6 + 3 + 1 = 10. The slot
  // covers what the match test asks of a closer, so closers sharing one fail on the same openers.
  static size_t bottom_key(const DelimiterRun& closer) {
    size_t ch = closer.ch == U'*' ? 0 : closer.ch == U'_' ? 1 : 2;
    return ch * 6 + (closer.can_open ? 3 : 0) + closer.initial % 3;
  }

  // If either run could both open and close, lengths adding up to a multiple of 3 do not pair
  // unless both are multiples: 1 and 2 fail, 3 and 3 pass.
  static bool rule_of_three(const DelimiterRun& opener, const DelimiterRun& closer) {
    if (!(opener.can_open && opener.can_close) && !(closer.can_open && closer.can_close)) {
      return true;
    }
    if ((opener.initial + closer.initial) % 3 != 0) return true;
    return opener.initial % 3 == 0 && closer.initial % 3 == 0;
  }

  // Each closer looks back for the nearest opener that fits, and characters are used from the side
  // next to the content. "***a***" first hides indices 1 to 2 and 4 to 5, then 0 and 6.
  void resolve_emphasis(std::vector<DelimiterRun>& runs) {
    for (size_t k = 0; k < runs.size(); ++k) {
      runs[k].prev = k == 0 ? kNone : k - 1;
      runs[k].next = k + 1;
    }
    // Search thresholds as run indices: dropped runs leave gaps, which need no adjustment.
    std::array<size_t, 18> bottom{};
    for (size_t ci = 0; ci < runs.size(); ++ci) {
      if (!runs[ci].can_close) continue;
      while (runs[ci].count > 0) {
        DelimiterRun& closer = runs[ci];
        const size_t key = bottom_key(closer);
        size_t found = kNone;
        for (size_t j = closer.prev; j != kNone && j >= bottom[key]; j = runs[j].prev) {
          const DelimiterRun& o = runs[j];
          if (o.ch == closer.ch && o.can_open && o.count > 0 && rule_of_three(o, closer)) {
            found = j;
            break;
          }
        }
        if (found == kNone) {
          // No opener before ci fits, so later closers of this slot need not look below it. ci
          // itself stays in reach, since it may open for them.
          bottom[key] = ci;
          break;
        }
        DelimiterRun& opener = runs[found];
        size_t use = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
        size_t o_from = opener.index + opener.count - use;
        hide(s_.pos(o_from), s_.char_end(o_from + use - 1));
        hide(s_.pos(closer.index), s_.char_end(closer.index + use - 1));
        opener.count -= use;
        closer.index += use;
        closer.count -= use;
        opener.next = ci;
        // Runs between the pair leave the chain, so a later closer cannot reach into it and
        // produce crossed emphasis.
        closer.prev = found;
        // A used-up opener is unlinked as well; a used-up closer remains and is passed over by the
        // `count > 0` test.
        if (opener.count == 0) {
          closer.prev = opener.prev;
          if (opener.prev != kNone) runs[opener.prev].next = ci;
        }
      }
    }
  }

  std::string_view text_;
  InlineChars s_;
  InlineResult& result_;
  std::vector<uint32_t> newlines_;  // prefix counts of line feeds and carriage returns
  std::vector<uint32_t> spaces_;    // prefix counts of white space
  std::map<size_t, std::vector<size_t>> backtick_runs_;  // run length -> run starts
  // Index of the matching ']' for a '[', otherwise kNone.
  std::vector<size_t> bracket_;
  std::vector<size_t> paren_;
  std::vector<size_t> next_space_;
  std::vector<size_t> next_non_space_;
  std::vector<size_t> next_autolink_stop_;
  std::vector<size_t> next_at_;
  // For each index, the first one at or after it that ends an address, or n().
  std::vector<size_t> next_address_stop_;
  std::vector<size_t> next_construct_;
  std::vector<uint32_t> open_parens_;
  std::vector<uint32_t> close_parens_;
};

}  // namespace

bool is_flanking_punctuation(char32_t c) {
  if (c < 0x80) {
    if (is_ascii_punctuation(c)) return true;
    if (is_ascii_alnum(c)) return false;
  }
  return !(support::is_white_space(c) || support::is_alphabetic(c) || support::is_numeric(c));
}

void parse_inline(std::string_view text, const std::vector<ByteRange>& ranges,
                  InlineResult& result) {
  InlineParser(text, ranges, result).run();
}

}  // namespace telso
