#include "engine/services/data_work_services.h"

#include "engine/core-engine/app_call_services.h"
#include "engine/core-engine/delivery/book_app_calls.h"
#include "engine/core-engine/fetch/httplib_fetcher.h"
#include "engine/core-engine/session_delivery_host.h"
#include "engine/core-engine/session_journal.h"
#include "engine/core-plan/run_turn.h"
#include "support/check.h"

namespace telso {

namespace {

// A session's side of one delivery: its own steps over its dispatcher, and
// its journal.
BookAppCalls::SessionSide session_side(Engine& session) {
  support::expect(session.dispatcher != nullptr, "a session built with its dispatcher");
  return BookAppCalls::SessionSide{
      std::make_unique<SessionDeliveryHost>(session, *session.dispatcher),
      std::make_unique<SessionJournalRecorder>(session.journal)};
}

}  // namespace

struct DataWorkServices::Parts {
  WorkRecordTable records;
  CoreTurnRunner turns;
  BookAppCalls calls{session_side, turns, records};
};

DataWorkServices::DataWorkServices() : parts_(std::make_shared<Parts>()) {}
DataWorkServices::~DataWorkServices() = default;

std::shared_ptr<AppCallBook> DataWorkServices::book() {
  // The book shares the parts' lifetime: a worker keeps them alive.
  return std::shared_ptr<AppCallBook>(parts_, &parts_->calls);
}

WorkRecordTable& DataWorkServices::records() {
  return parts_->records;
}

std::shared_ptr<DataWorkServices> install_data_work_services(
    std::shared_ptr<AppCoreStarter> core_starter) {
  auto services = std::make_shared<DataWorkServices>();
  install_app_call_services(AppCallServices{std::move(core_starter), services->book()});
  return services;
}

std::unique_ptr<FetchWorker> start_http_fetches(std::function<void()> wake, FetchBounds bounds,
                                                const ThreadStarter& start_thread) {
  return start_fetch_worker(std::make_shared<HttplibFetcher>(bounds), std::move(wake),
                            start_thread);
}

}  // namespace telso
