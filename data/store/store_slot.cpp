/*
 * Creates the shared slot and counter, and fills the slot at most once, holding its lock from the
 * check until the store is in place.
 */
#include "data/store/store_slot.h"

#include "data/model/data_directory.h"
#include "platform/automation_mode.h"

namespace sonvale {

StoreHandles new_store_handles() {
  return {std::make_shared<StoreSlot>(std::nullopt), std::make_shared<RevisionCounter>(0)};
}

StoreHandles process_store_handles() {
  // A local static is initialized once even when threads race here; the copies returned all point
  // to the same slot and counter.
  static const StoreHandles handles = new_store_handles();
  return handles;
}

support::Status<std::string> open_store(
    StoreSlot& slot, const std::optional<std::filesystem::path>& host_application_support) {
  auto data_dir = app_data_directory(host_application_support, platform::is_automation_mode());
  auto locked = slot.lock();
  if (!locked.ok()) return support::Err{std::string(kStoreLockPoisoned)};
  auto& guard = *locked;
  if (guard->has_value()) return support::Unit{};
  SonvaleStore store = data_dir ? SonvaleStore::load(*data_dir) : SonvaleStore::create();
  store.publish_hud();
  *guard = std::move(store);
  return support::Unit{};
}

}  // namespace sonvale
