// The agents screen's work off the main thread: summary-model refreshes,
// plug-in changes, the shortcut listing, client connection checks and the
// wait for a client's approval. Each worker touches the store once, under its
// lock, and then advances the revision counter.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "data/agents/agent_kind.h"
#include "data/agents/agent_plugins.h"
#include "data/agents/client_install.h"
#include "data/store/store_slot.h"

namespace sonvale {

// Lists the program's models and writes them into its entry, clearing the
// entry's refreshing mark. An unknown entry or an unusable store drops the
// result; the counter advances either way.
void refresh_summary_models(const StoreHandles& handles, const std::string& program);

// With the store locked: marks the kind as updating, clears the agents error
// and starts the plug-in worker ("sonvale-plugin"), which sets the final
// status (plug-in installed, or not connected after a removal) or puts the
// previous status back with the agents error "{display name}: {failure}".
void change_agent_plugin(SonvaleStore& store, const StoreHandles& handles, AgentKind kind,
                         bool install,
                         std::string installed_helper = std::string(kInstalledHelper));

// Fills the process's shortcut cache, then clears `running`.
void list_system_shortcuts_worker(std::atomic<bool>& running,
                                  const std::string& program = std::string(kShortcutsProgram));

// The connection check's inputs: a client to test, or (without one) the
// cloud client to connect, or the public address to check.
struct ConnectionRequest {
  std::optional<AgentKind> kind;
  std::string helper;
  std::string public_address;
  std::string cloud_client;
  bool connect = false;
  std::string installed_helper = std::string(kInstalledHelper);
};

// Runs the check and stores what it found; clears the running mark.
void run_connection(const StoreHandles& handles, const ConnectionRequest& request,
                    const JsonGet& get);

// After an install that the client confirms on its own screen: probes up to
// `attempts` times, `interval` apart, and stores "connected" at the first
// probe that answers it; otherwise changes nothing.
using AgentProbe =
    std::function<AgentStatus(AgentKind, const std::string& helper, const std::string& home)>;
void observe_local_install(const StoreHandles& handles, AgentKind kind, const std::string& helper,
                           const std::string& home, const AgentProbe& probe,
                           std::chrono::milliseconds interval = std::chrono::seconds(1),
                           int attempts = 30);

}  // namespace sonvale
