// PoisonMutex<T>: a mutex-guarded value that remembers when a holder failed.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "support/result.h"

namespace support {

// Returned by lock() once a holder has failed. The value may be half
// changed, so it is not handed out again; callers answer with their own
// text (such as "store lock poisoned"). The mark never clears.
struct Poisoned {};

// A value behind one mutex. A holder fails when its guard ends while an
// exception unwinds through it, or when it calls Guard::mark_failed(); from
// then on every lock() reports Poisoned instead of handing out the value.
template <typename T>
class PoisonMutex {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) mark_failed();
      owner_->mutex_.unlock();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Poisons the mutex: the holder left the value in a state others must
    // not trust.
    void mark_failed() { owner_->poisoned_.store(true, std::memory_order_release); }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    int exceptions_;
  };

  template <typename... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Waits for the mutex. When it is poisoned the mutex is released again at
  // once and Poisoned is returned.
  Result<Guard, Poisoned> lock() {
    mutex_.lock();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      return Err{Poisoned{}};
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace support
