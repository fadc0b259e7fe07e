// The agents screen's workers write their results into the store once and
// advance the revision counter.
#include "data/store/agent_workers.h"

#include <gtest/gtest.h>

#include <thread>

#include "data/agents/testing/fake_programs.h"

namespace sonvale {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

// Gives each test its own temporary directory for both PATH and HOME, so a program such as ollama
// is looked up among the scripts the test wrote. The workers reach the store through the handles
// alone, so checks go through the slot and the revision counter.
class AgentWorkers : public ::testing::Test {
 protected:
  AgentWorkers()
      : path_("PATH", dir_ / "bin"),
        home_("HOME", dir_ / "home"),
        agent_("TELSO_AGENT", std::nullopt) {
    // New handles come with an empty slot. The store has to be put in here under the lock, or the
    // workers would have nowhere to write their results.
    handles_ = new_store_handles();
    auto locked = handles_.slot->lock();
    **locked = SonvaleStore::create();
  }

  template <typename Read>
  auto read(Read&& r) {
    // The lambda returns by value, so the caller gets a copy taken under the lock and never a
    // reference that outlives it.
    return with_store(*handles_.slot, [&](SonvaleStore& s) { return r(s); }).value();
  }
  // Waits until the counter reaches `revision`.
  bool reached(uint64_t revision) {
    // At 500 rounds of 10 ms this gives up after about five seconds. The final load decides the
    // answer, so a change during the last sleep still counts.
    for (int i = 0; i < 500 && handles_.revision->load() < revision; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return handles_.revision->load() >= revision;
  }

  // Must stay above the environment members: they are initialized in declaration order and build
  // their paths from this directory.
  TempDir dir_;
  ScopedEnv path_, home_, agent_;
  StoreHandles handles_;
};

TEST_F(AgentWorkers, ARefreshWritesItsEntryOnce) {
  (void)with_store(*handles_.slot, [](SonvaleStore& s) {
    // Entry 3 is the one the "ollama" refresh fills. The flag is set beforehand so that clearing
    // it can be observed.
    s.summary_models[3].refreshing = true;
    return 0;
  });
  write_script(dir_ / "bin/ollama", "printf 'NAME ID\\nqwen:7b abc\\n'\n");
  refresh_summary_models(handles_, "ollama");
  EXPECT_EQ(handles_.revision->load(), 1u);
  auto entry = read([](SonvaleStore& s) { return s.summary_models[3]; });
  // The script prints a header row and one model row with an ID column. One entry means the header
  // was skipped and the ID dropped.
  EXPECT_EQ(entry.models, (std::vector<SummaryModel>{{"qwen:7b", "qwen:7b"}}));
  EXPECT_EQ(entry.caption, "1 model");
  EXPECT_TRUE(entry.ready);
  EXPECT_FALSE(entry.refreshing);
  // An entry that is not there: dropped, the counter still moves.
  refresh_summary_models(handles_, "custom");
  EXPECT_EQ(handles_.revision->load(), 2u);
}

TEST_F(AgentWorkers, AFailedPluginChangePutsThePreviousStatusBack) {
  (void)with_store(*handles_.slot, [&](SonvaleStore& s) {
    s.agent_statuses[0] = AgentStatus::Connected;
    // The call returns with the status at Updating and the outcome follows later. The wait
    // therefore sits outside with_store, where the lock is free for the worker.
    change_agent_plugin(s, handles_, AgentKind::ClaudeCode, true, dir_ / "none");
    EXPECT_EQ(s.agent_statuses[0], AgentStatus::Updating);
    return 0;
  });
  ASSERT_TRUE(reached(1));
  EXPECT_EQ(read([](SonvaleStore& s) { return s.agent_statuses[0]; }), AgentStatus::Connected);
  EXPECT_EQ(read([](SonvaleStore& s) { return s.agents_error; }),
            "Claude Code: Update or install the agent CLI first.");
}

TEST_F(AgentWorkers, ConnectionChecksStoreWhatTheyFound) {
  (void)with_store(*handles_.slot, [](SonvaleStore& s) {
    s.connection_check_running = true;
    return 0;
  });
  ConnectionRequest request;
  request.public_address = "https://x.test";
  // The callback replaces the network fetch. It answers 200 with a resource equal to the public
  // address plus "/mcp", which the check accepts as reachable.
  run_connection(handles_, request, [](const std::string&) {
    support::JsonValue doc = support::JsonValue::object();
    doc.set("resource", "https://x.test/mcp");
    return support::Result<std::pair<uint16_t, support::JsonValue>, std::string>(
        std::pair{uint16_t{200}, doc});
  });
  EXPECT_EQ(handles_.revision->load(), 1u);
  EXPECT_FALSE(read([](SonvaleStore& s) { return s.connection_check_running; }));
  EXPECT_EQ(read([](SonvaleStore& s) { return s.agents_message; }),
            "Sonvale is reachable through the cloud connection.");
}

TEST_F(AgentWorkers, TheApprovalWaitStopsAtTheFirstConnectedProbe) {
  int probes = 0;
  auto connects_third = [&](AgentKind, const std::string&, const std::string&) {
    // The increment comes first, so calls one and two report NotConnected and call three
    // Connected.
    return ++probes == 3 ? AgentStatus::Connected : AgentStatus::NotConnected;
  };
  observe_local_install(handles_, AgentKind::Cursor, "/h", "/home", connects_third,
                        std::chrono::milliseconds(1), 30);
  EXPECT_EQ(probes, 3);
  EXPECT_EQ(handles_.revision->load(), 1u);
  EXPECT_EQ(read([](SonvaleStore& s) { return s.agent_statuses[2]; }), AgentStatus::Connected);
  probes = 0;
  auto never = [&](AgentKind, const std::string&, const std::string&) {
    ++probes;
    return AgentStatus::NotConnected;
  };
  observe_local_install(handles_, AgentKind::VsCode, "/h", "/home", never,
                        std::chrono::milliseconds(1), 30);
  // Without a connection all 30 allowed probes are used. The counter keeps the 1 from the Cursor
  // run, as an unchanged status is not announced.
  EXPECT_EQ(probes, 30);
  EXPECT_EQ(handles_.revision->load(), 1u) << "nothing changed";
}

}  // namespace
}  // namespace sonvale
