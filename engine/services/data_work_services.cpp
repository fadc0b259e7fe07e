/*
 * Ties the record table, the turn runners and the app-call book into one shared block, and
 * connects sessions to it. The book asks session_side for a session's delivery steps and journal,
 * so a session needs its dispatcher by then. Plan settlement is installed separately for each
 * session, after boot, and the HTTP worker is started on its own, independent of the block.
 */
#include "engine/services/data_work_services.h"

#include <algorithm>

#include "engine/core-engine/app_call_services.h"
#include "engine/core-engine/delivery/book_app_calls.h"
#include "engine/core-engine/fetch/httplib_fetcher.h"
#include "engine/core-engine/session_delivery_host.h"
#include "engine/core-engine/session_journal.h"
#include "engine/core-plan/forest/forest_turns.h"
#include "engine/core-plan/run_turn.h"
#include "engine/core-plan/settle/split_projection.h"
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

// Members are built in this order and destroyed in reverse. The forest runner is built from
// core_turns, and the book from turns and records, so each must stay below what it is given.
struct DataWorkServices::Parts {
  WorkRecordTable records;
  CoreTurnRunner core_turns;
  ForestTurnRunner turns{core_turns};
  BookAppCalls calls{session_side, turns, records};
};

DataWorkServices::DataWorkServices() : parts_(std::make_shared<Parts>()) {}
DataWorkServices::~DataWorkServices() = default;

// The returned pointer addresses the book but shares ownership of the whole block, so it stays
// usable after the DataWorkServices object is gone.
std::shared_ptr<AppCallBook> DataWorkServices::book() {
  // The book shares the parts' lifetime: a worker keeps them alive.
  return std::shared_ptr<AppCallBook>(parts_, &parts_->calls);
}

WorkRecordTable& DataWorkServices::records() {
  return parts_->records;
}

TurnRunner& DataWorkServices::turns() {
  return parts_->turns;
}

CorePlanSettlement& install_plan_settlement(Engine& session,
                                            std::optional<SplitViewport> viewport) {
  support::expect(session.booted() && session.running->core != nullptr, "a booted session");
  CoreHost* host = downcast_core_host(*session.running->core);
  support::expect(host != nullptr, "a session whose core has its host");
  SplitSettlementInputs inputs;
  if (session.running->plan) inputs.routes = split_route_table(*session.running->plan);
  const SessionViewport& window = session.publication.viewport;
  // Width in whole points, never negative: the host's float loses its fraction, and the 1/64 pt
  // width is divided by 64, so 64000 gives 1000.
  const auto width = static_cast<std::uint32_t>(
      window.host_size ? std::max(0.0f, window.host_width) : std::max(0, window.width) / 64);
  // A given viewport is kept even if its width is still 0 after this fallback; without one, a zero
  // width leaves inputs.viewport unset.
  if (viewport) {
    if (viewport->width == 0) viewport->width = width;
    inputs.viewport = viewport;
  } else if (width > 0) {
    inputs.viewport.emplace();
    inputs.viewport->width = width;
  }
  auto settlement = std::make_unique<CorePlanSettlement>(std::move(inputs));
  // The reference is taken before ownership moves to the host. The settlement itself stays at the
  // same address, so the reference holds until the host drops or replaces it.
  CorePlanSettlement& installed = *settlement;
  host->plan_settlement = std::move(settlement);
  return installed;
}

std::shared_ptr<DataWorkServices> install_data_work_services(
    std::shared_ptr<AppCoreStarter> core_starter) {
  auto services = std::make_shared<DataWorkServices>();
  // The installed services receive the book pointer, which keeps the shared block alive
  // independently of the object returned here.
  install_app_call_services(AppCallServices{std::move(core_starter), services->book()});
  return services;
}

std::unique_ptr<FetchWorker> start_http_fetches(std::function<void()> wake, FetchBounds bounds,
                                                const ThreadStarter& start_thread) {
  return start_fetch_worker(std::make_shared<HttplibFetcher>(bounds), std::move(wake),
                            start_thread);
}

}  // namespace telso
