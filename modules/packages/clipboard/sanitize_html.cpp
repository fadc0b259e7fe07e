/*
 * Rewrites HTML in one forward pass: tags are written anew from a fixed list of names, and text is
 * decoded and then escaped again. sanitize_html checks the bytes and gives them to a Scanner,
 * whose run() alternates between flush() for the text before a "<" and tag_at() for the construct
 * that starts there. tag_at() returns where to go on, or none when the construct never ends, which
 * drops the rest of the input. The stack of open elements decides which closing tags are written,
 * so the output stays well nested.
 */
#include "modules/packages/clipboard/sanitize_html.h"

#include <algorithm>
#include <array>
#include <optional>

#include "support/hex_digit.h"
#include "support/html_escape.h"
#include "support/unicode.h"

namespace telso::clipboard {
namespace {

constexpr std::array<std::string_view, 29> kKeptElements = {
    "a",      "b",     "blockquote", "br", "code", "div",   "em", "h1", "h2",  "h3",
    "h4",     "h5",    "h6",         "hr", "i",    "li",    "ol", "p",  "pre", "span",
    "strong", "table", "tbody",      "td", "th",   "thead", "tr", "u",  "ul"};

// Elements dropped together with what stands between their tags. An element in neither list loses
// just its tags, and its text stays.
constexpr std::array<std::string_view, 13> kRemovedElements = {
    "script",   "style",    "iframe", "object", "svg",     "math",    "template",
    "noscript", "textarea", "title",  "xmp",    "noembed", "noframes"};

// Compared with a lower-cased link, so an entry with a capital letter would never match.
constexpr std::array<std::string_view, 3> kLinkSchemes = {"http://", "https://", "mailto:"};

struct NamedReference {
  std::string_view name;  // after the "&", with its semicolon
  char character;
};
// Matched with case and semicolon, so "&AMP;" and "&lt" without its semicolon stay text.
constexpr std::array<NamedReference, 5> kNamedReferences = {
    {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}}};

bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_void(std::string_view name) {
  return name == "br" || name == "hr";
}

// The hexadecimal reader also accepts letters, so a digit too large for the base is turned into
// -1: "a" is 10 in base 16 and refused in base 10.
int digit_value(char c, int base) {
  const int d = support::hex_digit_value(c);
  return d < base ? d : -1;
}

// Writes `cp` as UTF-8 without checking it, so callers must pass a valid code point that is no
// surrogate. U+FFFD takes the three-byte branch and gives EF BF BD.
void append_code_point(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// The value of the reference at `rest` (the text after an "&") and how many
// bytes of `rest` it takes, or none when the "&" is ordinary text.
std::optional<std::pair<char32_t, std::size_t>> read_reference(std::string_view rest) {
  for (const NamedReference& ref : kNamedReferences) {
    if (rest.starts_with(ref.name)) return std::pair{char32_t(ref.character), ref.name.size()};
  }
  if (!rest.starts_with('#')) return std::nullopt;
  const bool hex = rest.size() >= 2 && (rest[1] == 'x' || rest[1] == 'X');
  const int base = hex ? 16 : 10;
  std::size_t at = hex ? 2 : 1;
  const std::size_t digits_start = at;
  char32_t value = 0;
  for (; at < rest.size(); ++at) {
    const int d = digit_value(rest[at], base);
    if (d < 0) break;
    // The value is below 0x110000 before the multiplication, so the result is at most 0x10FFFFF
    // and can't overflow. Once too large it sticks at 0x110000, while the loop still consumes the
    // remaining digits.
    if (value < 0x110000) value = value * base + d;
    if (value >= 0x110000) value = 0x110000;
  }
  // "&#;" and "&#x;" have no digits and stay text.
  if (at == digits_start) return std::nullopt;
  if (at < rest.size() && rest[at] == ';') ++at;
  // Zero, surrogates and values past the end of Unicode have no usable character, so "&#0;" and
  // "&#xD800;" both read as U+FFFD.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = kReplacement;
  return std::pair{value, at};
}

// The link check of an `a` element's raw `href`: the cleaned value when its
// scheme is one of the accepted ones.
std::optional<std::string> checked_link(std::string_view raw) {
  // Decoding must come before the scheme test, since references can spell or split a scheme:
  // "java&#x0A;script:" holds a line feed only after this step.
  std::string decoded = decode_entities(raw);
  std::erase_if(decoded, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  std::string_view value = decoded;
  while (value.starts_with(' ')) value.remove_prefix(1);
  while (value.ends_with(' ')) value.remove_suffix(1);
  // Just the copy is folded; the link that is returned keeps its own case.
  const std::string folded = lowered(value);
  for (std::string_view scheme : kLinkSchemes) {
    if (std::string_view(folded).starts_with(scheme)) return std::string(value);
  }
  return std::nullopt;
}

// Good for one run(), which moves the output away. It holds a view of the input, so the caller's
// text must outlive it.
class Scanner {
 public:
  explicit Scanner(std::string_view in) : in_(in) { out_.reserve(in.size()); }

  std::string run() {
    std::size_t text_start = 0;
    bool dropped = false;
    while (true) {
      const std::size_t lt = in_.find('<', text_start);
      if (lt == std::string_view::npos) break;
      flush(text_start, lt);
      const std::optional<std::size_t> next = tag_at(lt);
      if (!next) {
        // The text before the "<" is already written, so "keep<b" gives "keep" and the unfinished
        // tag disappears.
        dropped = true;
        break;
      }
      text_start = *next;
    }
    if (!dropped) flush(text_start, in_.size());
    while (!open_.empty()) close_innermost();
    return std::move(out_);
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  void flush(std::size_t from, std::size_t to) {
    // Decoding first keeps escapes from piling up: "&amp;" becomes "&" and is written as "&amp;"
    // again, not as "&amp;amp;".
    if (from < to) escape_text(decode_entities(in_.substr(from, to - from)), out_);
  }

  void close_innermost() {
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
    open_.pop_back();
  }

  // Handles the construct that starts with the "<" at `lt`: where the scan
  // goes on, or none when the rest of the input is dropped.
  std::optional<std::size_t> tag_at(std::size_t lt) {
    const std::size_t n = in_.size();
    bool closing = false;
    std::size_t name_start = lt + 1;
    if (lt + 1 < n) {
      const char c = in_[lt + 1];
      if (c == '/') {
        closing = true;
        name_start = lt + 2;
      } else if (c == '!' && in_.substr(lt).starts_with("<!--")) {
        // The search starts behind the four characters of "<!--", so the dashes of "<!-->" can't
        // serve as the comment's end as well.
        const std::size_t end = in_.find("-->", lt + 4);
        if (end == npos) return std::nullopt;
        return end + 3;
      } else if (c == '!' || c == '?') {
        const std::size_t end = in_.find('>', lt);
        if (end == npos) return std::nullopt;
        return end + 1;
      }
    }
    // A "<" or "</" without a letter after it is text. Only the "<" is consumed here, so what
    // follows is scanned afresh: "<<p>" gives an escaped "<" and then a real paragraph.
    if (name_start >= n || !is_letter(in_[name_start])) {
      out_ += "&lt;";
      return lt + 1;
    }
    std::size_t p = name_start;
    while (p < n && !is_space(in_[p]) && in_[p] != '/' && in_[p] != '>') ++p;
    const std::string name = lowered(in_.substr(name_start, p - name_start));

    std::optional<std::string_view> href;
    while (true) {
      if (p >= n) return std::nullopt;
      const char c = in_[p];
      if (is_space(c) || c == '/') {
        ++p;
        continue;
      }
      if (c == '>') break;
      // The first character is taken whatever it is, even "=" or a quote, so each round of the
      // loop moves forward.
      const std::size_t attr_start = p++;
      while (p < n && !is_space(in_[p]) && in_[p] != '/' && in_[p] != '=' && in_[p] != '>') ++p;
      const std::string_view attr_name = in_.substr(attr_start, p - attr_start);
      while (p < n && is_space(in_[p])) ++p;
      std::string_view value;
      if (p < n && in_[p] == '=') {
        ++p;
        while (p < n && is_space(in_[p])) ++p;
        if (p < n && (in_[p] == '"' || in_[p] == '\'')) {
          // A quoted value runs to the same quote character and may contain ">". Without that
          // quote the whole rest of the input is dropped.
          const std::size_t close = in_.find(in_[p], p + 1);
          if (close == npos) return std::nullopt;
          value = in_.substr(p + 1, close - p - 1);
          p = close + 1;
        } else {
          const std::size_t value_start = p;
          while (p < n && !is_space(in_[p]) && in_[p] != '>') ++p;
          value = in_.substr(value_start, p - value_start);
        }
      }
      // The first `href` wins, even when it has no value or is refused later; a second one is
      // never looked at.
      if (!href && equals_ignoring_case(attr_name, "href")) href = value;
    }
    const std::size_t after = p + 1;

    if (closing) {
      if (listed(kKeptElements, name)) {
        // Searches from the innermost element outwards. A closing tag with no open partner is
        // dropped, which also covers "</br>", as void elements are never on the stack.
        const auto match = std::find(open_.rbegin(), open_.rend(), name);
        if (match != open_.rend()) {
          // The index of the match, which is also the number of elements that stay open. With "b"
          // and "i" open, "</b>" matches one step from the end, so 2 - 1 - 1 = 0 stay and "i" is
          // closed before "b".
          const std::size_t keep = open_.size() - 1 - (match - open_.rbegin());
          while (open_.size() > keep) close_innermost();
        }
      }
      return after;
    }
    if (listed(kRemovedElements, name)) return after_removed_content(name, after);
    if (!listed(kKeptElements, name)) return after;
    // At the limit the tag is dropped but its text is still kept. Void elements pass, because they
    // take no place on the stack.
    if (!is_void(name) && open_.size() >= kMaxOpenElements) return after;
    out_ += '<';
    out_ += name;
    if (name == "a" && href) {
      // A refused link loses its `href`, but the element itself is still written.
      if (std::optional<std::string> link = checked_link(*href)) {
        out_ += " href=\"";
        escape_text(*link, out_);
        out_ += '"';
      }
    }
    out_ += '>';
    if (!is_void(name)) open_.push_back(name);
    return after;
  }

  // Skips a removed element's content up to its closing tag.
  std::optional<std::size_t> after_removed_content(std::string_view name, std::size_t from) {
    const std::size_t n = in_.size();
    for (std::size_t hit = in_.find("</", from); hit != npos; hit = in_.find("</", hit + 2)) {
      const std::size_t name_at = hit + 2;
      // A hit means "</" lies inside the input, so `name_at` is at most `n` and the subtraction
      // can't wrap.
      if (n - name_at < name.size()) break;
      if (!equals_ignoring_case(in_.substr(name_at, name.size()), name)) continue;
      const std::size_t name_end = name_at + name.size();
      // The name must end here, so "</scriptx>" doesn't close a script.
      if (name_end < n && !is_space(in_[name_end]) && in_[name_end] != '/' &&
          in_[name_end] != '>') {
        continue;
      }
      // Whatever stands between the name and ">" is skipped, as in "</Script >". With no ">" the
      // rest of the input is dropped.
      const std::size_t gt = in_.find('>', name_end);
      if (gt == npos) return std::nullopt;
      return gt + 1;
    }
    return std::nullopt;
  }

  std::string_view in_;
  std::string out_;
  // The non-void elements written to `out_` and not yet closed, outermost first.
  std::vector<std::string> open_;
};

}  // namespace

// Makes a single pass and never rereads what it has decoded, so "&#x26;lt;" yields the text "&lt;"
// and not "<".
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, amp - at));
    if (auto ref = read_reference(text.substr(amp + 1))) {
      append_code_point(ref->first, out);
      // The extra 1 is the "&" itself, which the reference's length leaves out.
      at = amp + 1 + ref->second;
    } else {
      out += '&';
      at = amp + 1;
    }
  }
  return out;
}

void escape_text(std::string_view text, std::string& out) {
  // U+0000 is written as U+FFFD; the rest is HTML-escaped as it stands.
  size_t start = 0;
  for (size_t nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0', start)) {
    support::append_html_escaped(out, text.substr(start, nul - start));
    append_code_point(kReplacement, out);
    start = nul + 1;
  }
  support::append_html_escaped(out, text.substr(start));
}

support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_html(
    std::span<const std::uint8_t> bytes) {
  const std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!support::is_valid_utf8(in)) return support::Err{TELSO_CLIPBOARD_INVALID_UTF8};
  if (bytes.size() > TELSO_CLIPBOARD_MAX_BYTES)
    return support::Err{TELSO_CLIPBOARD_PAYLOAD_TOO_LARGE};
  // The scanner works on single bytes. The characters it looks for are ASCII and never occur
  // inside a longer UTF-8 sequence, so no character is cut in two.
  const std::string out = Scanner(in).run();
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace telso::clipboard
