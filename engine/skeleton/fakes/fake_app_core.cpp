/*
 * Answers native calls from a table of scripted results, and starts of the core from a scripted
 * refusal or one shared core. A single mutex guards the table, the call log and the gate. One
 * condition variable serves both directions: a call arriving at the gate, and the gate opening.
 */
#include "engine/skeleton/fakes/fake_app_core.h"

namespace telso::fakes {

void FakeAppCore::answer(const std::string& name, support::Result<Value, std::string> result) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.insert_or_assign(name, std::move(result));
}

void FakeAppCore::close_gate() {
  std::lock_guard<std::mutex> hold(lock_);
  gate_open_ = false;
}

void FakeAppCore::open_gate() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    gate_open_ = true;
  }
  changed_.notify_all();
}

void FakeAppCore::wait_for_held_call() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return held_ > 0; });
}

std::vector<FakeAppCore::Call> FakeAppCore::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

support::Result<Value, std::string> FakeAppCore::handle_host_call(
    std::string_view name, std::span<const Value> arguments) {
  std::unique_lock<std::mutex> hold(lock_);
  calls_.push_back(Call{std::string(name), std::vector<Value>(arguments.begin(), arguments.end()),
                        support::current_thread_name()});
  // Raised before the wait so that wait_for_held_call can see it. With the gate open the wait
  // never releases the lock, so held_ goes 0, 1, 0 unseen.
  ++held_;
  changed_.notify_all();
  changed_.wait(hold, [&] { return gate_open_; });
  --held_;
  // Looked up after the gate, so an answer set while the call is held still counts.
  auto it = answers_.find(std::string(name));
  if (it == answers_.end()) return support::Err{"no handler for " + std::string(name)};
  return it->second;
}

void FakeAppCoreStarter::refuse(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  refusal_ = std::move(text);
}

std::vector<FakeAppCoreStarter::Start> FakeAppCoreStarter::starts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return starts_;
}

support::Result<AppCoreHandle, std::string> FakeAppCoreStarter::start(
    const std::string& data_directory) {
  std::lock_guard<std::mutex> hold(lock_);
  // Logged before the refusal check, so refused starts appear too.
  starts_.push_back(Start{data_directory, support::current_thread_name()});
  if (refusal_) return support::Err{*refusal_};
  return AppCoreHandle{core, revision};
}

}  // namespace telso::fakes
