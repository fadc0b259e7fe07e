/*
 * Runs the HTTP server that carries the MCP endpoint, its OAuth endpoints and the discovery
 * documents. An accept loop polls a non-blocking listener and hands connections to a pool of
 * reusable threads, each of which reads one request, routes it, writes the answer and closes the
 * connection. A route may instead return text that opens an event stream, which then holds its
 * thread. The OAuth and MCP state is shared by the threads behind a lock, and an atomic flag ends
 * the accept loop. Shutdown must cut the connections, join their threads and only then close the
 * listener, because pool threads accept from it too.
 */
#include "data/remote/remote_mcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "data/remote/bearer_check.h"
#include "data/remote/oauth_authorize.h"
#include "data/remote/oauth_primitives.h"
#include "data/remote/oauth_register.h"
#include "data/remote/oauth_token.h"
#include "support/named_thread.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// Feeds the request reader from a socket it does not own; run closes the descriptor. A result of 0
// means the peer ended its side, while a failure, including a receive timeout, comes back as the
// errno value.
class SocketSource final : public ByteSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  support::Result<size_t, int> read_some(char* out, size_t size) override {
    ssize_t n = ::recv(fd_, out, size, 0);
    if (n < 0) return support::Err{errno};
    return static_cast<size_t>(n);
  }

 private:
  int fd_;
};

// Matches the base itself or a path below it, but not a longer name: with base "/a/b", "/a/b/mcp"
// matches and "/a/bc" does not. The size test keeps the index of the next character in range.
bool is_at_or_below(std::string_view path, std::string_view base) {
  if (path == base) return true;
  return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

support::JsonValue string_array(std::initializer_list<std::string_view> items) {
  support::JsonValue::Array out;
  for (auto s : items) out.emplace_back(s);
  return out;
}

// Tells a client which resource it is reaching and which server issues tokens for it. Both are
// this origin, so the client goes on to the authorization server document below.
support::JsonValue protected_resource_document(const std::string& origin) {
  support::JsonValue doc = support::JsonValue::object();
  doc.set("resource", origin + "/mcp");
  doc.set("authorization_servers", string_array({origin}));
  doc.set("bearer_methods_supported", string_array({"header"}));
  doc.set("scopes_supported", string_array({"mcp:read", "mcp:write"}));
  return doc;
}

// The endpoints listed here must stay in step with the paths in route_request, and the grant types
// with those token_answer accepts, because clients configure themselves from this document.
support::JsonValue authorization_server_document(const std::string& origin) {
  support::JsonValue doc = support::JsonValue::object();
  doc.set("issuer", origin);
  doc.set("authorization_endpoint", origin + "/oauth/authorize");
  doc.set("token_endpoint", origin + "/oauth/token");
  doc.set("registration_endpoint", origin + "/oauth/register");
  doc.set("response_types_supported", string_array({"code"}));
  doc.set("grant_types_supported", string_array({"authorization_code", "refresh_token"}));
  doc.set("token_endpoint_auth_methods_supported",
          string_array({"none", "client_secret_post", "client_secret_basic"}));
  doc.set("code_challenge_methods_supported", string_array({"S256"}));
  doc.set("scopes_supported", string_array({"mcp:read", "mcp:write"}));
  return doc;
}

// Splits the duration into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. A duration
// of zero would switch the limits off, and a silent peer could then hold its thread indefinitely.
void set_socket_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A listening descriptor and the address it really has. The struct does not close the descriptor;
// whoever holds it must.
struct Listener {
  int fd = -1;
  std::string address;
};

std::string socket_address_text(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
  ::inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
  return "[" + std::string(host) + "]:" + std::to_string(ntohs(a.sin6_port));
}

// Binds to every address the text resolves to, in turn, until one works.
support::Result<Listener, std::string> bind_listener(std::string_view bind_address) {
  const std::string failed = "Failed to bind " + std::string(bind_address) + ": ";
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080". The brackets are removed below because getaddrinfo expects the
  // bare address.
  size_t colon = bind_address.rfind(':');
  if (colon == std::string_view::npos) return support::Err{failed + "invalid socket address"};
  std::string host(bind_address.substr(0, colon));
  std::string port(bind_address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number; service names such as "http" are refused.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    return support::Err{failed + "failed to lookup address information: " + ::gai_strerror(gai)};
  }
  // Reported if the loop has no address to try; otherwise the error of the last failed attempt
  // replaces it.
  int last_error = EADDRNOTAVAIL;
  Listener listener;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    // Non-blocking: the accept loop and the connection threads take
    // connections from it without ever waiting inside accept.
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      // Saved before close, which may overwrite errno.
      last_error = errno;
      ::close(fd);
      continue;
    }
    listener.fd = fd;
    break;
  }
  ::freeaddrinfo(found);
  if (listener.fd < 0) return support::Err{failed + os_error_text(last_error)};
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // Asks the system for the address in use, because port 0 in the request makes it pick a free
  // port that callers need to learn. If that fails, the requested text stands in.
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
    listener.address = socket_address_text(bound);
  } else {
    listener.address = std::string(bind_address);
  }
  return listener;
}

