/*
 * Does the slow work of the agents screen, such as listing models, changing plug-ins and testing
 * connections, and brings the results back into the shared store. The work runs before the store
 * is entered, so the lock is held just for the final assignments made through write_back. That
 * helper then advances the revision counter. change_agent_plugin differs: its caller already holds
 * the lock, and it hands the slow part to a detached thread.
 */
#include "data/store/agent_workers.h"

#include <thread>

#include "data/agents/app_install.h"
#include "data/agents/summary_models.h"
#include "support/named_thread.h"

namespace sonvale {
namespace {

// Runs `write` on the store when it is usable, then advances the counter.
template <typename Write>
void write_back(const StoreHandles& handles, Write&& write) {
  (void)with_store(*handles.slot, [&](SonvaleStore& store) {
    write(store);
    return 0;
  });
  // Advanced after the write, so a reader that sees the new count finds the new values.
  handles.revision->fetch_add(1);
}

// The kind's numeric value is the index, so agent_statuses must follow the order of AgentKind. The
// reference is for use under the store's lock.
AgentStatus& status_of(SonvaleStore& store, AgentKind kind) {
  return store.agent_statuses[static_cast<size_t>(kind)];
}

}  // namespace

void refresh_summary_models(const StoreHandles& handles, const std::string& program) {
  SummaryModelListing listing = list_summary_models(program);
  write_back(handles, [&](SonvaleStore& store) {
    for (SummaryModels& entry : store.summary_models) {
      if (entry.provider != program) continue;
      entry.models = std::move(listing.models);
      entry.caption = std::move(listing.caption);
      entry.ready = listing.available;
      entry.refreshing = false;
      // The listing has been moved from, so a second matching entry would receive emptied values.
      break;
    }
  });
}

void change_agent_plugin(SonvaleStore& store, const StoreHandles& handles, AgentKind kind,
                         bool install, std::string installed_helper) {
  // Saved before Updating overwrites it, so that a failure can restore it.
  const AgentStatus previous = status_of(store, kind);
  const AppInstallInfo info = app_install_info();
  status_of(store, kind) = AgentStatus::Updating;
  store.agents_error.clear();
  // The thread outlives this call and therefore captures copies. It must not use the `store`
  // reference, and enters the store again through write_back.
  auto started = support::start_named_thread(
      "sonvale-plugin", [handles, kind, install, previous, bundle = info.bundle,
                         installed_helper = std::move(installed_helper)] {
        auto changed = change_plugin(kind, install, bundle, installed_helper);
        write_back(handles, [&](SonvaleStore& s) {
          if (changed.ok()) {
            status_of(s, kind) = install ? AgentStatus::Plugin : AgentStatus::NotConnected;
          } else {
            s.agents_error = std::string(agent_display_name(kind)) + ": " + changed.error();
            status_of(s, kind) = previous;
          }
        });
      });
  // No worker exists to report the failure, so the status is put back here, under the lock the
  // caller holds.
  if (!started.ok()) {
    status_of(store, kind) = previous;
    store.agents_error = started.error();
    return;
  }
  started->detach();
}

void list_system_shortcuts_worker(std::atomic<bool>& running, const std::string& program) {
  // The cache is filled before the flag is cleared, so whoever sees `running` false can read the
  // new list.
  shortcut_list_cache().store(list_system_shortcuts(program));
  running.store(false);
}

void run_connection(const StoreHandles& handles, const ConnectionRequest& request,
                    const JsonGet& get) {
  ConnectionOutcome outcome;
  // A kind takes precedence over `connect`; the address check is the fallback.
  if (request.kind) {
    outcome = test_local_client(*request.kind, request.helper, request.installed_helper);
  } else if (request.connect) {
    outcome = connect_cloud_client(request.cloud_client, request.public_address);
  } else {
    outcome = check_public_address(request.public_address, get);
  }
  write_back(handles, [&](SonvaleStore& store) {
    store.connection_check_running = false;
    if (request.kind && outcome.status) status_of(store, *request.kind) = *outcome.status;
    if (outcome.remote_client_state) store.remote_client_state = *outcome.remote_client_state;
    // An error hides a message from the same outcome.
    if (outcome.error) {
      store.agents_error = *outcome.error;
    } else if (outcome.message) {
      store.agents_message = *outcome.message;
    }
  });
}

void observe_local_install(const StoreHandles& handles, AgentKind kind, const std::string& helper,
                           const std::string& home, const AgentProbe& probe,
                           std::chrono::milliseconds interval, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    // The wait comes before the probe, so the first answer takes at least one interval. With the
    // defaults, 30 probes 1 s apart block the calling thread for at least 30 s if none succeeds.
    std::this_thread::sleep_for(interval);
    if (probe(kind, helper, home) != AgentStatus::Connected) continue;
    write_back(handles,
               [&](SonvaleStore& store) { status_of(store, kind) = AgentStatus::Connected; });
    return;
  }
}

}  // namespace sonvale
