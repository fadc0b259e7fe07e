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

extern char** environ;

namespace sonvale {

namespace {

using namespace std::chrono_literals;

std::string os_error_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

// Writes all of `data`; a reader that has gone away makes this fail with
// EPIPE instead of ending the application with SIGPIPE.
bool write_all(int fd, const void* data, size_t n, std::string* error = nullptr) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  int failure = 0;
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      failure = errno;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  if (!ok && failure == EPIPE) {
    // Take the SIGPIPE raised for this thread before unblocking it.
    timespec zero{0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!ok && error) *error = os_error_text(failure);
  return ok;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

support::Result<std::unique_ptr<CallWorker>, std::string> CallWorker::start(
    const std::string& program, double sample_rate, std::string_view locale,
    const std::vector<std::string>& contextual_strings, SpeechCallbacks callbacks) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) {
    return support::Err{"Could not start call transcription (" + os_error_text(errno) + ")."};
  }
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(to_child[0]);
    ::close(to_child[1]);
    return support::Err{"Could not start call transcription (" + os_error_text(e) + ")."};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string arg0 = program, arg1 = "--call-speech";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return support::Err{"Could not start call transcription (" + os_error_text(rc) + ")."};
  }

  std::unique_ptr<CallWorker> worker(new CallWorker());
  worker->pid_ = pid;
  worker->sample_rate_ = sample_rate;
  worker->input_fd_ = to_child[1];
  worker->output_fd_ = from_child[0];
  worker->on_final_ = callbacks.on_final;

  std::string line = call_config_json(locale, contextual_strings) + "\n";
  std::string error;
  if (!write_all(worker->input_fd_, line.data(), line.size(), &error)) {
    close_fd(worker->input_fd_);
    close_fd(worker->output_fd_);
    worker->kill();
    return support::Err{error};
  }
  auto audio =
      support::start_named_thread("sonvale.call-audio", [w = worker.get()] { w->audio_thread(); });
  if (!audio) {
    worker->kill();
    return support::Err{audio.error()};
  }
  worker->audio_ = std::move(*audio);
  auto results = support::start_named_thread(
      "sonvale.call-results",
      [w = worker.get(), cb = std::move(callbacks)] { w->results_thread(cb); });
  if (!results) {
    worker->kill();
    return support::Err{results.error()};
  }
  worker->results_ = std::move(*results);
  return worker;
}

CallWorker::~CallWorker() {
  if (!wait_status_ && pid_ > 0) kill();
  end_audio();
  if (audio_.joinable()) audio_.join();
  if (results_.joinable()) results_.join();
  close_fd(input_fd_);
  close_fd(output_fd_);
}

bool CallWorker::offer_audio(std::span<const float> samples) {
  std::unique_lock lock(channel_mutex_);
  while (!samples.empty()) {
    if (channel_closed_ || size_ == ring_.size()) return false;
    Message& m = ring_[(head_ + size_) % ring_.size()];
    m.count = static_cast<uint32_t>(std::min<size_t>(samples.size(), kMaxFrameSamples));
    std::copy(samples.begin(), samples.begin() + m.count, m.samples.begin());
    samples = samples.subspan(m.count);
    ++size_;
    channel_changed_.notify_one();
  }
  return true;
}

void CallWorker::end_audio() {
  {
    std::lock_guard lock(channel_mutex_);
    channel_closed_ = true;
  }
  channel_changed_.notify_all();
}

void CallWorker::audio_thread() {
  bool heard = false, warning_shown = false;
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  Message m;
  while (true) {
    {
      std::unique_lock lock(channel_mutex_);
      channel_changed_.wait(lock, [&] { return size_ > 0 || channel_closed_; });
      if (size_ == 0) break;
      m = ring_[head_];
      head_ = (head_ + 1) % ring_.size();
      --size_;
    }
    if (stopping_->load()) continue;
    std::string frame =
        encode_call_frame(sample_rate_, std::span<const float>(m.samples.data(), m.count));
    if (!write_all(input_fd_, frame.data(), frame.size())) continue;
    if (heard) continue;
    auto now = std::chrono::steady_clock::now();
    if (!clock_start) clock_start = now;
    bool sound = std::any_of(m.samples.begin(), m.samples.begin() + m.count,
                             [](float s) { return s != 0.0f; });
    if (sound) {
      heard = true;
      if (warning_shown && on_final_) on_final_("", std::string());
    } else if (!warning_shown && now - *clock_start >= 15s) {
      warning_shown = true;
      if (on_final_) on_final_("", std::string(call_message::kNoCallAudio));
    }
  }
  // The child sees the end of its input and finishes its stream.
  close_fd(input_fd_);
}

void CallWorker::results_thread(SpeechCallbacks callbacks) {
  std::string pending;
  char block[8192];
  bool quiet = false;
  while (!quiet) {
    ssize_t n = ::read(output_fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(block, static_cast<size_t>(n));
    size_t start = 0;
    bool bad = false;
    while (true) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      std::string_view line(pending.data() + start, nl - start);
      start = nl + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (stopping_->load()) {
        quiet = true;
        break;
      }
      auto reply = parse_reply(line);
      if (!reply) {
        bad = true;
        break;
      }
      switch (reply->kind) {
        case Reply::Kind::Partial:
          if (callbacks.on_partial) callbacks.on_partial(std::move(reply->text));
          break;
        case Reply::Kind::Words:
          if (callbacks.on_words) callbacks.on_words(std::move(reply->words));
          break;
        case Reply::Kind::Final:
          if (callbacks.on_final)
            callbacks.on_final(std::move(reply->text), std::move(reply->error));
          break;
        case Reply::Kind::Done:
          quiet = true;
          break;
      }
      if (quiet) break;
    }
    if (bad) break;
    pending.erase(0, start);
  }
  if (!quiet && !stopping_->exchange(true) && callbacks.on_final) {
    callbacks.on_final("", std::string(call_message::kStoppedUnexpectedly));
  }
  close_fd(output_fd_);
  results_done_.store(true);
}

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
  std::thread teardown([this] {
    end_audio();
    if (audio_.joinable()) audio_.join();
  });
  auto deadline = std::chrono::steady_clock::now() + 4s;
  while (!results_done_.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  stopping_->store(true);
  signal_child();
  teardown.join();
  if (results_.joinable()) results_.join();
  collect();
}

void CallWorker::kill() {
  stopping_->store(true);
  signal_child();
  collect();
  end_audio();
  if (audio_.joinable() && audio_.get_id() != std::this_thread::get_id()) audio_.join();
}

}  // namespace sonvale
