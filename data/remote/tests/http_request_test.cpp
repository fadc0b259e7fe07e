/*
 * Feeds raw bytes from memory to the HTTP request reader and checks which of three outcomes comes
 * back: a request, nothing to answer, or a bad request with its exact error text. The tables cover
 * bodies by length and by chunks, and the limits are tried both at their last allowed byte and one
 * past it. The error texts are compared in full, so rewording one in the reader breaks these
 * tests.
 */
#include "data/remote/http_request.h"

#include <gtest/gtest.h>

namespace sonvale {
namespace {

RequestRead read(std::string_view bytes) {
  MemorySource source(bytes);
  return read_http_request(source);
}

TEST(HttpRequestReader, RequestLineAndHeaders) {
  // One input for several rules: the method is upper-cased, header names match in any case, values
  // lose their outer spaces and a line without a colon is skipped.
  auto r = read(
      "get /mcp?x=1&y=2 HTTP/1.1\r\nContent-TYPE:  text/plain \r\nno colon here\r\n"
      "X-A: 1\r\nx-a: 2\r\n\r\n");
  ASSERT_EQ(r.kind, RequestRead::Kind::Request);
  EXPECT_EQ(r.request.method, "GET");
  EXPECT_EQ(r.request.path, "/mcp");
  EXPECT_EQ(r.request.query, "x=1&y=2");
  EXPECT_EQ(r.request.header("content-type"), "text/plain");
  EXPECT_EQ(r.request.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.request.header("X-A"), "2");
  // The two are Content-Type and X-A; the second x-a replaced the first.
  EXPECT_EQ(r.request.headers.size(), 2u);
  EXPECT_TRUE(r.request.body.empty());

  // A lone method with a bare line feed is still a request and gets the path "/".
  auto bare = read("DELETE\n");
  ASSERT_EQ(bare.kind, RequestRead::Kind::Request);
  EXPECT_EQ(bare.request.method, "DELETE");
  EXPECT_EQ(bare.request.path, "/");
  EXPECT_EQ(bare.request.query, "");
}

TEST(HttpRequestReader, NothingToAnswer) {
  // Blank first lines count like a closed connection, so they get no error answer.
  for (std::string_view input : {"", "\r\n", "   \t \r\n", " "}) {
    EXPECT_EQ(read(input).kind, RequestRead::Kind::NoRequest) << input;
  }
}

TEST(HttpRequestReader, Bodies) {
  struct Case {
    std::string input;
    std::string body;
  };
  // A length that is no number or is negative means no body, while a leading plus sign is
  // accepted. Bytes after the stated length are left out, and chunk extensions such as ";name=v"
  // are ignored.
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello"},
      {"POST / HTTP/1.1\r\ncontent-length: +3\r\n\r\nabc", "abc"},
      {"POST / HTTP/1.1\r\nContent-Length: five\r\n\r\nhello", ""},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\nhello", ""},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nhello", ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n5;name=v\r\nhello\r\n"
       "+3\r\nabc\r\n0\r\n",
       "helloabc"},
      // A chunked body wins over Content-Length; an early end ends the body.
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n"
       "0123456789\r\n",
       "0123456789"},
  };
  for (const auto& c : cases) {
    auto r = read(c.input);
    ASSERT_EQ(r.kind, RequestRead::Kind::Request) << c.input << r.error;
    EXPECT_EQ(r.request.body, c.body) << c.input;
  }
}

TEST(HttpRequestReader, Refusals) {
  const std::string max_body(kMaxBodyBytes, 'x');
  struct Case {
    std::string input;
    std::string error;
  };
  // 2097153 is one byte over the body limit. Hexadecimal 200000 is 2097152, so that chunk fills
  // the limit exactly and the single byte after it is refused. 10000000000000000 is 2 to the power
  // 64, one more than 64 bits can hold.
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 2097153\r\n\r\n", "Body too large"},
      {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort",
       "body read error: failed to fill "
       "whole buffer"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "Invalid chunk size"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "Invalid chunk size"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n+\r\n", "Invalid chunk size"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
       "Invalid chunk size"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" + max_body +
           "\r\n1\r\nx\r\n",
       "Body too large"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
       "chunk body read: failed to fill whole buffer"},
      // A size line can never be this long; it is not buffered to its end.
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(40'000, '0'),
       "Invalid chunk size"},
      {"GET /\xff HTTP/1.1\r\n\r\n", "read error: stream did not contain valid UTF-8"},
      {"GET / HTTP/1.1\r\nX: \xc3\x28\r\n\r\n",
       "header read error: stream did not contain valid UTF-8"},
      {"GET /" + std::string(kMaxHeadBytes, 'a') + " HTTP/1.1\r\n\r\n", "Headers too large"},
  };
  for (const auto& c : cases) {
    auto r = read(c.input);
    // Only the first 80 bytes are printed, since some inputs are megabytes long.
    ASSERT_EQ(r.kind, RequestRead::Kind::Bad) << c.input.substr(0, 80);
    EXPECT_EQ(r.error, c.error) << c.input.substr(0, 80);
  }
  // The counterpart of the first refusal: exactly the limit is accepted.
  auto exact = read("POST / HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n" + max_body);
  ASSERT_EQ(exact.kind, RequestRead::Kind::Request);
  EXPECT_EQ(exact.request.body.size(), kMaxBodyBytes);
}

TEST(HttpRequestReader, HeadBudgetCountsEveryLineWithItsEnd) {
  const std::string request_line = "GET / HTTP/1.1\r\n";
  // Filler header lines so that the head, blank line included, is exactly
  // at the limit; one byte more is refused.
  auto head_of = [&](size_t total) {
    std::string head = request_line;
    size_t rest = total - head.size() - 2;  // the blank line
    while (rest > 0) {
      size_t line = std::min<size_t>(rest, 1000);
      // Never leaves a remainder of 1 to 5 bytes, because a filler line takes at least 4 for "X:"
      // and its line end. With 1003 bytes to fill, the line becomes 997 and leaves 6, not 3.
      if (rest - line > 0 && rest - line < 6) line = rest - 6;
      std::string h = "X:" + std::string(line - 4, 'v') + "\r\n";
      head += h;
      rest -= h.size();
    }
    return head + "\r\n";
  };
  std::string at_limit = head_of(kMaxHeadBytes);
  // Checks the helper itself, or the two limit checks would prove nothing.
  ASSERT_EQ(at_limit.size(), kMaxHeadBytes);
  EXPECT_EQ(read(at_limit).kind, RequestRead::Kind::Request);
  std::string over = head_of(kMaxHeadBytes + 1);
  ASSERT_EQ(over.size(), kMaxHeadBytes + 1);
  auto r = read(over);
  ASSERT_EQ(r.kind, RequestRead::Kind::Bad);
  EXPECT_EQ(r.error, "Headers too large");
}

}  // namespace
}  // namespace sonvale
