#include "data/agents/subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "data/model/utf8_text.h"
#include "support/unicode.h"

extern char** environ;

namespace sonvale {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPollInterval{25};
// How long output may still arrive after the child ended: a grandchild that
// keeps a pipe open must not hold the caller.
constexpr milliseconds kCollectGrace{2000};

std::string system_error_text(int error) {
  return strerror(error);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Pipe ends above the standard descriptors, so that placing one end on 0, 1
// or 2 in the child never overwrites another end, even when this process runs
// with some of its standard descriptors closed.
std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Pipe pipe{Fd(fds[0]), Fd(fds[1])};
  for (Fd* end : {&pipe.read, &pipe.write}) {
    if (end->get() > STDERR_FILENO) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return std::nullopt;
    *end = Fd(moved);
  }
  return pipe;
}

// Writes without letting a reader that went away raise SIGPIPE in this
// process: the signal is blocked for this thread and a pending one it caused
// is taken back before unblocking.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);

  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

// One output stream being collected.
struct Reader {
  Fd fd;
  std::string buffer;
  bool done = false;  // end of stream or a read error
};

// Reads what is there without blocking; marks the stream done at its end.
void drain(Reader& r) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(r.fd.get(), chunk, sizeof chunk);
    if (n > 0) {
      r.buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    r.done = true;  // end of stream, or a read error that keeps what was read
    r.fd.close();
    return;
  }
}

// Feeds the input and collects output until `until` passes or nothing is left
// to do. Returns when the wait should check on the child again.
void pump(Reader* readers[2], Fd& input_fd, std::string_view input, size_t& written,
          Clock::time_point until) {
  pollfd fds[3];
  int kinds[3];
  nfds_t count = 0;
  for (int i = 0; i < 2; ++i) {
    if (!readers[i] || readers[i]->done) continue;
    fds[count] = {readers[i]->fd.get(), POLLIN, 0};
    kinds[count++] = i;
  }
  if (input_fd.open()) {
    fds[count] = {input_fd.get(), POLLOUT, 0};
    kinds[count++] = 2;
  }
  auto now = Clock::now();
  int timeout =
      until > now ? static_cast<int>(std::chrono::ceil<milliseconds>(until - now).count()) : 0;
  int ready = ::poll(fds, count, timeout);
  if (ready <= 0) return;  // timeout, or EINTR: the caller loops anyway
  for (nfds_t k = 0; k < count; ++k) {
    if (!fds[k].revents) continue;
    if (kinds[k] < 2) {
      drain(*readers[kinds[k]]);
      continue;
    }
    while (written < input.size()) {
      ssize_t n =
          write_without_sigpipe(input_fd.get(), input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        written = input.size();  // the child stopped reading: the rest is dropped
      }
    }
    if (written >= input.size()) input_fd.close();
  }
}

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::vector<std::string> environment_block(const ChildEnvironment& pairs) {
  std::map<std::string, size_t> index;
  std::vector<std::string> block;
  for (const auto& [name, value] : pairs) {
    std::string entry = name + "=" + value;
    auto [it, inserted] = index.emplace(name, block.size());
    if (inserted) {
      block.push_back(std::move(entry));
    } else {
      block[it->second] = std::move(entry);
    }
  }
  return block;
}

int wait_for(pid_t pid, int* status, int options) {
  for (;;) {
    pid_t r = ::waitpid(pid, status, options);
    if (r >= 0 || errno != EINTR) return r;
  }
}

struct SpawnAttributes {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

support::Result<CliOutput, std::string> run_subprocess(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::optional<ChildEnvironment>& environment,
    const std::optional<std::string>& working_directory, std::string_view input,
    int time_limit_seconds) {
  auto in = make_pipe(), out = make_pipe(), err = make_pipe();
  if (!in || !out || !err) return support::Err{system_error_text(errno)};

  SpawnAttributes spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, in->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, err->write.get(), STDERR_FILENO);
  if (working_directory) {
    posix_spawn_file_actions_addchdir_np(&spawn.actions, working_directory->c_str());
  }
  // The child starts with default signal handling and nothing blocked, even
  // when this process ignores SIGPIPE or a worker thread blocks signals.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
  posix_spawnattr_setsigmask(&spawn.attr, &empty);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_block;
  std::vector<char*> envp;
  if (environment) {
    env_block = environment_block(*environment);
    for (auto& e : env_block) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(),
                         environment ? envp.data() : environ);
  in->read.close();
  out->write.close();
  err->write.close();
  if (rc != 0) return support::Err{system_error_text(rc)};

  Reader stdout_reader, stderr_reader;
  stdout_reader.fd = std::move(out->read);
  stderr_reader.fd = std::move(err->read);
  Fd input_fd = std::move(in->write);
  set_nonblocking(stdout_reader.fd.get());
  set_nonblocking(stderr_reader.fd.get());
  set_nonblocking(input_fd.get());
  size_t written = 0;
  if (input.empty()) input_fd.close();

  Reader* both[2] = {&stdout_reader, &stderr_reader};
  const auto deadline = Clock::now() + std::chrono::seconds(time_limit_seconds);
  int status = 0;
  for (;;) {
    pid_t r = wait_for(pid, &status, WNOHANG);
    if (r < 0) return support::Err{system_error_text(errno)};
    if (r == pid) break;
    auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      wait_for(pid, &status, 0);
      return support::Err{std::string("The CLI took too long to respond.")};
    }
    pump(both, input_fd, input, written, std::min(now + kPollInterval, deadline));
  }
  // The child has ended; a reader of its input is gone.
  input_fd.close();

  // Output may still be in the pipes. Standard output gets a grace period
  // from now, standard error one from the end of that wait; both keep
  // draining meanwhile. A stream not finished in its time counts as empty.
  Fd no_input;
  size_t none = 0;
  auto until = Clock::now() + kCollectGrace;
  while (!stdout_reader.done && Clock::now() < until) pump(both, no_input, {}, none, until);
  if (!stdout_reader.done) stdout_reader.buffer.clear();
  until = Clock::now() + kCollectGrace;
  Reader* err_only[2] = {&stderr_reader, nullptr};
  while (!stderr_reader.done && Clock::now() < until) pump(err_only, no_input, {}, none, until);
  if (!stderr_reader.done) stderr_reader.buffer.clear();

  CliOutput output;
  output.stdout_bytes = std::move(stdout_reader.buffer);
  output.stderr_bytes = std::move(stderr_reader.buffer);
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::string failure_text(const CliOutput& output) {
  const std::string& chosen =
      output.stderr_bytes.empty() ? output.stdout_bytes : output.stderr_bytes;
  std::string text(support::trim_white_space(utf8_lossy(chosen)));
  if (text.empty()) return "exit " + std::to_string(output.exit_code);
  return text;
}

}  // namespace sonvale
