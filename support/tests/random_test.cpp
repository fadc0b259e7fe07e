#include "support/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace support {
namespace {

TEST(Random, FillsEveryByte) {
  EXPECT_TRUE(secure_random_bytes({}).ok());
  // A byte that is never written would stay at its start value in every
  // round; 32 rounds make a false alarm about one in 2^256.
  std::vector<std::uint8_t> ever_nonzero(4096, 0);
  for (int round = 0; round < 32; ++round) {
    std::vector<std::uint8_t> bytes(4096, 0);
    ASSERT_TRUE(secure_random_bytes(bytes).ok());
    for (std::size_t i = 0; i < bytes.size(); ++i) ever_nonzero[i] |= bytes[i];
  }
  for (std::size_t i = 0; i < ever_nonzero.size(); ++i) EXPECT_NE(ever_nonzero[i], 0) << i;
}

}  // namespace
}  // namespace support
