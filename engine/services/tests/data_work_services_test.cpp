// The services a program installs: HTTP work leaves on the worker over the
// Linux fetcher and its answer comes back through the pump; the installed
// turns and settlement split a route and commit a list window.
#include "engine/services/data_work_services.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core-plan/adapters/tests/one_list_forest.h"
#include "engine/core/journal/store_commit.h"
#include "engine/core/store/node_property.h"
#include "engine/core/store/node_style.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/skeleton/fakes/fake_app_call_book.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

// Runs one GET against a local server through the real worker and a fake book. The first pump
// sends the queued fetch out, the worker's wake signals that answers are ready, and the second
// pump delivers them to the book.
TEST(DataWorkServices, HttpWorkGoesOutOverTheLinuxFetcherAndComesBack) {
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
  });
  // Binding to a free port before the serving thread starts makes the port known for the URL and
  // avoids clashes with other processes. The loop below then waits until the server is running.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  // The wake callback captures these by reference and runs on the worker's thread. They are
  // declared before the worker so that they are destroyed after it.
  std::mutex lock;
  std::condition_variable woken;
  int wakes = 0;
  std::unique_ptr<FetchWorker> worker = start_http_fetches([&] {
    std::lock_guard<std::mutex> hold(lock);
    ++wakes;
    woken.notify_all();
  });
  ASSERT_NE(worker, nullptr);

  Engine session;
  session.session_id = 5;
  session.running.emplace();
  session.running->core = std::make_unique<CoreState>();
  fakes::FakeAppCallBook book;
  OutgoingFetch fetch;
  fetch.work.kind = 2;
  // The ticket ties the answer to its request; the delivered answer is checked for the same number
  // below.
  fetch.work.ticket = 1;
  fetch.request.method = "GET";
  fetch.request.url = "http://127.0.0.1:" + std::to_string(port) + "/hello";
  book.queued_fetches.push_back({{fetch}, {}});
  ASSERT_TRUE(pump_fetches(*worker, book, session));
  {
    std::unique_lock<std::mutex> hold(lock);
    // Waiting on the counter rather than on the notification alone means that a wake arriving
    // before this line is not lost.
    woken.wait(hold, [&] { return wakes > 0; });
  }
  ASSERT_TRUE(pump_fetches(*worker, book, session));
  // After the second pump no fetch may still be counted as under way.
  EXPECT_EQ(worker->outstanding, 0u);
  ASSERT_EQ(book.delivered_answers.size(), 1u);
  EXPECT_EQ(book.delivered_answers[0].first.ticket, 1u);
  const auto* response = std::get_if<ResponseAnswer>(&book.delivered_answers[0].second);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "hi");

  // The server is stopped first because the serving thread stays in its listen call until then,
  // and join would wait for it.
  server.stop();
  serving.join();
}

