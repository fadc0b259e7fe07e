// The services a program installs for the data book's outside work: HTTP
// work leaves on the worker over the Linux fetcher and its answer comes back
// through the pump.
#include "engine/services/data_work_services.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/skeleton/fakes/fake_app_call_book.h"

namespace telso {
namespace {

TEST(DataWorkServices, HttpWorkGoesOutOverTheLinuxFetcherAndComesBack) {
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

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
  fetch.work.ticket = 1;
  fetch.request.method = "GET";
  fetch.request.url = "http://127.0.0.1:" + std::to_string(port) + "/hello";
  book.queued_fetches.push_back({{fetch}, {}});
  ASSERT_TRUE(pump_fetches(*worker, book, session));
  {
    std::unique_lock<std::mutex> hold(lock);
    woken.wait(hold, [&] { return wakes > 0; });
  }
  ASSERT_TRUE(pump_fetches(*worker, book, session));
  EXPECT_EQ(worker->outstanding, 0u);
  ASSERT_EQ(book.delivered_answers.size(), 1u);
  EXPECT_EQ(book.delivered_answers[0].first.ticket, 1u);
  const auto* response = std::get_if<ResponseAnswer>(&book.delivered_answers[0].second);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "hi");

  server.stop();
  serving.join();
}

}  // namespace
}  // namespace telso
