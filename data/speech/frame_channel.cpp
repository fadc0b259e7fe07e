/*
 * Passes messages from one thread to another through a ring with two growing counters. The sender
 * alone advances `sent_` and the receiver alone `received_`, so their difference is the number of
 * messages waiting. `send` publishes the slot that the last `reserve` returned, so the slot must
 * be filled between the two.
 */
#include "data/speech/frame_channel.h"

#include <cerrno>

#include "support/check.h"

namespace sonvale {

FrameChannel::FrameChannel() {
  support::expect(sem_init(&posted_, 0, 0) == 0, "frame channel semaphore made");
}

FrameChannel::~FrameChannel() {
  sem_destroy(&posted_);
}

FrameChannel::Message* FrameChannel::reserve() {
  if (closed_.load(std::memory_order_relaxed)) return nullptr;
  uint64_t sent = sent_.load(std::memory_order_relaxed);
  // With 70 sent and 6 received all 64 slots are taken; once 7 are received, slot 70 % 64 = 6 is
  // free.
  if (sent - received_.load(std::memory_order_acquire) >= kCapacity) return nullptr;
  return &ring_[sent % kCapacity];
}

void FrameChannel::send() {
  sent_.fetch_add(1, std::memory_order_release);
  sem_post(&posted_);
}

void FrameChannel::close() {
  closed_.store(true, std::memory_order_release);
  sem_post(&posted_);
}

bool FrameChannel::receive(Message& out) {
  while (true) {
    while (sem_wait(&posted_) != 0) {
      support::expect(errno == EINTR, "frame channel semaphore waited on");
    }
    uint64_t received = received_.load(std::memory_order_relaxed);
    if (received < sent_.load(std::memory_order_acquire)) {
      const Message& m = ring_[received % kCapacity];
      out.count = m.count;
      std::copy(m.samples.begin(), m.samples.begin() + m.count, out.samples.begin());
      // Stored after the copy, as it hands the slot back to the sender.
      received_.store(received + 1, std::memory_order_release);
      return true;
    }
    if (closed_.load(std::memory_order_acquire)) {
      // Leave the close's post for any later call.
      sem_post(&posted_);
      return false;
    }
  }
}

}  // namespace sonvale