// The connection threads of one server. A thread serves one connection at a
// time; when it is done it takes the next queued connection from the listener
// itself, or waits for the accept thread to hand it one, instead of ending;
// the accept thread starts a thread only when none is idle. An idle
// thread ends after `idle_thread_linger`, or when the server stops.
class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  ConnectionThreads(int listener, SharedServerState state, std::shared_ptr<std::atomic<bool>> stop,
                    RemoteServerOptions options)
      : listener_(listener),
        state_(std::move(state)),
        stop_(std::move(stop)),
        options_(std::move(options)) {}

  // Hands the connection to an idle thread or to a new one; closes it when
  // no thread can be started.
  void serve(int fd) {
    // Finished threads are collected under the lock but joined after it is released, so that the
    // wait does not hold up other connection threads.
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      // A woken thread still counts as idle until it gets the lock, so the queue length is set
      // against the count. With two idle threads and one queued connection there is room for
      // another; with one of each a new thread is needed.
      if (idle_ > pending_.size()) {
        pending_.push_back(fd);
        wake_.notify_one();
        return;
      }
      ended = take_ended_threads();
    }
    for (std::thread& thread : ended) thread.join();
    // Shared between the thread and its worker entry, so that either may outlive the other. The
    // thread also holds a reference to this object, which therefore must be owned by a shared_ptr.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto started = support::start_named_thread(
        "sonvale.mcp-conn", [self = shared_from_this(), fd, done] {
          self->run(fd);
          done->store(true);
        });
    if (!started.ok()) {
      ::close(fd);
      return;
    }
    // The thread may already have finished by now; its flag is then set and a later serve or join
    // collects it.
    std::lock_guard lock(mutex_);
    workers_.push_back({std::move(*started), std::move(done)});
  }

  // Idle threads end, and connections being read or streamed are cut, as
  // is any connection a thread takes afterwards; a response being written
  // fails at once. No thread touches the listener afterwards, so the caller
  // may close it.
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the sockets down wakes threads blocked on them; closing is left to the thread that
    // serves each connection, so the number stays valid for it.
    for (int fd : active_) ::shutdown(fd, SHUT_RDWR);
    wake_.notify_all();
  }

  // After stop: waits for every connection thread to end.
  void join() {
    std::vector<Worker> workers;
    {
      // The list is moved out because ending threads need the same mutex inside run; joining them
      // while holding it would deadlock.
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set as its body returns
  };

  // Under the lock: the threads whose body has returned, to be joined.
  std::vector<std::thread> take_ended_threads() {
    std::vector<std::thread> ended;
    // Moves each finished thread out before its entry is erased, as destroying a joinable
    // std::thread would terminate the process.
    std::erase_if(workers_, [&](Worker& worker) {
      if (!worker.done->load()) return false;
      ended.push_back(std::move(worker.thread));
      return true;
    });
    return ended;
  }

  // The body of a connection thread: serves the given connection, then looks for the next one on
  // the listener, then in the hand-over queue. It owns each descriptor it takes and closes it
  // here.
  void run(int fd) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        // A connection taken once the server stopped is cut like the others.
        if (stopping_) ::shutdown(fd, SHUT_RDWR);
        // Registered under the same lock as the stopping test, so a connection is either cut just
        // above or found by stop in this set; none slips between the two.
        active_.insert(fd);
      }
      // Runs without the lock, as it may block on the peer for a long time.
      const bool answered = handle_connection(fd, state_, stop_, options_);
      std::unique_lock lock(mutex_);
      // Closed under the lock, so that stop never shuts down a number the
      // system has since given to another file.
      active_.erase(fd);
      // Only an answered connection gets an explicit end of output before the close.
      if (answered) ::shutdown(fd, SHUT_WR);
      ::close(fd);
      // Connections already handed over go first, and after a stop nothing new is accepted. The
      // listener is non-blocking, so accepting while the lock is held cannot stall the others.
      if (pending_.empty() && !stopping_) {
        // Under load the next connection is already queued: taking it here
        // spares a sleep and a wake-up. The lock keeps the listener open.
        int next = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (next >= 0) {
          fd = next;
          continue;
        }
      }
      // The wait releases the lock, so serve can see this thread as idle and queue work for it.
      // The count is raised and lowered under the lock.
      ++idle_;
      wake_.wait_for(lock, options_.timings.idle_thread_linger,
                     [this] { return !pending_.empty() || stopping_; });
      --idle_;
      // Nothing queued means the linger time ran out or the server stopped. A connection queued
      // before the stop is still taken, then cut at the top of the loop and closed.
      if (pending_.empty()) return;
      fd = pending_.front();
      pending_.pop_front();
    }
  }

  // Borrowed: accept_loop closes it after the threads have been joined.
  const int listener_;  // non-blocking
  const SharedServerState state_;
  // The server-wide flag handed to event streams. It is separate from stopping_, which is guarded
  // by the mutex and decides whether connections are still taken.
  const std::shared_ptr<std::atomic<bool>> stop_;
  const RemoteServerOptions options_;
  // Guards the queue, the active set, the worker list, the idle count and stopping_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> pending_;   // accepted, not yet taken by an idle thread
  std::set<int> active_;      // being served
  std::vector<Worker> workers_;
  size_t idle_ = 0;           // threads waiting for a connection
  bool stopping_ = false;
};

