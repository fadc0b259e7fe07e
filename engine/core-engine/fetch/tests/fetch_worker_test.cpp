/*
 * Runs the URL splitter and the real fetcher against a local server, then drives the fetch worker
 * with a gated fetcher in its place. The worker tests need no sleeps: the gate holds the first
 * fetch until the test opens it, and a wake counter tells the test when to pump again. Fetches and
 * cancellations are queued in a fake book, pump_fetches moves them to the worker, and answers come
 * back through the same book. The gate, the counter and the server's slow handler each pair a
 * mutex with a condition variable, because the test and another thread share them.
 */
#include "engine/core-engine/fetch/fetch_worker.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core-engine/fetch/httplib_fetcher.h"
#include "engine/skeleton/fakes/fake_app_call_book.h"
#include "support/named_thread.h"

namespace telso {
namespace {

using fakes::FakeAppCallBook;

// Covers scheme lowering, the "/" put before a bare query, the removed fragment, and each reason
// for rejection: another scheme, an empty authority, user information and no scheme at all.
TEST(SplitFetchUrl, SchemesAuthoritiesAndPaths) {
  struct Case {
    const char* url;
    bool ok;
    const char* origin;
    const char* path;
  };
  const Case cases[] = {
      {"https://example.com/a/b?q=1", true, "https://example.com", "/a/b?q=1"},
      {"HTTP://127.0.0.1:8080", true, "http://127.0.0.1:8080", "/"},
      {"http://h?x=1#frag", true, "http://h", "/?x=1"},
      {"http://h/p#frag", true, "http://h", "/p"},
      {"ftp://h/file", false, "", ""},
      {"file:///etc/passwd", false, "", ""},
      {"http:///nohost", false, "", ""},
      {"https://user:secret@h/", false, "", ""},
      {"example.com/a", false, "", ""},
  };
  for (const Case& c : cases) {
    auto target = split_fetch_url(c.url);
    ASSERT_EQ(target.has_value(), c.ok) << c.url;
    // A rejected URL has no target to read.
    if (!c.ok) continue;
    EXPECT_EQ(target->origin, c.origin) << c.url;
    EXPECT_EQ(target->path, c.path) << c.url;
  }
}

// A server on 127.0.0.1 for the real fetcher, on its own thread.
struct LocalServer {
  LocalServer() {
    server.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_header("X-Seen", req.get_header_value("X-Asked"));
      res.set_content("hi there", "text/plain");
    });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/json");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nothing", "text/plain");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    server.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    // Blocks until the destructor sets the flag, so within a test it is the client's read bound
    // that ends the request.
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> hold(lock);
      released.wait(hold, [this] { return release; });
      res.set_content("late", "text/plain");
    });
    // Binding comes before the thread starts, so the port the system picked is known when url() is
    // called. The constructor then waits until the server runs, and no test connects too early.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  // The flag is set and announced before the server stops: a handler still waiting in "/slow"
  // would otherwise never return, and the shutdown would hang on it.
  ~LocalServer() {
    {
      std::lock_guard<std::mutex> hold(lock);
      release = true;
    }
    released.notify_all();
    server.stop();
    thread.join();
  }
  std::string url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
};

