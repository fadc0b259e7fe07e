/*
 * Fails outside work through write-once slots that its waiters share.
 */
#include "engine/core-engine/loader.h"

#include "support/check.h"

namespace telso {

void CompletionSlot::fail(WorkFailure failure) {
  support::expect(!completed_, "completion slot not yet taken");
  completed_ = true;
  failure_ = std::move(failure);
}

void close_loader(Loader& loader) {
  loader.closed = true;
  // Taken out first, so the loader is already closed and its pending map empty while the slots are
  // being failed.
  std::map<std::uint64_t, PendingWork> pending = std::move(loader.pending);
  loader.pending.clear();
  for (auto& [id, work] : pending) {
    work.completion->fail({SessionStatus::Ended, kLoaderClosed});
    for (const auto& part : work.parts) part->fail({SessionStatus::Ended, kLoaderClosed});
  }
  loader.registered_parts.clear();
  loader.issued = 0;
}

}  // namespace telso