// Owns the listener and the thread pool for the life of the server. It returns only after the stop
// flag is set and each connection thread has ended.
void accept_loop(int listener, std::shared_ptr<std::atomic<bool>> stop, SharedServerState state,
                 RemoteServerOptions options) {
  const auto threads = std::make_shared<ConnectionThreads>(listener, state, stop, options);
  const int poll_ms = static_cast<int>(options.timings.accept_poll.count());
  while (!stop->load()) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Goes straight back to accept, so a burst is drained without a poll between connections.
      threads->serve(fd);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Wakes at once for a connection, and at least once a poll for the
      // stop flag.
      pollfd waiting{listener, POLLIN, 0};
      (void)::poll(&waiting, 1, poll_ms);
      continue;
    }
    // Other failures, such as running out of descriptors, may last a while; the pause keeps the
    // loop from spinning until they clear.
    if (stop->load()) break;
    std::this_thread::sleep_for(options.timings.accept_retry);
  }
  // Stop must precede join, or join would wait for peers and idle threads to finish in their own
  // time.
  threads->stop();
  threads->join();
  // Connections accepted but never taken are closed unanswered.
  ::close(listener);
}

SharedServerState load_state(const std::filesystem::path& data_dir, std::string_view public_url,
                             std::string access_code, const RemoteServerOptions& options) {
  ServerState state = ServerState::load(data_dir, public_url, std::move(access_code));
  // The clock is replaced before the state becomes shared, so no lock is needed.
  if (options.clock) state.clock = options.clock;
  return make_shared_state(std::move(state));
}

}  // namespace

std::string effective_origin(const HttpRequest& request, std::string_view configured_origin) {
  if (!configured_origin.empty()) return std::string(configured_origin);
  std::string scheme = "http";
  if (auto proto = request.header("x-forwarded-proto")) {
    std::string_view first = *proto;
    // Several proxies may each add a value, and the first is used: "https, http" gives "https".
    // Without a comma, find returns npos and the whole header is kept.
    first = support::trim_white_space(first.substr(0, first.find(',')));
    if (!first.empty()) scheme = std::string(first);
  }
  std::string host = "127.0.0.1";
  if (auto h = request.header("x-forwarded-host")) {
    host = *h;
  } else if (auto h2 = request.header("host")) {
    host = *h2;
  }
  return scheme + "://" + host;
}