HttpRequest request(std::string method, std::string url, std::vector<std::uint8_t> body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Answers the first header whose name matches exactly, case included, or an empty string when
// there is none.
std::string header(const ResponseAnswer& response, const std::string& name) {
  for (const auto& [n, v] : response.headers)
    if (n == name) return v;
  return "";
}

// Checks that 201, 200, 404 and 302 all come back as a ResponseAnswer, with headers and body
// carried both ways.
TEST(HttplibFetcher, AnyStatusIsAResponse) {
  LocalServer server;
  HttplibFetcher fetcher;

  HttpRequest hello = request("GET", server.url("/hello"));
  hello.headers = {{"X-Asked", "yes"}};
  auto answer = fetcher.fetch(hello);
  ASSERT_TRUE(std::holds_alternative<ResponseAnswer>(answer));
  const auto& ok = std::get<ResponseAnswer>(answer);
  EXPECT_EQ(ok.status, 201);
  EXPECT_EQ(header(ok, "X-Seen"), "yes");
  EXPECT_EQ(header(ok, "Content-Type"), "text/plain");
  EXPECT_EQ(text_of(ok.body), "hi there");

  std::string json = R"({"query":"{ a }"})";
  answer = fetcher.fetch(request("POST", server.url("/echo"), {json.begin(), json.end()}));
  ASSERT_TRUE(std::holds_alternative<ResponseAnswer>(answer));
  EXPECT_EQ(text_of(std::get<ResponseAnswer>(answer).body), json);

  answer = fetcher.fetch(request("GET", server.url("/missing")));
  ASSERT_TRUE(std::holds_alternative<ResponseAnswer>(answer));
  EXPECT_EQ(std::get<ResponseAnswer>(answer).status, 404);
  EXPECT_EQ(text_of(std::get<ResponseAnswer>(answer).body), "nothing");

  // A redirect is the answer itself: nothing is followed.
  answer = fetcher.fetch(request("GET", server.url("/moved")));
  ASSERT_TRUE(std::holds_alternative<ResponseAnswer>(answer));
  EXPECT_EQ(std::get<ResponseAnswer>(answer).status, 302);
  EXPECT_EQ(header(std::get<ResponseAnswer>(answer), "Location"), "/hello");
}

TEST(HttplibFetcher, FailuresByKind) {
  LocalServer server;
  FetchBounds small;
  // The 4096 bytes of "/large" pass this bound, and the 200 ms below keep the "/slow" case short.
  small.body = 1024;
  small.read = std::chrono::milliseconds(200);

  struct Case {
    const char* label;
    HttpRequest request;
    FailedAnswer::Kind kind;
  };
  // A port nobody listens on: bound, never listened on, closed.
  std::string closed;
  {
    // Binding with port 0 lets the system choose a free port, and getsockname writes that choice
    // back into the address. It is in network byte order, hence the ntohs when the URL is built.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  const Case cases[] = {
      {"body past its bound", request("GET", server.url("/large")), FailedAnswer::Kind::Decode},
      {"no answer within the read bound", request("GET", server.url("/slow")),
       FailedAnswer::Kind::Timeout},
      {"nobody listening", request("GET", closed), FailedAnswer::Kind::Network},
      {"another scheme", request("GET", "file:///etc/passwd"), FailedAnswer::Kind::Refused},
  };
  // One fetcher serves all the cases, so each also shows that an earlier failure leaves nothing
  // behind that changes the next outcome.
  HttplibFetcher fetcher(small);
  for (const Case& c : cases) {
    auto answer = fetcher.fetch(c.request);
    ASSERT_TRUE(std::holds_alternative<FailedAnswer>(answer)) << c.label;
    EXPECT_EQ(std::get<FailedAnswer>(answer).kind, c.kind) << c.label;
    EXPECT_FALSE(std::get<FailedAnswer>(answer).message.empty()) << c.label;
  }
}

// Answers each request with its URL as the body; the first request waits
// until the test opens the gate, so batches pile up behind it.
class GatedFetcher final : public HttpFetcher {
 public:
  // Notes the calling thread, reports the entry, then waits for the gate. The wait gives up the
  // lock, so open() and threads() can still get in. The gate never closes again, so later fetches
  // pass straight through.
  WorkAnswer fetch(const HttpRequest& request) override {
    std::unique_lock<std::mutex> hold(lock_);
    threads_.push_back(support::current_thread_name().value_or("?"));
    entered_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    return ResponseAnswer{200, {}, {request.url.begin(), request.url.end()}};
  }
  // Returns at once if a fetch has already entered, since the flag stays set.
  void wait_entered() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Copies the names under the lock, as the worker may still be adding to them.
  std::vector<std::string> threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
  std::vector<std::string> threads_;
};

// Counts the worker's wakes.
struct Wakes {
  void wake() {
    std::lock_guard<std::mutex> hold(lock);
    ++count;
    changed.notify_all();
  }
  // Waits for a total rather than for the next signal, so a wake that came before the call still
  // counts.
  void wait_for(int n) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return count >= n; });
  }
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
};

// The serial differs from the ticket, 103 for ticket 3, so a test can tell if the two are swapped
// on the way back.
OutgoingFetch outgoing(std::uint64_t ticket, std::string url) {
  OutgoingFetch fetch;
  fetch.work.kind = 2;
  fetch.work.serial = 100 + ticket;
  fetch.work.ticket = ticket;
  fetch.request = request("GET", std::move(url));
  return fetch;
}

