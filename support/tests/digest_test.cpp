/*
 * Checks the hex digests and the base64 coding against fixed texts, then base64 inputs that must
 * be refused.
 */
#include <gtest/gtest.h>

#include "support/base64.h"
#include "support/sha256.h"

namespace support {
namespace {

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(sha256_hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Base64, EncodesAndDecodesBothAlphabets) {
  struct Case {
    const char* bytes;
    const char* standard;
    const char* url_unpadded;
  };
  // The last case gives the sextets 62, 63, 62, 63, the two values whose characters differ between
  // the alphabets.
  for (auto c : {Case{"", "", ""}, Case{"f", "Zg==", "Zg"}, Case{"fo", "Zm8=", "Zm8"},
                 Case{"foo", "Zm9v", "Zm9v"}, Case{"\xfb\xff\xbf", "+/+/", "-_-_"}}) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::UrlSafe, false), c.url_unpadded);
    EXPECT_EQ(base64_decode(c.standard), c.bytes);
    EXPECT_EQ(base64_decode(c.url_unpadded, Base64Alphabet::UrlSafe), c.bytes);
  }
  // The refusals are a character outside both alphabets, a lone character whose six bits fill no
  // byte, and url-safe characters under the standard alphabet.
  EXPECT_FALSE(base64_decode("Zg=?").has_value());
  EXPECT_FALSE(base64_decode("Z").has_value());
  EXPECT_FALSE(base64_decode("-_", Base64Alphabet::Standard).has_value());
}

}  // namespace
}  // namespace support
