// What the home snapshot reads of the system besides the store, behind one
// narrow interface: the installed applications, the bundle's version, the
// update service, where the application is installed, and the remote access
// state; and the process-wide caches that keep slow answers off the lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/agents/app_install.h"
#include "platform/workspace.h"

namespace sonvale {

struct RemoteClientView {
  std::string id;
  std::string name;
  bool flag = false;

  friend bool operator==(const RemoteClientView&, const RemoteClientView&) = default;
};

// The remote MCP access as its server and tunnel report it.
struct RemoteAccessSnapshot {
  std::vector<RemoteClientView> clients;
  std::string public_origin;
  std::string message;
  std::string tunnel_status = "stopped";
  double client_count = 0;
  bool tunnel_up = false;

  friend bool operator==(const RemoteAccessSnapshot&, const RemoteAccessSnapshot&) = default;
};

class HomeFacts {
 public:
  virtual ~HomeFacts() = default;
  // (identifier, name), sorted as the scan keeps them.
  virtual std::vector<platform::InstalledBundle> installed_apps() const = 0;
  // The version the application bundle declares, when it declares one.
  virtual std::optional<std::string> bundle_version() const = 0;
  virtual bool update_service_started() const = 0;
  virtual AppInstallInfo install_info() const = 0;
  virtual RemoteAccessSnapshot remote_access(
      const std::optional<std::filesystem::path>& data_dir) const = 0;
};

// This machine: the desktop entries scanned once per process; no bundle
// version (no Info.plist) and no update service; the install information of
// the agents module; the application itself runs no remote server or tunnel,
// so the remote access lists no clients and its tunnel is "stopped".
const HomeFacts& system_home_facts();
// Returns the facts replaced; nullptr restores the system's.
const HomeFacts* set_home_facts(const HomeFacts* facts);
const HomeFacts& home_facts();

// Whether the notes agent's program exists, looked up at most once per 10
// seconds for the same program text; the lock is held during a lookup so
// that concurrent snapshots never look twice.
class ProgramLookupCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Lookup = std::function<bool(std::string_view program)>;
  ProgramLookupCache(Clock clock, Lookup lookup)
      : clock_(std::move(clock)), lookup_(std::move(lookup)) {}
  bool found(std::string_view program);

 private:
  struct Entry {
    std::string program;
    std::chrono::steady_clock::time_point at;
    bool found = false;
  };
  std::mutex mutex_;
  Clock clock_;
  Lookup lookup_;
  std::optional<Entry> last_;
};

// The process's cache over the agent program lookup.
ProgramLookupCache& program_lookup_cache();

}  // namespace sonvale
