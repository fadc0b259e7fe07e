// The store slot: the one place the store lives, behind one lock, with the
// revision counter that tells the interface the data changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "data/store/store.h"
#include "support/poison_mutex.h"
#include "support/result.h"

namespace sonvale {

// Empty until the store is opened.
using StoreSlot = support::PoisonMutex<std::optional<SonvaleStore>>;
// Whoever changes what the interface shows adds 1 after releasing the lock.
using RevisionCounter = std::atomic<uint64_t>;

inline constexpr std::string_view kStoreNotInitialized = "store not initialized";
inline constexpr std::string_view kStoreLockPoisoned = "store lock poisoned";

// The two shared references that the application core and its worker
// threads hold.
struct StoreHandles {
  std::shared_ptr<StoreSlot> slot;
  std::shared_ptr<RevisionCounter> revision;
};

// The process's pair, made on first use and shared by every window.
StoreHandles process_store_handles();
// A new, private pair (automation mode makes one per start).
StoreHandles new_store_handles();

// Fills an empty slot: the data directory by the application's rule, then
// `SonvaleStore::load` (or `SonvaleStore::create` without a directory), one
// `publish_hud`, and the store goes into the slot; all under the lock. A
// slot that already holds a store is left as it is. Fails with
// "store lock poisoned".
support::Status<std::string> open_store(
    StoreSlot& slot, const std::optional<std::filesystem::path>& host_application_support);

// Runs `work` on the store under the lock: fails with "store lock poisoned"
// or "store not initialized" without running it.
template <typename Work>
auto with_store(StoreSlot& slot, Work&& work)
    -> support::Result<decltype(work(std::declval<SonvaleStore&>())), std::string> {
  auto locked = slot.lock();
  if (!locked.ok()) return support::Err{std::string(kStoreLockPoisoned)};
  auto& guard = *locked;
  if (!guard->has_value()) return support::Err{std::string(kStoreNotInitialized)};
  return work(**guard);
}

}  // namespace sonvale
