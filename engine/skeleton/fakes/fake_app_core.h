// FakeAppCore and FakeAppCoreStarter: an application core answering native
// calls from a script, on whatever thread calls it, with a gate that holds
// calls back until the test opens it. Everything recorded is guarded, since
// the worker thread writes it while the test reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-engine/app_core.h"
#include "support/named_thread.h"

namespace telso::fakes {

class FakeAppCore final : public AppCore {
 public:
  struct Call {
    std::string name;
    std::vector<Value> arguments;
    std::optional<std::string> thread;  // the named thread it ran on
  };

  // Answers by call name; a name without one fails with "no handler for
  // <name>".
  void answer(const std::string& name, support::Result<Value, std::string> result);

  // Holds every call until opened.
  void close_gate();
  void open_gate();
  // Waits until a call is held at the gate.
  void wait_for_held_call();

  std::vector<Call> calls() const;

  support::Result<Value, std::string> handle_host_call(std::string_view name,
                                                       std::span<const Value> arguments) override;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, support::Result<Value, std::string>> answers_;
  std::vector<Call> calls_;
  bool gate_open_ = true;
  int held_ = 0;
};

class FakeAppCoreStarter final : public AppCoreStarter {
 public:
  std::shared_ptr<FakeAppCore> core = std::make_shared<FakeAppCore>();
  std::shared_ptr<std::atomic<std::uint64_t>> revision =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  // Set to fail every start with this text.
  void refuse(std::string text);

  struct Start {
    std::string data_directory;
    std::optional<std::string> thread;
  };
  std::vector<Start> starts() const;

  support::Result<AppCoreHandle, std::string> start(const std::string& data_directory) override;

 private:
  mutable std::mutex lock_;
  std::optional<std::string> refusal_;
  std::vector<Start> starts_;
};

}  // namespace telso::fakes
