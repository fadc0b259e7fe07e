/*
 * Runs a child process with its input and output on two pipes and turns its output lines into
 * callbacks. `start` writes the configuration line, then gives the input pipe to the capture and
 * the output pipe to a results thread. `stopping_` is shared by the capture, the results thread
 * and both ways of ending: once it is set, the end of the child's output is expected and goes
 * unreported. `finish` watches `results_done_` before it ends the child, `kill` does not wait for
 * replies, and the destructor joins the results thread if that is still to be done.
 */
#include "data/speech/call_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "data/speech/call_reply.h"
#include "support/named_thread.h"
#include "support/os_error.h"
#include "support/unicode.h"

extern char** environ;

namespace sonvale {

namespace {

using namespace std::chrono_literals;

constexpr auto kFinishWait = 4s;

std::string could_not_start(int e) {
  return "Could not start call transcription (" + support::os_error_text(e) + ").";
}

// Resets the descriptor to -1, so a second call on another path does nothing instead of closing a
// number the system may have given out again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Hands one reply on; false for `Done`.
bool dispatch(Reply reply, const SpeechCallbacks& callbacks) {
  switch (reply.kind) {
    case Reply::Kind::Partial:
      if (callbacks.on_partial) callbacks.on_partial(std::move(reply.text));
      return true;
    case Reply::Kind::Words:
      if (callbacks.on_words) callbacks.on_words(std::move(reply.words));
      return true;
    case Reply::Kind::Final:
      if (callbacks.on_final) callbacks.on_final(std::move(reply.text), std::move(reply.error));
      return true;
    case Reply::Kind::Done:
      return false;
  }
  return false;
}

}  // namespace

void read_call_results(const std::function<long(void* dst, size_t n)>& read,
                       const SpeechCallbacks& callbacks, std::atomic<bool>& stopping) {
  enum class Next { More, Quiet, Broken };
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (stopping.load()) return Next::Quiet;
    if (!support::is_valid_utf8(line)) return Next::Broken;
    auto reply = parse_reply(line);
    if (!reply) return Next::Broken;
    return dispatch(std::move(*reply), callbacks) ? Next::More : Next::Quiet;
  };
  std::string pending;
  char block[8192];
  Next next = Next::More;
  while (next == Next::More) {
    long n = read(block, sizeof block);
    // The end of output and a failed read count alike as broken: an orderly child says `Done`
    // first, which leaves the loop before this. An unfinished line in `pending` is dropped.
    if (n <= 0) {
      next = Next::Broken;
      break;
    }
    pending.append(block, static_cast<size_t>(n));
    // With "a\nb\nc" pending, lines a and b are taken at 0 and 2, `start` ends at 4 and "c" waits
    // for the next block. The views point into `pending`, so it is trimmed only after the loop.
    size_t start = 0;
    for (size_t nl; next == Next::More && (nl = pending.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      next = take(std::string_view(pending.data() + start, nl - start));
    }
    pending.erase(0, start);
  }
  if (next == Next::Broken && !stopping.exchange(true) && callbacks.on_final) {
    callbacks.on_final("", std::string(call_message::kStoppedUnexpectedly));
  }
}

support::Result<std::unique_ptr<CallWorker>, std::string> CallWorker::start(
    const std::string& program, const std::vector<platform::AudioObjectId>& processes,
    std::string_view locale, const std::vector<std::string>& contextual_strings,
    SpeechCallbacks callbacks, platform::ProcessTapHost& taps, std::shared_ptr<SpeechClock> clock) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the original descriptors out of the child, which gets only the copies made
  // by dup2 as 0 and 1. If it inherited the write end of its own input, it would not see that
  // input end.
  if (pipe2(to_child, O_CLOEXEC) != 0) return support::Err{could_not_start(errno)};
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(to_child[0]);
    ::close(to_child[1]);
    return support::Err{could_not_start(e)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string arg0 = program, arg1 = "--call-speech";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  // The parent's copies of the child's ends are closed next: with the write end still open here,
  // reading the replies would not come to an end when the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return support::Err{could_not_start(rc)};
  }

  std::unique_ptr<CallWorker> worker(new CallWorker());
  worker->pid_ = pid;
  int input_fd = to_child[1];
  worker->output_fd_ = from_child[0];

  std::string line = call_config_json(locale, contextual_strings) + "\n";
  // The configuration goes out before the capture starts, since both use the same pipe and the
  // child's input must begin with this line.
  if (auto written = write_to_pipe(input_fd, line.data(), line.size()); !written) {
    ::close(input_fd);
    close_fd(worker->output_fd_);
    worker->kill();
    return support::Err{written.error()};
  }
  auto audio = CallAudio::start(taps, processes, input_fd, worker->stopping_, callbacks.on_final,
                                std::move(clock));
  if (!audio) {
    close_fd(worker->output_fd_);
    worker->kill();
    return support::Err{audio.error()};
  }
  worker->audio_ = std::move(*audio);
  SpeechCallbacks replies{callbacks.on_words, nullptr, callbacks.on_partial, callbacks.on_final};
  // The thread uses a plain pointer to the worker, which holds because `finish` and the destructor
  // join it before the worker goes.
  auto results = support::start_named_thread("sonvale.call-results",
                                             [w = worker.get(), replies = std::move(replies)] {
                                               int fd = w->output_fd_;
                                               read_call_results(
                                                   [fd](void* dst, size_t n) -> long {
                                                     while (true) {
                                                       ssize_t r = ::read(fd, dst, n);
                                                       if (r < 0 && errno == EINTR) continue;
                                                       return static_cast<long>(r);
                                                     }
                                                   },
                                                   replies, *w->stopping_);
                                               close_fd(w->output_fd_);
                                               w->results_done_.store(true);
                                             });
  if (!results) {
    close_fd(worker->output_fd_);
    worker->kill();
    return support::Err{results.error()};
  }
  worker->results_ = std::move(*results);
  return worker;
}

CallWorker::~CallWorker() {
  if (!wait_status_ && pid_ > 0) kill();
  audio_.reset();
  if (results_.joinable()) results_.join();
  close_fd(output_fd_);
}

// Once the child is collected its pid may belong to another process, so no signal is sent after
// that.
void CallWorker::signal_child() {
  if (pid_ > 0 && !wait_status_) ::kill(pid_, SIGKILL);
}

void CallWorker::collect() {
  if (pid_ <= 0 || wait_status_) return;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  wait_status_ = status;
}

void CallWorker::finish() {
  // The capture stops on a thread of its own, so that the child receives the
  // end of its input while the replies keep being read.
  std::thread teardown([audio = std::move(audio_)]() mutable { audio.reset(); });
  auto deadline = std::chrono::steady_clock::now() + kFinishWait;
  while (!results_done_.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Set before the signal, so that the end of output caused by the kill is not reported as an
  // unexpected stop.
  stopping_->store(true);
  // A child still there after `Done` is killed too, so its wait status can show SIGKILL after an
  // orderly end. The signal comes before the joins, because a child that no longer reads could
  // keep the capture's writer blocked on a full pipe, and one that stays silent would keep the
  // results thread reading.
  signal_child();
  teardown.join();
  if (results_.joinable()) results_.join();
  collect();
}

void CallWorker::kill() {
  stopping_->store(true);
  signal_child();
  collect();
  // The capture's writer ends and closes the dead child's input; the
  // results thread reaches the end of its output and, stopping, says nothing.
  audio_.reset();
}

}  // namespace sonvale
