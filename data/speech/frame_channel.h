// FrameChannel: the bounded channel that carries captured call audio from
// the device's real-time thread to the thread that writes it to the worker.
//
// One sender and one receiver. The ring of 64 fixed-size messages is made
// once; the sender fills a message in place and publishes it with one
// atomic store and a semaphore post, so sending never waits, allocates or
// takes a lock. The receiver waits on the semaphore.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "data/speech/call_pipe.h"

namespace sonvale {

class FrameChannel {
 public:
  static constexpr size_t kCapacity = 64;

  struct Message {
    uint32_t count = 0;  // at most 1024
    std::array<float, kMaxFrameSamples> samples;
  };

  FrameChannel();
  ~FrameChannel();
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Sender. The next free message to fill, or nullptr when the channel is
  // full or closed; `send` publishes it.
  Message* reserve();
  void send();
  // No more messages come; the receiver ends once it has taken the rest.
  void close();

  // Receiver. Waits for the next message; false once the channel is closed
  // and empty.
  bool receive(Message& out);

 private:
  std::array<Message, kCapacity> ring_;
  // Counters of messages sent and received; each slot is used at
  // `count % kCapacity`.
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> received_{0};
  std::atomic<bool> closed_{false};
  // One post per message sent and one at the close.
  sem_t posted_;
};

}  // namespace sonvale
