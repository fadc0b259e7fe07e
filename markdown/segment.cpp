/*
 * Recognises a line that consists of a single link and marks paragraphs whose link leads to a
 * known kind of media page. classify_media_links passes a candidate paragraph to parse_link_line,
 * splits the destination with media_address and lets is_media_address judge the parts. The shape
 * of the address alone decides; nothing is fetched. Only the kind of a block changes, its ranges
 * stay as they were.
 */
#include "markdown/segment.h"

#include <algorithm>

#include "markdown/inline_chars.h"
#include "markdown/link_tail.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {
namespace {

bool has_web_scheme(std::string_view text) {
  return text.starts_with("https://") || text.starts_with("http://");
}

bool has_white_space(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    support::Utf8Char c = support::decode_utf8_at(text, pos);
    if (support::is_white_space(c.code_point)) return true;
    pos += c.length;
  }
  return false;
}

bool is_link_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The destination of the link part after "](" (white space already skipped), which must end
// with ")".
std::optional<std::string> read_destination(std::string_view rest) {
  if (rest.empty() || rest.back() != ')') return std::nullopt;
  // Parsing works on character indices, and `slice` turns them back into byte offsets of `rest`.
  InlineChars chars = inline_chars(rest, {ByteRange{0, rest.size()}});
  StrictLinkTail tail = parse_strict_link_tail(chars, 0, chars.size());
  auto slice = [&](size_t from, size_t to) {
    return rest.substr(chars.pos(from), chars.pos(to) - chars.pos(from));
  };
  // The tail must use up everything, since text after the ")" would mean the line is more than a
  // link.
  if (tail.ok && tail.end == chars.size()) {
    return unescape_link_destination(slice(tail.dest_start, tail.dest_end));
  }
  if (tail.angle) return std::nullopt;
  // The lenient reading takes the first word and ignores the rest: "a b)" gives "a". Parentheses
  // inside are refused, as the end would be ambiguous. A lone ")" gives an empty destination,
  // which parse_link_line accepts for images only.
  std::string_view inner = rest.substr(0, rest.size() - 1);
  if (inner.find_first_of("()") != std::string_view::npos) return std::nullopt;
  size_t word_end = 0;
  while (word_end < inner.size() && !is_link_space_byte(inner[word_end])) ++word_end;
  return unescape_link_destination(inner.substr(0, word_end));
}

// `segments` and `query` are views into the destination string, which must outlive this; `host` is
// a lowered copy.
struct MediaAddress {
  std::string host;
  std::vector<std::string_view> segments;
  std::string_view query;
};

std::optional<MediaAddress> media_address(std::string_view destination) {
  size_t scheme = destination.starts_with("https://")  ? 8
                  : destination.starts_with("http://") ? 7
                                                       : 0;
  if (scheme == 0) return std::nullopt;
  std::string_view rest = destination.substr(scheme);
  size_t slash = rest.find('/');
  // Everything before the first slash counts as host, so a port or a query placed there stays in
  // it and the host then matches none of the known ones.
  std::string_view host = rest.substr(0, slash);
  std::string_view path_part = slash == std::string_view::npos ? "" : rest.substr(slash);
  MediaAddress a;
  a.host = support::ascii_lower(host);
  for (std::string_view prefix : {"www.", "m.", "mobile."}) {
    if (a.host.starts_with(prefix)) {
      a.host.erase(0, prefix.size());
      break;
    }
  }
  size_t question = path_part.find('?');
  std::string_view path = path_part.substr(0, question);
  if (question != std::string_view::npos) {
    a.query = path_part.substr(question + 1);
    // Drops the fragment: "/watch?v=ab#t" leaves the query "v=ab" and the segment "watch".
    a.query = a.query.substr(0, a.query.find('#'));
  }
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    // Empty segments are left out, so doubled or trailing slashes do not shift the positions that
    // is_media_address tests.
    if (next > pos) a.segments.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return a;
}

bool query_has_video_id(std::string_view query) {
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t next = query.find('&', pos);
    if (next == std::string_view::npos) next = query.size();
    std::string_view parameter = query.substr(pos, next - pos);
    // The first "v=" parameter decides, even if it has no usable id; later ones are not looked at.
    if (parameter.starts_with("v=")) return read_media_id(parameter.substr(2)).has_value();
    pos = next + 1;
  }
  return false;
}

