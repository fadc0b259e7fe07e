// A first-in-first-out channel between two threads: one sending end and one
// receiving end, each learning when the other end has been dropped. Values
// are moved through it, never copied; a send never blocks.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace telso {

namespace channel_detail {

template <typename T>
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<T> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
};

}  // namespace channel_detail

template <typename T>
class ChannelSender {
 public:
  ChannelSender() = default;
  explicit ChannelSender(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      drop();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~ChannelSender() { drop(); }

  // Queues the value, or hands it back when the receiving end is gone.
  std::optional<T> send(T value) {
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      if (shared_->receiver_gone) return std::optional<T>(std::move(value));
      shared_->queue.push_back(std::move(value));
    }
    shared_->changed.notify_one();
    return std::nullopt;
  }

  // Dropping the end tells the receiver, which still takes what is queued.
  void drop() {
    if (!shared_) return;
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      shared_->sender_gone = true;
    }
    shared_->changed.notify_one();
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

struct ChannelEmpty {};
struct ChannelDisconnected {};

template <typename T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  explicit ChannelReceiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      drop();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~ChannelReceiver() { drop(); }

  // Waits for the next value; none once the sender is gone and nothing is
  // left queued.
  std::optional<T> receive() {
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->changed.wait(hold, [&] { return !shared_->queue.empty() || shared_->sender_gone; });
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return std::optional<T>(std::move(value));
  }

  // The next value without waiting.
  std::variant<T, ChannelEmpty, ChannelDisconnected> try_receive() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->queue.empty()) {
      if (shared_->sender_gone) return ChannelDisconnected{};
      return ChannelEmpty{};
    }
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return value;
  }

  // Dropping the end drops what is still queued; later sends fail.
  void drop() {
    if (!shared_) return;
    std::deque<T> left;
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      shared_->receiver_gone = true;
      left.swap(shared_->queue);
    }
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {ChannelSender<T>(shared), ChannelReceiver<T>(shared)};
}

}  // namespace telso
