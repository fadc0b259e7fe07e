/*
 * Checks the keyed hash against two fixed results, for an empty message and for the bytes 0 to 14,
 * and checks that reply identities count up by one from a nonzero number.
 */
#include "engine/core-engine/reply_identity.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/siphash.h"

namespace telso {
namespace {

TEST(SipHash, ReferenceVectorsOfTheTwoFourForm) {
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> message;
  EXPECT_EQ(support::siphash(2, 4, key, message), 0x726fdb47dd0e0e31ull);
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(support::siphash(2, 4, key, message), 0xa129ca6149be45e5ull);
}

TEST(ReplyIdentity, CountsUpWithTaggedIdentities) {
  const ReplyIdentity a = next_reply_identity();
  const ReplyIdentity b = next_reply_identity();
  EXPECT_NE(a.counter, 0u);
  EXPECT_EQ(b.counter, a.counter + 1);
  for (const ReplyIdentity& r : {a, b}) {
    // Bit 52 is set and no higher bit is, so a tag fits a double exactly.
    EXPECT_GE(r.tag, 1ull << 52);
    EXPECT_LT(r.tag, 1ull << 53);
  }
  EXPECT_NE(a.tag, b.tag);
}

}  // namespace
}  // namespace telso
