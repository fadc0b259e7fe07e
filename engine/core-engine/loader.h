// Loader: the outside work a session has issued and not yet seen answered;
// closing it answers every pending item with a failure.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-engine/session_status.h"

namespace telso {

struct WorkFailure {
  SessionStatus status = SessionStatus::Ended;
  std::string text;
};

// Written once; completing a slot twice is a broken invariant.
class CompletionSlot {
 public:
  void fail(WorkFailure failure);
  bool completed() const { return completed_; }
  const std::optional<WorkFailure>& failure() const { return failure_; }

 private:
  bool completed_ = false;
  std::optional<WorkFailure> failure_;
};

// The slots are shared with whoever waits for the answer.
struct PendingWork {
  std::shared_ptr<CompletionSlot> completion = std::make_shared<CompletionSlot>();
  std::vector<std::shared_ptr<CompletionSlot>> parts;
};

struct Loader {
  std::map<std::uint64_t, PendingWork> pending;  // by work id
  bool closed = false;
  std::vector<std::shared_ptr<void>> registered_parts;
  std::uint64_t issued = 0;
};

inline constexpr const char* kLoaderClosed =
    "loader closed: start a new loader before issuing work";

// Marks the loader closed and fails every pending item, then each of its
// parts, in work-id order, with Ended.
void close_loader(Loader& loader);

}  // namespace telso
