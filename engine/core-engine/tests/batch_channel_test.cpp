/*
 * Exercises the channel's two ends: order of delivery, what each end sees once the other is
 * dropped, and blocking across threads. Values pass from sender to receiver through a shared
 * queue.
 */
#include "engine/core-engine/batch_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace telso {
namespace {

// A unique_ptr cannot be copied, so this also proves that values are moved through the queue.
TEST(BatchChannel, ValuesArriveInOrderAndMoveThrough) {
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
  EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(receiver.try_receive()));
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(sender.send(std::make_unique<int>(i)).has_value());
  for (int i = 1; i <= 3; ++i) {
    auto next = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<int>>(next));
    EXPECT_EQ(*std::get<std::unique_ptr<int>>(next), i);
  }
}

TEST(BatchChannel, AGoneSenderLeavesWhatItQueued) {
  auto [sender, receiver] = make_channel<int>();
  (void)sender.send(7);
  sender.drop();
  EXPECT_EQ(receiver.receive(), 7);
  // With the queue drained and the sender gone, receive returns none instead of waiting, and
  // try_receive reports disconnected rather than empty.
  EXPECT_EQ(receiver.receive(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ChannelDisconnected>(receiver.try_receive()));
}

TEST(BatchChannel, AGoneReceiverHandsSendsBackAndDropsWhatWasQueued) {
  auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
  auto queued = std::make_shared<int>(1);
  (void)sender.send(queued);
  receiver.drop();
  // A count of 1 means the queue released its own reference when the receiver was dropped.
  EXPECT_EQ(queued.use_count(), 1);
  auto back = sender.send(std::make_shared<int>(2));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(**back, 2);
}

TEST(BatchChannel, AWaitingReceiverWakesForASendFromAnotherThread) {
  auto [sender, receiver] = make_channel<std::vector<int>>();
  std::thread other([&sender = sender] {
    (void)sender.send({1, 2});
    sender.drop();
  });
  // Passes whether the send runs before or after this call starts waiting.
  EXPECT_EQ(receiver.receive(), (std::vector<int>{1, 2}));
  EXPECT_EQ(receiver.receive(), std::nullopt);
  other.join();
}

}  // namespace
}  // namespace telso
