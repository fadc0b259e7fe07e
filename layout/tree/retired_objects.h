// The retired objects of the layout tree's large containers: each frees one
// element per step, so that discarding a list or a map of any size costs
// the turn that lets go of it nothing.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "layout/tree/retirement_queue.h"

namespace telso {

// A discarded list (of buffers, owned buffers or tagged records): each step
// drops the last element left.
template <typename T>
class RetiredElements final : public RetiredObject {
 public:
  explicit RetiredElements(std::vector<T> elements) : elements_(std::move(elements)) {}
  bool step() override {
    if (elements_.empty()) return false;
    elements_.pop_back();
    return !elements_.empty();
  }
  std::size_t left() const { return elements_.size(); }

 private:
  std::vector<T> elements_;
};

// A discarded ordered map or set: each step frees its first element.
template <typename Ordered>
class RetiredOrdered final : public RetiredObject {
 public:
  explicit RetiredOrdered(Ordered ordered) : ordered_(std::move(ordered)) {}
  bool step() override {
    if (ordered_.empty()) return false;
    ordered_.erase(ordered_.begin());
    return true;
  }

 private:
  Ordered ordered_;
};

// Queues a container that is large enough to be worth a drain; a small
// one is dropped where it is.
template <typename Object, typename Container>
void retire_or_drop(RetirementQueue& queue, Container container, std::size_t small = 8) {
  if (container.size() <= small) return;
  RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::Object, 0);
  r.object = std::make_unique<Object>(std::move(container));
  queue.push(std::move(r));
}

}  // namespace telso
