// System facts of the home snapshot that a test declares.
#pragma once

#include "data/views/home_facts.h"

namespace sonvale {

// Answers from public fields that a test may change between two builds of the model; the getters
// return copies, so a model already built keeps its values.
class FakeHomeFacts final : public HomeFacts {
 public:
  std::vector<platform::InstalledBundle> apps;
  std::optional<std::string> version;
  bool update_service = false;
  AppInstallInfo install{"/home/user", "/opt/sonvale", "/opt/sonvale/bin/sonvale-mcp",
                         InstallLocation::Applications};
  RemoteAccessSnapshot remote;

  std::vector<platform::InstalledBundle> installed_apps() const override { return apps; }
  std::optional<std::string> bundle_version() const override { return version; }
  bool update_service_started() const override { return update_service; }
  AppInstallInfo install_info() const override { return install; }
  // The path is ignored: a test sets `remote` directly.
  RemoteAccessSnapshot remote_access(const std::optional<std::filesystem::path>&) const override {
    return remote;
  }
};

// Puts facts in place for one scope.
class ScopedHomeFacts {
 public:
  // Keeps a pointer to `facts`, which must therefore outlive the scope. The facts replaced are
  // remembered and put back on destruction, so nested scopes must end in reverse order.
  explicit ScopedHomeFacts(const HomeFacts& facts) : previous_(set_home_facts(&facts)) {}
  ~ScopedHomeFacts() { set_home_facts(previous_); }
  // A copy would put the previous facts back a second time.
  ScopedHomeFacts(const ScopedHomeFacts&) = delete;
  ScopedHomeFacts& operator=(const ScopedHomeFacts&) = delete;

 private:
  const HomeFacts* previous_;
};

}  // namespace sonvale
