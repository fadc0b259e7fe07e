// The MCP server's hot paths, each beside its anchor in one run:
// - the tools/list answer built and written in process;
// - tools/list over stdio, sonvale-mcp against a server built with the
//   official TypeScript SDK that answers the same catalogue;
// - GET /health with Connection: close, our HTTP server against nginx with
//   four workers, both on loopback ports, loaded by the same clients.
// The ratios are printed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/mcp/mcp_core.h"
#include "data/mcp/mcp_tools.h"
#include "data/remote/remote_mcp_server.h"

// Both server comparisons share one plan: a helper drives a server, a benchmark on each side picks
// that server, and the rate goes into g_rates under a fixed name. The stdio pair runs its server
// as a Child and exchanges batches of lines over pipes; the health pair opens fresh loopback
// connections from many threads. Files for the servers live in one scratch folder that outlasts
// the benchmarks. After the run, main looks the rates up by the same names and prints the ratios.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A benchmark function may be called several times with growing iteration counts; each finished
// call overwrites its entry, so the last one counts. The keys must match the names main passes to
// print_ratio.
std::map<std::string, double> g_rates;  // requests per second by benchmark

// A folder removed at exit.
struct Scratch {
  fs::path path;
  Scratch() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/sonvale-mcp-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
Scratch& scratch() {
  // Made on first use and destroyed after main returns, when the servers, which are locals of the
  // benchmark functions, have already stopped.
  static Scratch s;
  return s;
}

// A child process with pipes to its standard input and output.
class Child {
 public:
  // The child reads from in[0] and writes to out[1]; the parent keeps the opposite ends, which the
  // returned Child owns.
  static std::optional<Child> spawn(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child keeps just the duplicates at 0 and 1. If it still held in[1], it would be a writer
    // of its own input pipe and would not see end of file when the parent closes its end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH, so bare names such as "node" and "nginx" work. It returns the
    // error number instead of setting errno.
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      return std::nullopt;
    }
    return Child(pid, in[1], out[0]);
  }
  // Moving hands over the process and the pipe ends; pid_ of -1 tells the source's destructor to
  // leave them alone.
  Child(Child&& o) noexcept : pid_(o.pid_), in_(o.in_), out_(o.out_) { o.pid_ = -1; }
  // Closes the pipes, asks the process to end, then blocks until it has been reaped, so no zombie
  // is left behind.
  ~Child() {
    if (pid_ < 0) return;
    ::close(in_);
    ::close(out_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  bool write_all(std::string_view bytes) {
    // A pipe may take just part of the bytes, so the rest is offered again. With SIGPIPE ignored
    // in main, a server that has gone away gives false here instead of ending the benchmark.
    while (!bytes.empty()) {
      ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Reads until `lines` more line feeds have come; the bytes read.
  std::optional<size_t> read_lines(size_t lines) {
    size_t bytes = 0;
    char buf[65536];
    while (lines > 0) {
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      bytes += static_cast<size_t>(n);
      // One read may bring several answers or part of one, so line feeds are counted, not reads:
      // with 64 lines wanted, a chunk holding 10 line feeds leaves 54.
      for (ssize_t i = 0; i < n; ++i) lines -= buf[i] == '\n';
    }
    return bytes;
  }

 private:
  Child(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  pid_t pid_;
  int in_, out_;
};

std::string tools_list_line(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})" + "\n";
}

// Measures handling the request and writing the reply to text, with no pipe or process in between.
// NoData gives empty answers, so no meeting files are read.
void BM_ToolsListReply(benchmark::State& state) {
  const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  struct NoData final : sonvale::McpData {
    support::Result<std::vector<sonvale::McpMeetingResource>, std::string> summaries() override {
      return std::vector<sonvale::McpMeetingResource>{};
    }
    support::Result<std::string, std::string> markdown(std::string_view) override {
      return std::string();
    }
    support::Result<std::string, std::string> brief(std::string_view,
                                                    const std::optional<std::string>&) override {
      return std::string();
    }
    sonvale::McpToolOutcome call_tool(std::string_view, const support::JsonValue&) override {
      return {};
    }
  } data;
  size_t bytes = 0;
  for (auto _ : state) {
    auto reply = sonvale::handle_line(line, data);
    std::string text = sonvale::write_reply(*reply);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ToolsListReply);

// Requests in flight on the pipe: enough to keep the server busy, few enough
// that the requests fit the pipe while the answers are read.
constexpr int kPipelined = 64;

// One iteration writes a whole batch and then reads as many answer lines, so nothing is left in
// the pipe for the next iteration.
void stdio_tools_list(benchmark::State& state, const std::string& name,
                      const std::vector<std::string>& argv) {
  auto child = Child::spawn(argv);
  if (!child) {
    state.SkipWithError("could not start the server");
    return;
  }
  std::string batch;
  // The ids run from 1 to 64, and the same bytes are sent again in each iteration. The batch is
  // about 3 KB: nine lines of 47 bytes and 55 of 48.
  for (int i = 0; i < kPipelined; ++i) batch += tools_list_line(i + 1);
  // The first answers warm the server up.
  if (!child->write_all(batch) || !child->read_lines(kPipelined)) {
    state.SkipWithError("the server did not answer tools/list");
    return;
  }
  size_t bytes = 0;
  // Taken after the warm-up, so process start and first answers stay out of the rate.
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!child->write_all(batch)) break;
    auto read = child->read_lines(kPipelined);
    if (!read) {
      state.SkipWithError("the server stopped answering");
      return;
    }
    bytes += *read;
  }
  // An iteration is 64 requests, so 100 iterations count as 6400 items.
  state.SetItemsProcessed(state.iterations() * kPipelined);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  g_rates[name] = static_cast<double>(state.iterations() * kPipelined) / seconds;
}

const fs::path& catalogue_file() {
  // Written once, on the first call. The temporary stream closes at the end of its statement, so
  // the file is complete before a server is given its path.
  static const fs::path path = [] {
    fs::path p = scratch().path / "tools.json";
    std::ofstream(p) << sonvale::all_tools_schema().dump();
    return p;
  }();
  return path;
}

void BM_StdioToolsList_Sonvale(benchmark::State& state) {
  fs::create_directories(scratch().path / "data");
  stdio_tools_list(state, "stdio sonvale",
                   {SONVALE_MCP_BINARY, "--data-dir", (scratch().path / "data").string()});
}

void BM_StdioToolsList_TypeScriptSdk(benchmark::State& state) {
  const fs::path anchor = fs::path(SONVALE_SOURCE_DIR) / "bench" / "mcp_sdk_anchor";
  // Checked up front so that a missing install is reported with its remedy, not as a server that
  // fails to answer.
  if (!fs::exists(anchor / "node_modules" / "@modelcontextprotocol" / "sdk")) {
    state.SkipWithError("run npm install in bench/mcp_sdk_anchor first");
    return;
  }
  stdio_tools_list(state, "stdio sdk",
                   {"node", (anchor / "server.mjs").string(), catalogue_file().string()});
}

// --- GET /health with Connection: close -----------------------------------

constexpr int kClients = 16;
constexpr auto kLoadTime = 2s;
constexpr long kMaxRequests = 400'000;

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The socket
// is closed before returning, so nothing reserves the port until the caller's server binds it.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One request on a fresh connection; true for a whole 200 answer.
bool health_once(uint16_t port) {
  static const std::string_view kRequest =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The send runs only after a successful connect, and a partial send counts as a failure.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(kRequest.size());
  std::string answer;
  char buf[4096];
  // Reads until the server closes the connection, which the Connection: close header asks for; the
  // length of the answer is not parsed.
  while (ok) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) ok = false;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // An empty answer fails the comparison, so back() is not reached on an empty string. The closing
  // brace shows that the JSON body came to its end.
  return ok && answer.compare(0, 12, "HTTP/1.1 200") == 0 && answer.back() == '}';
}

// kClients threads, each one connection after another, for kLoadTime.
void load_health(benchmark::State& state, const std::string& name, uint16_t port) {
  // Gives a server that is still starting up to 20 tries with 50 ms pauses, about a second of
  // waiting, before the load begins.
  for (int i = 0; i < 20; ++i) {
    if (health_once(port)) break;
    std::this_thread::sleep_for(50ms);
  }
  for (auto _ : state) {
    std::atomic<long> done{0}, failed{0};
    const auto until = std::chrono::steady_clock::now() + kLoadTime;
    auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        // Failures do not count towards the cap. The check and the increment are separate steps,
        // so 16 clients can pass it by up to 15 requests.
        while (std::chrono::steady_clock::now() < until && done.load() < kMaxRequests) {
          (health_once(port) ? done : failed)++;
        }
      });
    }
    // The threads use this iteration's locals by reference, so they must be joined before the
    // counts are read and the scope ends.
    for (auto& t : clients) t.join();
    // Requests begun just before the deadline finish after it, so the rate divides by the time
    // really spent, not by kLoadTime.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    state.SetItemsProcessed(done.load());
    state.counters["failed"] = static_cast<double>(failed.load());
    g_rates[name] = static_cast<double>(done.load()) / seconds;
  }
}

