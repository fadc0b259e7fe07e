/*
 * Supplies the default answers about this machine, and a process-wide pointer that can put another
 * implementation in their place. home_facts() reads that pointer on each call and falls back to
 * the built-in object when it is null. The program lookup is cached separately, so replacing the
 * facts does not change what found() answers.
 */
#include "data/views/home_facts.h"

#include <atomic>

#include "data/agents/program_lookup.h"

namespace sonvale {
namespace {

class SystemHomeFacts final : public HomeFacts {
 public:
  std::vector<platform::InstalledBundle> installed_apps() const override {
    static const std::vector<platform::InstalledBundle> apps = platform::installed_bundles();
    return apps;
  }
  std::optional<std::string> bundle_version() const override { return std::nullopt; }
  bool update_service_started() const override { return false; }
  AppInstallInfo install_info() const override { return app_install_info(); }
  RemoteAccessSnapshot remote_access(const std::optional<std::filesystem::path>&) const override {
    return {};
  }
};

std::atomic<const HomeFacts*> g_facts{nullptr};

constexpr std::chrono::seconds kLookupReuse{10};

}  // namespace

const HomeFacts& system_home_facts() {
  static SystemHomeFacts facts;
  return facts;
}

// Only the pointer is stored, so the caller keeps ownership and the object must outlive every use
// through home_facts().
const HomeFacts* set_home_facts(const HomeFacts* facts) {
  return g_facts.exchange(facts);
}

const HomeFacts& home_facts() {
  const HomeFacts* facts = g_facts.load();
  return facts != nullptr ? *facts : system_home_facts();
}

bool ProgramLookupCache::found(std::string_view program) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // Just one program is remembered, so alternating between two names looks up each time. An age of
  // 9.9 s truncates to 9 and is reused; from 10 s on the lookup runs again.
  if (last_ && last_->program == program) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - last_->at);
    // A clock that went backwards keeps the answer too.
    if (age < kLookupReuse) return last_->found;
  }
  const bool found = lookup_(program);
  last_ = Entry{std::string(program), now, found};
  return found;
}

ProgramLookupCache& program_lookup_cache() {
  static ProgramLookupCache cache(
      [] { return std::chrono::steady_clock::now(); },
      [](std::string_view program) { return find_executable(program).has_value(); });
  return cache;
}

}  // namespace sonvale