// A session whose plan routes "mail" (a tab, split at 300 pt) and "thread"
// below it (280 pt from 900 pt), with the window 1000 pt wide: one turn
// through the installed turns mounts a split container with both entries
// and opens the "inbox" list's window; the body's settlement frames the
// entries and the turn's end commits the window.
TEST(DataWorkServices, InstalledTurnsSettleRouteSplitsAndCommitWindows) {
  testing::PlanBuilder b;
  // Appends a route row whose pattern is its name behind a slash. The parent is the index of an
  // earlier row, so "thread" below names 0, the row of "mail".
  const auto route = [&](const char* name, std::optional<std::uint32_t> parent, bool tab) {
    RouteRow row{};
    row.name = b.text(name);
    row.pattern = b.text(std::string("/") + name);
    row.pages = row.detents = b.text("");
    row.parent = parent;
    row.tab = tab;
    b.tables.routes.push_back(row);
  };
  route("mail", std::nullopt, true);
  route("thread", 0, false);
  // The rows hold points, while the styles checked at the end are in 1/64 pt. The 1000 pt window
  // is past the 900 pt that "thread" needs, so both splits can apply.
  b.tables.route_splits.push_back(RouteSplitRow{0, 300, 0, 0, 0});
  b.tables.route_splits.push_back(RouteSplitRow{1, 280, 900, 0, 0});
  b.value(Value::unit());
  auto decoded = decode_plan(b.bytes());
  ASSERT_TRUE(decoded) << to_string(decoded.error());

  Engine session;
  session.running.emplace();
  session.running->plan = std::make_shared<const Plan>(std::move(decoded).value());
  session.running->core = std::make_unique<CoreState>();
  CoreState& core = *session.running->core;
  core.store = std::make_shared<CoreStoreParts>();
  auto driver = std::make_unique<fakes::RecordingLayoutDriver>();
  // The store keeps a plain pointer while the layout owns the driver, so the pointer is read
  // before the move on the next line empties the unique_ptr.
  core.store->driver = driver.get();
  core.layout.driver = std::move(driver);
  core.layout.typography = std::make_shared<TypographyCell>();
  core.transaction = make_core_turn_steps(core);
  // The host must be attached to the core before install_plan_settlement runs, because that call
  // expects to find it there.
  auto host = std::make_shared<CoreHost>();
  core.host_context = host;
  host->router.emplace();
  host->router->tab = "mail";
  Visit mail_visit, thread_visit;
  mail_visit.id = 1;
  mail_visit.name = "mail";
  thread_visit.id = 2;
  thread_visit.name = "thread";
  host->router->tabs = {Tab{"mail", {mail_visit, thread_visit}}};
  // Stored in 1/64 pt: 64000 units, which the settlement turns back into the 1000 points expected
  // below.
  session.publication.viewport.width = 1000 * 64;

  DataWorkServices services;
  // No viewport is passed, so the settlement takes the session's width alone. The route specs come
  // from the plan, which is why it was set on the session first.
  const CorePlanSettlement& settlement = install_plan_settlement(session);
  ASSERT_TRUE(settlement.splits && settlement.splits->viewport);
  EXPECT_EQ(settlement.splits->viewport->width, 1000u);
  EXPECT_EQ(settlement.splits->routes.specs.size(), 2u);

  // The root and the list are mounted in a turn of their own, since the forest fixture and the
  // main turn's body both need their ids.
  const std::optional<RootAndList> nodes = mount_root_and_list(core, services.turns());
  ASSERT_TRUE(nodes);
  const CoreId root = nodes->root;
  const CoreId list = nodes->list;
  CoreId container, mail, thread;
  OneListForest inbox(core, *nodes);
  // Answers the list's request with a single row at index 0 and a new length of 1. This is the row
  // expected among the committed rows at the end.
  inbox.spec.answer = [](const ListState&,
                   const ListGeometry&) -> support::Result<RunsPatch, ListStateError> {
    RunsPatch patch;
    patch.changed_rows.push_back({0, RowValue{"r0", Value::text("r0"), Value::number(0), 0, false}});
    patch.new_length = 1;
    return patch;
  };
  SessionListForest& forest = inbox.install(*host, "inbox");

  // The node texts are held in this pool; text_value reserves an entry for each string and wraps
  // it as a column value.
  const auto texts = SharedPool<std::string>::create();
  const auto text_value = [&](const char* text) {
    return NodeValueEntry{0, 0, std::move(reserve_and_insert(texts, std::string(text))).value(), 0};
  };
  // One turn does everything in order: mount the nodes, write their values, open the list window,
  // then settle. Settlement comes last because it frames the entries that the earlier steps set
  // up. The node ids are assigned to variables outside the body so that the styles can be looked
  // up after the turn.
  const TurnResult r =
      services.turns().run(core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& c) {
                             container = *create_mounted_node(c, "", {true, root}, 0, 0, 0, nullptr, {});
                             mail = *create_mounted_node(c, "", {true, container}, 0, 0, 0, nullptr, {});
                             thread = *create_mounted_node(c, "", {true, container}, 0, 0, 0, nullptr, {});
                             EXPECT_EQ(set_node_value_column(c, container, 3, NodeValueEntry{3, 1, {}, 1}),
                                       CoreStatus::Success);
                             // The texts "1" and "2" equal the ids of the mail and thread visits
                             // in the router's tab, which lets each node be matched to its route
                             // entry.
                             EXPECT_EQ(set_node_value_column(c, mail, 2, text_value("1")),
                                       CoreStatus::Success);
                             EXPECT_EQ(set_node_value_column(c, thread, 2, text_value("2")),
                                       CoreStatus::Success);
                             CoreHost& h = *downcast_core_host(c.core);
                             {
                               // The inner block ends this mutable borrow of the list forest
                               // before the settlement is called with the same host.
                               auto cell = h.list_forest.borrow_mut();
                               EXPECT_TRUE(cell->get()->open_list_window("inbox", {}, {}).ok());
                             }
                             const CoreStatus s = h.plan_settlement->settle_after_body(c, h, 0);
                             // A failed settlement is recorded as a trap on the turn, so it shows
                             // up in the turn's result instead of passing as a normal output.
                             if (!is_success(s)) c.set_trap(s);
                             return TurnOutput{};
                           }),
                           {});
  ASSERT_TRUE(r.ok()) << static_cast<int>(r.error().code);
  // Gives nothing when the node has no write for the key, so an unset style fails the comparison
  // instead of dereferencing a null pointer.
  const auto style = [&](CoreId node, std::uint16_t key) -> std::optional<StyleValue> {
    const auto write = node_style_value(*core.store, node, key);
    if (!write) return std::nullopt;
    return write->value;
  };
  // Both values are 300 * 64 = 19200 units: the 300 pt of the "mail" split appears on mail under
  // key 1 and on thread under key 22.
  EXPECT_EQ(style(mail, 1), length_value(300 * 64));
  EXPECT_EQ(style(thread, 22), length_value(300 * 64));
  // The record is looked up by the list node's identity, not by name, so the name check below also
  // proves that "inbox" was bound to that node.
  const ForestListRecord* record = forest.state().directory->record(forest_identity(list));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->name, "inbox");
  ASSERT_EQ(record->committed_rows.size(), 1u);
  // Once the turn has ended, the window opened in the body must have been committed and no longer
  // be listed as open.
  EXPECT_TRUE(forest.state().windows_by_name.empty());
}

}  // namespace
}  // namespace telso