// Extra segments after the tested ones are mostly tolerated, but a video page named "watch" must
// be the sole segment and carry its id in the query.
bool is_media_address(const MediaAddress& a) {
  const auto& seg = a.segments;
  auto id_in = [&](size_t i) { return seg.size() > i && read_media_id(seg[i]).has_value(); };
  // Video sharing: main, privacy-enhanced embed and short-link domains.
  if (a.host == "youtu.be") return id_in(0);
  if (a.host == "youtube.com" || a.host == "youtube-nocookie.com") {
    if (seg.empty()) return false;
    if (seg.size() == 1) return seg[0] == "watch" && query_has_video_id(a.query);
    return (seg[0] == "shorts" || seg[0] == "embed" || seg[0] == "live") && id_in(1);
  }
  // Short posts: former and current domain.
  if (a.host == "twitter.com" || a.host == "x.com") {
    return seg.size() >= 3 && seg[1] == "status" && all_digits(seg[2]);
  }
  // Photo sharing.
  if (a.host == "instagram.com") {
    return seg.size() >= 2 && (seg[0] == "p" || seg[0] == "reel" || seg[0] == "tv") && id_in(1);
  }
  // Short video: main host and two short-link hosts.
  if (a.host == "tiktok.com") {
    return seg.size() >= 3 && seg[0].starts_with("@") && seg[1] == "video" && all_digits(seg[2]);
  }
  if (a.host == "vm.tiktok.com" || a.host == "vt.tiktok.com") return id_in(0);
  return false;
}

}  // namespace

// Tries an address in angle brackets, then a bare one, then the bracketed link or image. A line
// enclosed in angle brackets is decided by the first test and does not fall through to the others.
std::optional<LinkLine> parse_link_line(std::string_view line) {
  line = support::trim_white_space(line);
  if (!line.empty() && line.front() == '<' && line.back() == '>' && line.size() >= 2) {
    std::string_view inner = line.substr(1, line.size() - 2);
    if (!has_web_scheme(inner) || has_white_space(inner)) return std::nullopt;
    return LinkLine{std::string(inner), {}, false};
  }
  if (has_web_scheme(line) && !has_white_space(line)) return LinkLine{std::string(line), {}, false};
  LinkLine link;
  size_t pos = 0;
  if (line.starts_with("!")) {
    link.image = true;
    pos = 1;
  }
  if (pos >= line.size() || line[pos] != '[') return std::nullopt;
  size_t middle = line.find("](", pos + 1);
  if (middle == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(pos + 1, middle - pos - 1);
  // The search took the first "](", so a bracket left in the text means nested or unbalanced
  // brackets, and the line is refused.
  if (text.find_first_of("[]\n") != std::string_view::npos) return std::nullopt;
  size_t rest = middle + 2;
  while (rest < line.size() && is_link_space_byte(line[rest])) ++rest;
  std::optional<std::string> destination = read_destination(line.substr(rest));
  if (!destination) return std::nullopt;
  // Links need a destination that is not empty and has neither white space nor parentheses after
  // unescaping; images are exempt.
  if (!link.image && (destination->empty() || has_white_space(*destination) ||
                      destination->find_first_of("()") != std::string::npos)) {
    return std::nullopt;
  }
  link.destination = std::move(*destination);
  link.link_text = support::trim_white_space(text);
  return link;
}

void classify_media_links(std::string_view text, std::vector<MarkdownBlock>& blocks) {
  for (MarkdownBlock& block : blocks) {
    // A quoted paragraph, or one made of several ranges, is not a link standing alone.
    if (block.kind != BlockKind::Paragraph || block.quote_depth != 0 ||
        block.content_ranges.size() != 1) {
      continue;
    }
    ByteRange r = block.content_ranges[0];
    std::optional<LinkLine> link = parse_link_line(text.substr(r.start, r.end - r.start));
    if (!link || link->image) continue;
    std::optional<MediaAddress> address = media_address(link->destination);
    if (address && is_media_address(*address)) block.kind = BlockKind::MediaLink;
  }
}

// Drops a backslash only before ASCII punctuation: "a\_b" becomes "a_b", while "a\b" stays.
// Skipping to the escaped character means that a doubled backslash yields one.
std::string unescape_link_destination(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() &&
        is_ascii_punctuation(static_cast<unsigned char>(text[i + 1]))) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

// Takes the longest leading part made of id characters and ignores what follows: "ab#t" gives
// "ab". The result is a view into `text`, and nothing is returned if the first character does not
// fit.
std::optional<std::string_view> read_media_id(std::string_view text) {
  size_t n = 0;
  while (n < text.size()) {
    char c = text[n];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) break;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return text.substr(0, n);
}

}  // namespace telso