// Gives each test a booted session with a core and a worker whose wake callback feeds the counter.
struct FetchPump : ::testing::Test {
  void SetUp() override {
    session.session_id = 77;
    session.running.emplace();
    session.running->core = std::make_unique<CoreState>();
    worker = start_fetch_worker(fetcher, [this] { wakes.wake(); });
    ASSERT_NE(worker, nullptr);
  }
  // Pumps until every fetch sent is answered or dropped.
  void settle() {
    while (worker->outstanding > 0) {
      int seen = 0;
      {
        std::lock_guard<std::mutex> hold(wakes.lock);
        // The count is read before pumping. If it is 4 and an answer wakes the test during the
        // pump, the count becomes 5 and wait_for(5) returns at once; read after the pump, that
        // wake would be missed and the wait could hang.
        seen = wakes.count;
      }
      ASSERT_TRUE(pump_fetches(*worker, book, session));
      if (worker->outstanding > 0) wakes.wait_for(seen + 1);
    }
  }

  Engine session;
  std::shared_ptr<GatedFetcher> fetcher = std::make_shared<GatedFetcher>();
  Wakes wakes;
  FakeAppCallBook book;
  // Declared last and so destroyed first, while the counter its callback uses and the fetcher are
  // still alive.
  std::unique_ptr<FetchWorker> worker;
};

TEST_F(FetchPump, FetchesGoOutOnTheWorkerAndCancelledOnesAreDropped) {
  // Each queued entry pairs the fetches to send with the tickets to cancel.
  book.queued_fetches.push_back({{outgoing(1, "u1"), outgoing(2, "u2"), outgoing(3, "u3")}, {}});
  ASSERT_TRUE(pump_fetches(*worker, book, session));
  EXPECT_EQ(worker->outstanding, 3u);
  // Makes sure the first fetch is held at the gate before the second is cancelled; otherwise the
  // cancellation could arrive before anything was in flight.
  fetcher->wait_entered();
  // While the first is in flight, the book cancels the second.
  book.queued_fetches.push_back({{}, {2}});
  ASSERT_TRUE(pump_fetches(*worker, book, session));
  fetcher->open();
  settle();

  // Three fetches went out and one was cancelled, so two answers arrive, in the order they were
  // sent. Each body is its own URL, which ties the answer to its ticket.
  ASSERT_EQ(book.delivered_answers.size(), 2u);
  std::vector<std::uint64_t> tickets;
  for (const auto& [head, answer] : book.delivered_answers) {
    tickets.push_back(head.ticket);
    EXPECT_EQ(head.ticket_again, head.ticket);
    EXPECT_EQ(head.session, 77u);
    EXPECT_EQ(head.work.serial, 100 + head.ticket);
    ASSERT_TRUE(std::holds_alternative<ResponseAnswer>(answer));
    EXPECT_EQ(text_of(std::get<ResponseAnswer>(answer).body), "u" + std::to_string(head.ticket));
  }
  EXPECT_EQ(tickets, (std::vector<std::uint64_t>{1, 3}));
  // Each delivery filed an entry and the journal was trimmed after it.
  EXPECT_EQ(session.journal.entries.size(), 1u);
  // Shows that no fetch ran on the test's own thread.
  for (const std::string& thread : fetcher->threads()) EXPECT_EQ(thread, kFetchThreadName);
}

TEST_F(FetchPump, NothingTakenSendsNothingAndAnUnbootedSessionStops) {
  EXPECT_TRUE(pump_fetches(*worker, book, session));
  EXPECT_EQ(worker->outstanding, 0u);
  // Pumping an empty book asks it for fetches and makes no other call on it.
  EXPECT_EQ(book.calls, std::vector<std::string>{"take fetches"});
  // Without its running part the session is not booted, and the pump answers false.
  session.running.reset();
  EXPECT_FALSE(pump_fetches(*worker, book, session));
  fetcher->open();
}

TEST(FetchWorkerStart, AThreadThatCannotStartGivesNoWorker) {
  // Stands in for a system that has no thread to give; the start must answer null instead of a
  // worker without a thread.
  ThreadStarter refuse = [](std::string, std::function<void()>) {
    return support::Result<std::thread, std::string>(support::Err{std::string("no threads")});
  };
  EXPECT_EQ(start_fetch_worker(std::make_shared<GatedFetcher>(), {}, refuse), nullptr);
}

}  // namespace
}  // namespace telso
