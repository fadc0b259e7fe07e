/*
 * Takes one HTTP request off a byte source: the request line, the headers, then a body that is
 * either chunked or sized by Content-Length. Lines and exact byte counts are served from one
 * buffer, because a read for the head may already have fetched part of the body; a second Reader
 * on the same source would miss those bytes. Limits are checked before data is stored, and
 * failures come back as a Bad result with their text.
 */
#include "data/remote/http_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "support/ascii_case.h"
#include "support/hex_digit.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kShortRead = "failed to fill whole buffer";

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The 8 KiB buffered reader over the connection.
class Reader {
 public:
  explicit Reader(ByteSource& source) : source_(source), buffer_(kReadBufferBytes) {}

  struct Line {
    enum class Kind { Ok, TooLong, Error } kind = Kind::Ok;
    int error = 0;
  };

  // Appends bytes up to and including the next "\n" (or to the end of
  // input) to `out`. Stops with TooLong once more than `limit` bytes make up
  // the line, without reading the rest of it.
  Line read_line(std::string& out, size_t limit) {
    // The line replaces what `out` held. An Ok result with `out` empty means the end of input,
    // since a blank line still carries its "\n"; callers rely on that difference. A last line
    // without "\n" is returned as it is.
    out.clear();
    for (;;) {
      if (pos_ == end_) {
        auto filled = fill();
        if (!filled.ok()) return {Line::Kind::Error, filled.error()};
        if (*filled == 0) return {};
      }
      const char* start = buffer_.data() + pos_;
      const char* stop = buffer_.data() + end_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', stop - start));
      size_t take = nl ? static_cast<size_t>(nl - start + 1) : static_cast<size_t>(stop - start);
      // Checked before copying, so `out` never grows past the limit. The "\n" counts too: with a
      // limit of 10, nine characters and their "\n" fit, and one more byte is TooLong.
      if (out.size() + take > limit) return {Line::Kind::TooLong, 0};
      out.append(start, take);
      pos_ += take;
      if (nl) return {};
    }
  }

  // Appends exactly `n` bytes to `out`; false with `error` (0 for a short
  // input) otherwise.
  bool read_exact(size_t n, std::string& out, int& error) {
    // Uses up buffered bytes before asking the source for more. On failure `out` keeps the part
    // that did arrive.
    while (n > 0) {
      if (pos_ == end_) {
        auto filled = fill();
        if (!filled.ok()) {
          error = filled.error();
          return false;
        }
        if (*filled == 0) {
          error = 0;
          return false;
        }
      }
      size_t take = std::min(n, end_ - pos_);
      out.append(buffer_.data() + pos_, take);
      pos_ += take;
      n -= take;
    }
    return true;
  }

 private:
  // Overwrites the buffer from its start, so it may be called only when `pos_ == end_`; unread
  // bytes would be lost otherwise. A read interrupted by a signal is repeated, and a failed one
  // leaves both positions as they were.
  support::Result<size_t, int> fill() {
    for (;;) {
      auto got = source_.read_some(buffer_.data(), buffer_.size());
      if (!got.ok() && got.error() == EINTR) continue;
      if (got.ok()) {
        pos_ = 0;
        end_ = *got;
      }
      return got;
    }
  }

