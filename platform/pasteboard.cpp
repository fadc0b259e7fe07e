/*
 * Keeps one piece of text in memory behind a mutex and lets another pasteboard take its place.
 * Setting and clearing both go through write, which updates text, transient mark and change count
 * under one lock. Readers return copies taken under the same lock.
 */
#include "platform/pasteboard.h"

#include <atomic>
#include <mutex>

#include "platform/automation_mode.h"

namespace platform {
namespace {

class ProcessPasteboard final : public Pasteboard {
 public:
  void set_string(std::string_view text) override { write(std::string(text), false); }
  void set_transient_string(std::string_view text) override { write(std::string(text), true); }
  void clear() override { write(std::nullopt, false); }
  bool transient() const override {
    std::lock_guard lock(mutex_);
    return transient_;
  }
  std::optional<std::string> string() const override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::uint64_t change_count() const override {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  void write(std::optional<std::string> text, bool transient) {
    std::lock_guard lock(mutex_);
    // Clearing stores no string at all, whereas setting an empty text stores an empty string.
    text_ = std::move(text);
    transient_ = transient;
    // Counts writes, not differences: setting the same text twice moves it by two.
    ++changes_;
  }

  mutable std::mutex mutex_;
  bool transient_ = false;
  std::optional<std::string> text_;
  std::uint64_t changes_ = 0;
};

std::atomic<Pasteboard*> current{nullptr};

}  // namespace

Pasteboard& system_pasteboard() {
  static ProcessPasteboard instance;
  return instance;
}

Pasteboard* set_pasteboard(Pasteboard* pasteboard) {
  return current.exchange(pasteboard);
}

Pasteboard& current_pasteboard() {
  Pasteboard* p = current.load();
  return p ? *p : system_pasteboard();
}

void pasteboard_set_string(std::string_view text) {
  if (is_automation_mode()) return;
  current_pasteboard().set_string(text);
}

}  // namespace platform
