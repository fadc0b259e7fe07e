/*
 * Checks writing, reading and creating UUIDs. One fixed sample is written in both letter cases and
 * read back from each accepted form, and faulty texts must give an exact message. New identifiers
 * are checked for their version and variant bits, for surviving a round trip through text, and for
 * not repeating.
 */
#include "support/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace support {
namespace {

// Byte 6 carries version 4 in its upper half and byte 8 the variant in its top two bits; the hex
// letters make the letter case visible.
constexpr Uuid kSample{{0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x0F}};

TEST(Uuid, WritesHyphenatedForms) {
  EXPECT_EQ(kSample.to_upper_string(), "A1B2C3D4-0000-4000-8000-00000000000F");
  EXPECT_EQ(kSample.to_lower_string(), "a1b2c3d4-0000-4000-8000-00000000000f");
}

// The forms differ in length: 32 bare digits, 36 with hyphens, 38 with braces and 45 with the
// nine-character prefix.
TEST(Uuid, ReadsEveryStandardFormInEitherCase) {
  for (const char* text : {
           "a1b2c3d4-0000-4000-8000-00000000000f",
           "A1B2C3D4-0000-4000-8000-00000000000F",
           "a1b2c3d400004000800000000000000F",
           "{a1b2c3d4-0000-4000-8000-00000000000f}",
           "urn:uuid:a1b2c3d4-0000-4000-8000-00000000000f",
           "URN:UUID:A1B2C3D4-0000-4000-8000-00000000000F",
       }) {
    auto parsed = Uuid::parse(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, kSample) << text;
  }
}

TEST(Uuid, DescribesTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The length is judged first and selects the form, so 36 characters plus two spaces are read as
  // the braced form and fail at position 0. Positions count from the start of the whole text,
  // prefix included, and a byte outside ASCII is shown in hex.
  const Case cases[] = {
      {"not-a-uuid", "invalid length: expected 32, 36, 38 or 45 characters, found 10"},
      {"", "invalid length: expected 32, 36, 38 or 45 characters, found 0"},
      {"a1b2c3d4-0000-4000-8000-00000000000g",
       "invalid character: expected a hexadecimal digit, found 'g' at 35"},
      {"a1b2c3d4+0000-4000-8000-00000000000f", "invalid character: expected '-', found '+' at 8"},
      {"a1b2c3d4-00000-400-8000-00000000000f", "invalid character: expected '-', found '0' at 13"},
      {"a1b2c3d4-0000-4000-8000-0000000000\xC3\xA9",
       "invalid character: expected a hexadecimal digit, found byte 0xC3 at 34"},
      {"(a1b2c3d4-0000-4000-8000-00000000000f)", "invalid character: expected '{', found '(' at 0"},
      {"{a1b2c3d4-0000-4000-8000-00000000000f]",
       "invalid character: expected '}', found ']' at 37"},
      {"urn:uuix:a1b2c3d4-0000-4000-8000-00000000000f", "invalid prefix: expected \"urn:uuid:\""},
      {"urn:uuid:a1b2c3d4-0000-4000-8000-00000000000\x80",
       "invalid character: expected a hexadecimal digit, found byte 0x80 at 44"},
      {"a1b2c3d4-0000-4000-8000-00000000000f  ", "invalid character: expected '{', found 'a' at 0"},
  };
  for (const Case& c : cases) {
    auto parsed = Uuid::parse(c.text);
    // Stops before error() is called on a result that holds a value.
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(Uuid, NewIdentifiersAreRandomVersion4) {
  std::set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    const Uuid id = Uuid::new_v4();
    EXPECT_EQ(id.version(), 4);
    // Keeps the top two bits, which must be 10, so byte 8 lies between 80 and BF.
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
    EXPECT_EQ(*Uuid::parse(id.to_upper_string()), id);
    seen.insert(id);
  }
  // The set drops duplicates, so a repeated identifier would leave fewer than 100; with 122 random
  // bits a chance repeat is negligible.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace support
