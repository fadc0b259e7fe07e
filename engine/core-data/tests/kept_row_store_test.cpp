// The kept-rows store's pending requests.
#include "engine/core-data/kept_row_store.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(KeptRowStore, PendingRequestIsTakenOnce) {
  KeptRowStore store;
  EXPECT_FALSE(store.scope);
  EXPECT_FALSE(store.changed);
  KeptDigest digest{};
  digest[0] = 7;
  store.pending.emplace(12, PendingKeptRequest{3, digest});
  EXPECT_FALSE(store.take_pending(11));
  EXPECT_EQ(store.take_pending(12), (PendingKeptRequest{3, digest}));
  EXPECT_FALSE(store.take_pending(12));
  EXPECT_FALSE(store.changed);  // taking a pending request keeps no answer
}

}  // namespace
}  // namespace telso