// Dispatches on method and path. An empty result means the response has been written in full; a
// string comes from handle_mcp_get and asks the caller to go on with an event stream. Known paths
// with an unsupported method fall through to the 404 at the end.
std::optional<std::string> route_request(ResponseSink& sink, const HttpRequest& request,
                                         const SharedServerState& state,
                                         const McpDataFactory& make_data) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (method == "OPTIONS") {
    write_response(sink, 204, "No Content", "", {}, "");
    return std::nullopt;
  }
  std::string configured;
  {
    // The origin is copied in a short scope of its own, because handlers such as handle_token take
    // the same lock later. If locking fails, the origin is derived from the request.
    auto locked = state->lock();
    if (locked.ok()) configured = (*locked)->public_origin;
  }
  const std::string origin = effective_origin(request, configured);
  const bool mcp_path = path == "/" || path == "/mcp";

  if (method == "POST") {
    if (mcp_path) {
      handle_mcp_post(sink, request, state, origin, make_data);
      return std::nullopt;
    }
    if (path == "/oauth/token") {
      handle_token(sink, request, state);
      return std::nullopt;
    }
    if (path == "/oauth/register") {
      handle_register(sink, request.body, state);
      return std::nullopt;
    }
    if (path == "/oauth/authorize") {
      handle_authorize_post(sink, request.body, state);
      return std::nullopt;
    }
  } else if (method == "GET") {
    if (path == "/health") {
      support::JsonValue body = support::JsonValue::object();
      body.set("ok", true);
      body.set("server", "sonvale");
      body.set("version", "0.1.0");
      write_json(sink, 200, "OK", {}, body);
      return std::nullopt;
    }
    // Clients may append the resource path to the well-known name, as in
    // "/.well-known/oauth-protected-resource/mcp", so deeper paths get the same document.
    if (is_at_or_below(path, "/.well-known/oauth-protected-resource")) {
      write_json(sink, 200, "OK", {{"Cache-Control", "no-store"}},
                 protected_resource_document(origin));
      return std::nullopt;
    }
    if (is_at_or_below(path, "/.well-known/oauth-authorization-server") ||
        is_at_or_below(path, "/.well-known/openid-configuration")) {
      write_json(sink, 200, "OK", {{"Cache-Control", "no-store"}},
                 authorization_server_document(origin));
      return std::nullopt;
    }
    if (mcp_path) return handle_mcp_get(sink, request, state, origin);
    if (path == "/oauth/authorize") {
      handle_authorize_get(sink, request.query, state);
      return std::nullopt;
    }
  } else if (method == "DELETE" && mcp_path) {
    // Ending a session needs a valid token but changes nothing here; the 204 only acknowledges the
    // request.
    if (!verify_bearer(request, state)) {
      write_unauthorized(sink, origin, "Missing or invalid Bearer token");
    } else {
      write_response(sink, 204, "No Content", "", {}, "");
    }
    return std::nullopt;
  }
  support::JsonValue body = support::JsonValue::object();
  body.set("error", "not_found");
  write_json(sink, 404, "Not Found", {}, body);
  return std::nullopt;
}

// Serves a single request on the socket and leaves closing to the caller. False means no response
// was attempted, because the socket could not be configured or no request arrived; true means one
// was, even if it was an error.
bool handle_connection(int fd, const SharedServerState& state,
                       const std::shared_ptr<std::atomic<bool>>& stop,
                       const RemoteServerOptions& options) {
  int flags = ::fcntl(fd, F_GETFL);
  // Reads and writes here are meant to block up to the socket timeouts, which have no effect on a
  // non-blocking descriptor.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  set_socket_timeouts(fd, options.timings.socket_timeout);
  SocketSource source(fd);
  SocketSink sink(fd);
  RequestRead read = read_http_request(source);
  if (read.kind == RequestRead::Kind::NoRequest) return false;
  if (read.kind == RequestRead::Kind::Bad) {
    support::JsonValue body = support::JsonValue::object();
    body.set("error", "bad_request");
    body.set("error_description", read.error);
    write_json(sink, 400, "Bad Request", {}, body);
    return true;
  }
  auto stream = route_request(sink, read.request, state, options.mcp_data);
  // The stream keeps this thread until it ends; the stop flag is passed along so that a server
  // shutdown can end it.
  if (stream) {
    serve_event_stream(sink, *stream, *stop, options.timings.stream_poll,
                       options.timings.stream_polls_per_keepalive);
  }
  return true;
}

