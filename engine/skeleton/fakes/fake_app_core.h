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
  void answer(const std::string& name, support::Result<Value, std::string> result) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.insert_or_assign(name, std::move(result));
  }

  // Holds every call until opened.
  void close_gate() {
    std::lock_guard<std::mutex> hold(lock_);
    gate_open_ = false;
  }
  void open_gate() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      gate_open_ = true;
    }
    changed_.notify_all();
  }
  // Waits until a call is held at the gate.
  void wait_for_held_call() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return held_ > 0; });
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

  support::Result<Value, std::string> handle_host_call(std::string_view name,
                                                       std::span<const Value> arguments) override {
    std::unique_lock<std::mutex> hold(lock_);
    calls_.push_back(Call{std::string(name), std::vector<Value>(arguments.begin(), arguments.end()),
                          support::current_thread_name()});
    ++held_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return gate_open_; });
    --held_;
    auto it = answers_.find(std::string(name));
    if (it == answers_.end()) return support::Err{"no handler for " + std::string(name)};
    return it->second;
  }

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
  void refuse(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    refusal_ = std::move(text);
  }

  struct Start {
    std::string data_directory;
    std::optional<std::string> thread;
  };
  std::vector<Start> starts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return starts_;
  }

  support::Result<AppCoreHandle, std::string> start(const std::string& data_directory) override {
    std::lock_guard<std::mutex> hold(lock_);
    starts_.push_back(Start{data_directory, support::current_thread_name()});
    if (refusal_) return support::Err{*refusal_};
    return AppCoreHandle{core, revision};
  }

 private:
  mutable std::mutex lock_;
  std::optional<std::string> refusal_;
  std::vector<Start> starts_;
};

}  // namespace telso::fakes
