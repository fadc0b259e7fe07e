#include "platform/pasteboard.h"

#include <atomic>
#include <mutex>

#include "platform/automation_mode.h"

namespace platform {
namespace {

class ProcessPasteboard final : public Pasteboard {
 public:
  void set_string(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_ = std::string(text);
    ++changes_;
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
  mutable std::mutex mutex_;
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

void pasteboard_set_string(std::string_view text) {
  if (is_automation_mode()) return;
  Pasteboard* p = current.load();
  (p ? *p : system_pasteboard()).set_string(text);
}

}  // namespace platform
