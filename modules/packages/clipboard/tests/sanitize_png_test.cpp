/*
 * Checks which PNG streams sanitize_png accepts, what it copies into its result and which status
 * it gives for the rest. Each test joins a stream from the png_stream.h builders, runs the
 * sanitizer once per stream and compares either the output bytes or the error. The refusal cases
 * also pin the order of the checks, since several inputs break more than one rule and must report
 * a particular one.
 */
#include "modules/packages/clipboard/sanitize_png.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/packages/clipboard/tests/png_stream.h"

namespace telso::clipboard {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Maps success to the OK status, so a stream that is wrongly accepted shows up as a status
// mismatch instead of a read of a missing error.
TelsoClipboardStatus refusal(const Bytes& bytes) {
  auto result = sanitize_png(bytes);
  return result.ok() ? TELSO_CLIPBOARD_OK : result.error();
}

TEST(SanitizePng, KeepsAValidStreamByteForByte) {
  const Bytes png = join({signature(), ihdr(), chunk("PLTE", "abc"), chunk("tRNS", "t"),
                          chunk("sRGB", "\1"), chunk("gAMA", "gama"), chunk("pHYs", "physphys1"),
                          chunk("cHRM", "c"), chunk("IDAT", "pixels"), iend()});
  auto out = sanitize_png(png);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, png);
  // Equal capacity and size mean the result holds no spare memory, even when nothing was dropped.
  EXPECT_EQ(out->capacity(), png.size());
}

// The payloads are plain words, not real frame data, so the pass rests on the chunk types and
// framing, not on what the chunks hold.
TEST(SanitizePng, AnAnimatedStreamPassesUnchanged) {
  const Bytes apng =
      join({signature(), ihdr(), chunk("acTL", "12345678"), chunk("fcTL", "frame"),
            chunk("IDAT", "first"), chunk("fcTL", "frame2"), chunk("fdAT", "second"), iend()});
  auto out = sanitize_png(apng);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, apng);
}

TEST(SanitizePng, DropsUnknownAncillaryChunksAndWhatFollowsIend) {
  const Bytes kept = join({signature(), ihdr(), chunk("IDAT", "x"), iend()});
  // A lower-case first letter marks a chunk as ancillary in PNG, so even the made-up "zzzz" is
  // dropped, whereas "ABCD" in EachRefusal is critical and refused.
  for (const char* type : {"tEXt", "iTXt", "zTXt", "eXIf", "iCCP", "tIME", "zzzz"}) {
    const Bytes png = join({signature(), ihdr(), chunk(type, "meta data"), chunk("IDAT", "x"),
                            iend(), Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}});
    auto out = sanitize_png(png);
    ASSERT_TRUE(out.ok()) << type;
    EXPECT_EQ(*out, kept) << type;
  }
}

TEST(SanitizePng, EachRefusal) {
  const Bytes sig = signature();
  Bytes cut = join({sig, ihdr(), chunk("IDAT", "pixels")});
  // Takes three of the four CRC bytes off the last chunk, so its declared length runs past the end
  // of the data.
  cut.resize(cut.size() - 3);
  Bytes short_tail = join({sig, ihdr()});
  // A chunk needs at least 12 bytes for length, type and CRC, so 11 bytes cannot hold even an
  // empty one.
  short_tail.insert(short_tail.end(), 11, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    TelsoClipboardStatus status;
  };
  // Rows with two faults fix the order: the type letters are judged before the missing IHDR and
  // before the CRC, and the CRC before the unknown critical type.
  const std::vector<Case> cases = {
      {"empty", {}, TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE},
      {"seven bytes", Bytes(sig.begin(), sig.begin() + 7), TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE},
      {"wrong signature", join({Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, ihdr(), iend()}),
       TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE},
      {"bare signature", sig, TELSO_CLIPBOARD_MISSING_IHDR},
      {"header only", join({sig, ihdr()}), TELSO_CLIPBOARD_MISSING_IEND},
      {"cut chunk", cut, TELSO_CLIPBOARD_TRUNCATED_CHUNK},
      {"eleven bytes left", short_tail, TELSO_CLIPBOARD_TRUNCATED_CHUNK},
      {"data first", join({sig, chunk("IDAT", "x"), iend()}), TELSO_CLIPBOARD_MISSING_IHDR},
      {"digit in type", join({sig, chunk("IH1R", "x"), iend()}),
       TELSO_CLIPBOARD_INVALID_CHUNK_TYPE},
      {"bad type before bad crc", join({sig, ihdr(), chunk("ID@T", "x", 7), iend()}),
       TELSO_CLIPBOARD_INVALID_CHUNK_TYPE},
      {"bad crc", join({sig, ihdr(), chunk("IDAT", "x", 7), iend()}),
       TELSO_CLIPBOARD_BAD_CHUNK_CRC},
      {"unknown critical with bad crc", join({sig, ihdr(), chunk("ABCD", "x", 7), iend()}),
       TELSO_CLIPBOARD_BAD_CHUNK_CRC},
      {"unknown critical", join({sig, ihdr(), chunk("ABCD", "x"), iend()}),
       TELSO_CLIPBOARD_UNKNOWN_CRITICAL_CHUNK},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.status) << c.what;
}

TEST(SanitizePng, TheSizeLimitComesFirst) {
  // All zeros is no PNG signature either, so this status shows that the size is tested before any
  // content.
  Bytes huge(TELSO_CLIPBOARD_MAX_BYTES + 1, 0);
  EXPECT_EQ(refusal(huge), TELSO_CLIPBOARD_PAYLOAD_TOO_LARGE);
  // Exactly at the limit the stream is read: here one large data chunk.
  const Bytes head = join({signature(), ihdr()});
  const Bytes tail = iend();
  // The 12 is the framing of the data chunk itself, which makes the joined stream exactly as long
  // as the limit.
  const std::size_t data = TELSO_CLIPBOARD_MAX_BYTES - head.size() - tail.size() - 12;
  const Bytes big = join({head, chunk("IDAT", std::string(data, 'p')), tail});
  ASSERT_EQ(big.size(), TELSO_CLIPBOARD_MAX_BYTES);
  auto out = sanitize_png(big);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), big.size());
}

}  // namespace
}  // namespace telso::clipboard