support::Result<RemoteMcpServerHandle, std::string> RemoteMcpServerHandle::start(
    const std::filesystem::path& data_dir, std::string_view bind_address,
    std::string_view public_url, std::string access_code, const RemoteServerOptions& options) {
  // Binding comes before loading the state, so an unusable address is reported without reading the
  // data directory.
  SUPPORT_TRY(auto bound, bind_listener(bind_address));
  Listener listener = bound;
  int flags = ::fcntl(listener.fd, F_GETFL);
  if (flags < 0 || ::fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    int e = errno;
    ::close(listener.fd);
    return support::Err{"Failed to configure listener: " + os_error_text(e)};
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  SharedServerState state = load_state(data_dir, public_url, std::move(access_code), options);
  // From a successful thread start onwards accept_loop owns this descriptor and closes it. If the
  // thread cannot start, it must be closed here.
  int fd = listener.fd;
  auto thread = support::start_named_thread(
      "sonvale.remote-mcp", [fd, stop, state, options] { accept_loop(fd, stop, state, options); });
  if (!thread.ok()) {
    ::close(fd);
    return support::Err{"Failed to spawn server thread: " + thread.error()};
  }
  // The handle shares the stop flag and the state with the accept thread.
  return RemoteMcpServerHandle(listener.address, std::move(stop), std::move(state),
                               std::make_unique<std::thread>(std::move(*thread)));
}

// The accept thread notices the flag at the latest after one poll or retry pause, then joins its
// connection threads, so no thread of this server is left on return. Repeated calls and moved-from
// handles are harmless, since the pointers are tested and the thread is reset.
void RemoteMcpServerHandle::stop_and_wait() {
  if (stop_) stop_->store(true);
  if (accept_thread_ && accept_thread_->joinable()) accept_thread_->join();
  accept_thread_.reset();
}

RemoteMcpServerHandle& RemoteMcpServerHandle::operator=(RemoteMcpServerHandle&& other) {
  if (this != &other) {
    // The server currently held must end first: replacing a joinable std::thread would terminate
    // the process.
    stop_and_wait();
    address_ = std::move(other.address_);
    stop_ = std::move(other.stop_);
    state_ = std::move(other.state_);
    accept_thread_ = std::move(other.accept_thread_);
  }
  return *this;
}

RemoteMcpServerHandle::~RemoteMcpServerHandle() {
  stop_and_wait();
}

support::Status<std::string> run_http_server_blocking(const std::filesystem::path& data_dir,
                                                      std::string_view bind_address,
                                                      std::string_view public_url,
                                                      std::string access_code,
                                                      const RemoteServerOptions& options,
                                                      std::FILE* log) {
  SUPPORT_TRY(auto bound, bind_listener(bind_address));
  Listener listener = bound;
  // A blank public URL counts as none, and the endpoint shown is then built from the address
  // actually bound.
  bool has_text = !support::trim_white_space(public_url).empty();
  std::string base = has_text ? normalize_public_origin(public_url) : "http://" + listener.address;
  std::fprintf(log, "sonvale-mcp Streamable HTTP listening on http://%s\n",
               listener.address.c_str());
  std::fprintf(log, "MCP endpoint: %s/mcp\n", base.c_str());
  std::fprintf(log, "OAuth Access Code: %s\n", access_code.c_str());
  // Flushed now because the call below occupies this thread, and buffered lines would otherwise
  // not appear while the server runs.
  std::fflush(log);
  // Nothing in this function sets the flag, so accept_loop keeps the calling thread; only a failed
  // bind returns early.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Moves access_code away, so the log line that prints it has to come earlier.
  SharedServerState state = load_state(data_dir, public_url, std::move(access_code), options);
  accept_loop(listener.fd, stop, state, options);
  return support::Unit{};
}

}  // namespace sonvale
