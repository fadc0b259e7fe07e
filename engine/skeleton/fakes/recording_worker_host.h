// RecordingWorkerHost: the host's side of a native-call worker's callbacks,
// as plain C functions over a context: it records each wake (its flag and
// the named thread it ran on) and each release, and lets a test wait for
// them instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/named_thread.h"

namespace telso::fakes {

class RecordingWorkerHost {
 public:
  struct Wake {
    std::uint32_t flag = 0;
    std::optional<std::string> thread;
  };

  static void wake(void* context, std::uint32_t flag);

  static void release(void* context);

  void* context();

  void wait_for_wakes(std::size_t count);
  void wait_for_release();

  std::vector<Wake> wakes() const;
  int releases() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Wake> wakes_;
  int releases_ = 0;
};

}  // namespace telso::fakes