  ByteSource& source_;
  std::vector<char> buffer_;
  // The unread bytes are those from `pos_` up to, not including, `end_`; equal values mean an
  // empty buffer.
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Removes the whole run of CR and LF at the end, so lines ending in "\n" and in "\r\n" are treated
// alike.
std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The tokens are views into `text`, so they must be copied before the string behind them is
// reused. A token opens at the first character that is not white space and closes at the next one
// that is; the last may run to the end.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = std::string_view::npos;
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    bool space = support::is_white_space(c.code_point);
    if (space && start != std::string_view::npos) {
      tokens.push_back(text.substr(start, c.offset - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = c.offset;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

// Digits after an optional "+", in `base`; nothing on anything else or on
// overflow of 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view s, unsigned base) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    // The digit helper knows hexadecimal, so the base is checked as well: "a" is 10 in base 16 but
    // refused in base 10.
    const int d = support::hex_digit_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    const auto digit = static_cast<unsigned>(d);
    // Tests for overflow before multiplying. In base 10, after 1844674407370955161 a digit 5 still
    // fits, giving the largest 64-bit value, while a digit 6 is refused.
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

RequestRead bad(std::string text) {
  RequestRead r;
  r.kind = RequestRead::Kind::Bad;
  r.error = std::move(text);
  return r;
}

// Reads a chunked body into `body`.
support::Status<std::string> read_chunked(Reader& reader, std::string& body) {
  std::string line;
  for (;;) {
    // A size line is short; one that runs past the head budget cannot hold
    // a size and is not buffered further.
    auto got = reader.read_line(line, kMaxHeadBytes);
    if (got.kind == Reader::Line::Kind::Error) return support::Err{os_error_text(got.error)};
    if (got.kind == Reader::Line::Kind::TooLong)
      return support::Err{std::string("Invalid chunk size")};
    if (line.empty()) return support::Unit{};
    if (!support::is_valid_utf8(line)) return support::Err{std::string(kNotUtf8)};
    std::string_view size_text = line;
    // Drops a chunk extension: "1A;x=1" leaves "1A", a size of 26 bytes. Without a ";" the whole
    // line is kept.
    size_text = size_text.substr(0, size_text.find(';'));
    size_text = support::trim_white_space(size_text);
    auto size = parse_unsigned(size_text, 16);
    if (!size) return support::Err{std::string("Invalid chunk size")};
    if (*size == 0) {
      (void)reader.read_line(line, kMaxHeadBytes);
      return support::Unit{};
    }
    // Written as a subtraction so that a huge size cannot wrap round. `body` never exceeds the
    // limit, so the difference is not negative: with 2,097,000 bytes held, a chunk may bring at
    // most 152 more.
    if (*size > kMaxBodyBytes - body.size()) return support::Err{std::string("Body too large")};
    int error = 0;
    if (!reader.read_exact(static_cast<size_t>(*size), body, error)) {
      return support::Err{"chunk body read: " +
                          (error ? os_error_text(error) : std::string(kShortRead))};
    }
    // Takes off the line break that follows the chunk's data, so that the next read_line begins at
    // the next size line.
    std::string crlf;
    (void)reader.read_exact(2, crlf, error);
  }
}

}  // namespace

// Names are stored in lower case, so lowering the requested name is enough to match any case.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  auto it = headers.find(support::ascii_lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Once the bytes are used up this returns 0, which the Reader takes as the end of input.
support::Result<size_t, int> MemorySource::read_some(char* out, size_t size) {
  size_t take = std::min(size, bytes_.size());
  std::memcpy(out, bytes_.data(), take);
  bytes_.remove_prefix(take);
  return take;
}

// `out` starts as NoRequest, so returning it early means closing without an answer. The kind
// becomes Request only after the body has been read in full.
RequestRead read_http_request(ByteSource& source) {
  Reader reader(source);
  RequestRead out;
  HttpRequest& req = out.request;
  std::string line;

  auto got = reader.read_line(line, kMaxHeadBytes);
  if (got.kind == Reader::Line::Kind::TooLong) return bad("Headers too large");
  if (got.kind == Reader::Line::Kind::Error) return bad("read error: " + os_error_text(got.error));
  if (line.empty()) return out;
  if (!support::is_valid_utf8(line)) return bad("read error: " + std::string(kNotUtf8));
  // The request line and headers share one budget: a request line of 768 bytes leaves 32,000 for
  // the headers. read_line refuses a line longer than what remains, so the subtraction in the loop
  // cannot wrap.
  size_t head_bytes = line.size();
  auto tokens = split_white_space(strip_line_end(line));
  if (tokens.empty()) return out;
  // Method, path and query are copied here because the header loop reuses `line`, which the tokens
  // point into.
  req.method = std::string(tokens[0]);
  for (char& c : req.method) c = ascii_upper(c);
  std::string_view target = tokens.size() > 1 ? tokens[1] : std::string_view("/");
  // Only the first "?" splits the target: "/a?b?c" gives path "/a" and query "b?c".
  size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));

  for (;;) {
    got = reader.read_line(line, kMaxHeadBytes - head_bytes);
    if (got.kind == Reader::Line::Kind::TooLong) return bad("Headers too large");
    if (got.kind == Reader::Line::Kind::Error) {
      return bad("header read error: " + os_error_text(got.error));
    }
    if (line.empty()) break;
    head_bytes += line.size();
    if (!support::is_valid_utf8(line)) return bad("header read error: " + std::string(kNotUtf8));
    std::string_view text = strip_line_end(line);
    if (text.empty()) break;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    // Assignment means that a repeated header keeps its last value.
    req.headers[support::ascii_lower(support::trim_white_space(text.substr(0, colon)))] =
        std::string(support::trim_white_space(text.substr(colon + 1)));
  }

  // Chunked encoding is looked at first, so a Content-Length beside it is not used.
  auto te = req.header("transfer-encoding");
  if (te && support::ascii_lower(*te).find("chunked") != std::string::npos) {
    if (auto read = read_chunked(reader, req.body); !read.ok()) return bad(read.error());
  } else if (auto cl = req.header("content-length")) {
    if (auto length = parse_unsigned(*cl, 10)) {
      // Compared at 64 bits, before the narrowing cast and before any body byte is stored.
      if (*length > kMaxBodyBytes) return bad("Body too large");
      int error = 0;
      if (*length > 0 && !reader.read_exact(static_cast<size_t>(*length), req.body, error)) {
        return bad("body read error: " + (error ? os_error_text(error) : std::string(kShortRead)));
      }
    }
  }
  out.kind = RequestRead::Kind::Request;
  return out;
}

}  // namespace sonvale