void BM_HealthClose_Sonvale(benchmark::State& state) {
  fs::create_directories(scratch().path / "http");
  auto server =
      sonvale::RemoteMcpServerHandle::start(scratch().path / "http", "127.0.0.1:0", "", "BENCH");
  if (!server.ok()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  const std::string& address = server->address();
  load_health(state, "health sonvale",
              static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
}

void BM_HealthClose_Nginx(benchmark::State& state) {
  const fs::path dir = scratch().path / "nginx";
  fs::create_directories(dir / "logs");
  // The port goes into the configuration file, so it has to be known before nginx starts.
  const uint16_t port = free_port();
  // "daemon off" keeps nginx as the spawned process itself, so Child's SIGTERM and waitpid reach
  // it.
  std::ofstream(dir / "nginx.conf")
      << "worker_processes 4;\n"
         "daemon off;\n"
         "pid "
      << (dir / "nginx.pid").string() << ";\nerror_log " << (dir / "logs/error.log").string()
      << ";\n"
      << (::geteuid() == 0 ? "user root;\n" : "")
      << "events { worker_connections 4096; }\n"
         "http {\n"
         "  access_log off;\n"
         "  client_body_temp_path "
      << (dir / "body").string()
      << ";\n"
         "  server {\n"
         "    listen 127.0.0.1:"
      << port
      << " backlog=4096;\n"
         "    location = /health {\n"
         "      default_type \"application/json; charset=utf-8\";\n"
         "      return 200 '{\"ok\":true,\"server\":\"sonvale\",\"version\":\"0.1.0\"}';\n"
         "    }\n"
         "  }\n"
         "}\n";
  auto nginx = Child::spawn({"nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string()});
  // A first probe may come before nginx listens, so one more follows after 300 ms.
  if (!nginx || !health_once(port)) {
    std::this_thread::sleep_for(300ms);
    if (!nginx || !health_once(port)) {
      state.SkipWithError("nginx did not start (apt-get install nginx-light)");
      return;
    }
  }
  load_health(state, "health nginx", port);
}

// Real time is used because the server's work happens in another process, whose CPU time is not
// counted in this one.
BENCHMARK(BM_StdioToolsList_Sonvale)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_StdioToolsList_TypeScriptSdk)->MinTime(2.0)->UseRealTime();
// A single iteration already holds the whole timed load, and its length comes from
// SetIterationTime.
BENCHMARK(BM_HealthClose_Sonvale)->Iterations(1)->UseManualTime();
BENCHMARK(BM_HealthClose_Nginx)->Iterations(1)->UseManualTime();

void print_ratio(const char* what, const std::string& ours, const std::string& anchor) {
  auto a = g_rates.find(ours), b = g_rates.find(anchor);
  // Prints nothing when either side was filtered out or skipped, and avoids dividing by zero.
  // Rates of 30000 and 20000 would print 1.50x.
  if (a == g_rates.end() || b == g_rates.end() || b->second <= 0) return;
  std::printf("%s: %.0f / %.0f requests per second = %.2fx\n", what, a->second, b->second,
              a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratio("tools/list over stdio, sonvale-mcp / TypeScript SDK server", "stdio sonvale",
              "stdio sdk");
  print_ratio("GET /health, Connection: close, sonvale-mcp / nginx (4 workers)", "health sonvale",
              "health nginx");
  return 0;
}
