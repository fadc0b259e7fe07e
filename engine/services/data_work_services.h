// The data book's outside work as a program installs it: the answers of
// native calls and HTTP fetches are delivered into each session's real book,
// in completion turns run by the real turn runner, with the session's own
// delivery steps and journal; work records come from one generation-counted
// table; HTTP work is performed by the Linux fetcher on its own thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/core-data/work_record_table.h"
#include "engine/core-engine/app_call_book.h"
#include "engine/core-engine/app_core.h"
#include "engine/core-engine/engine.h"
#include "engine/core-engine/fetch/fetch_worker.h"
#include "engine/core-links/plan_settlement.h"
#include "engine/core-plan/run_turn.h"
#include "engine/core-plan/split_view.h"

namespace telso {

// One per application. Deliveries and turns use it on the sessions'
// thread only.
class DataWorkServices {
 public:
  DataWorkServices();
  ~DataWorkServices();
  DataWorkServices(const DataWorkServices&) = delete;
  DataWorkServices& operator=(const DataWorkServices&) = delete;

  // The pumps' book: sessions' calls and fetches out, their answers in.
  std::shared_ptr<AppCallBook> book();
  // The records behind every session's outgoing work.
  WorkRecordTable& records();
  // The turns the book's deliveries run: the core's turn runner inside the
  // list forest's, so each turn commits or rolls back the session's windows.
  TurnRunner& turns();

 private:
  struct Parts;
  std::shared_ptr<Parts> parts_;
};

// Makes the services and installs their book with `core_starter` as the
// native-call workers' services; answers the services, which the program
// keeps for its turns' work records.
std::shared_ptr<DataWorkServices> install_data_work_services(
    std::shared_ptr<AppCoreStarter> core_starter);

// Installs the plan state's settlement after every successful turn body in
// a booted session's core host: live time, then the split frames of the
// session plan's route table at the window's facts. The session keeps no
// fold or all-columns facts yet, so `viewport` gives them; its width, when
// zero, is the session's viewport width (the host's own size when it gave
// one). With no `viewport` the session's width alone stands for the window,
// and a session without a width settles no splits. Answers the settlement,
// whose inputs the program updates when the window changes.
CorePlanSettlement& install_plan_settlement(Engine& session,
                                            std::optional<SplitViewport> viewport = std::nullopt);

// The fetch worker over the Linux fetcher; none when its thread cannot be
// started. `wake` runs on the worker thread after each batch of answers.
std::unique_ptr<FetchWorker> start_http_fetches(std::function<void()> wake, FetchBounds bounds = {},
                                                const ThreadStarter& start_thread = {});

}  // namespace telso
