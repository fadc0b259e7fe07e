// CallbackList: boxed callbacks called front first, each removed once it
// answers that it is done.
#pragma once

#include <functional>
#include <list>
#include <utility>

namespace telso {

template <typename... Args>
class CallbackList {
 public:
  using Callback = std::function<bool(Args...)>;

  void push(Callback callback) { callbacks_.push_back(std::move(callback)); }
  bool empty() const { return callbacks_.empty(); }
  std::size_t size() const { return callbacks_.size(); }
  // Releases every callback.
  void drop() { callbacks_.clear(); }

  // Calls the first callback, then releases the whole list.
  void call_once(Args... args) {
    if (!callbacks_.empty()) (void)callbacks_.front()(args...);
    drop();
  }

  // Calls the first callback and removes it when it answers true; answers
  // whether the list is now empty.
  bool call_until_done(Args... args) {
    if (!callbacks_.empty() && callbacks_.front()(args...)) callbacks_.pop_front();
    return callbacks_.empty();
  }

 private:
  std::list<Callback> callbacks_;
};

}  // namespace telso
