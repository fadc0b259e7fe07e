// A workspace with the applications a test declares, for tests of callers.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace platform {

class FakeWorkspace : public Workspace {
 public:
  std::set<std::string, std::less<>> schemes;                    // lower case, without ':'
  std::map<std::string, std::string, std::less<>> applications;  // bundle id -> path

  bool can_open_url(std::string_view url) const override {
    auto colon = url.find(':');
    return colon != std::string_view::npos && schemes.count(url.substr(0, colon)) > 0;
  }
  std::optional<std::string> application_path_for_bundle_id(
      std::string_view bundle_id) const override {
    auto it = applications.find(bundle_id);
    if (it == applications.end()) return std::nullopt;
    return it->second;
  }
  // Records what was opened; `open_refusal` answers instead when set.
  support::Status<std::string> open_url(std::string_view url) const override {
    opened.emplace_back(url);
    if (open_refusal) return support::Err{*open_refusal};
    return support::Unit{};
  }
  support::Status<std::string> open_file(const std::string& path) const override {
    opened.push_back(path);
    if (open_refusal) return support::Err{*open_refusal};
    return support::Unit{};
  }

  mutable std::vector<std::string> opened;
  std::optional<std::string> open_refusal;
};

// Puts a workspace in place for one scope.
class ScopedWorkspace {
 public:
  explicit ScopedWorkspace(const Workspace& workspace) : previous_(set_workspace(&workspace)) {}
  ~ScopedWorkspace() { set_workspace(previous_); }
  ScopedWorkspace(const ScopedWorkspace&) = delete;
  ScopedWorkspace& operator=(const ScopedWorkspace&) = delete;

 private:
  const Workspace* previous_;
};

}  // namespace platform
