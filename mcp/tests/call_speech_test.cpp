// sonvale-mcp --call-speech as the application runs it: a child process
// over pipes, with the scripted recogniser, and once with the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/speech/call_pipe.h"
#include "data/speech/call_reply.h"
#include "data/speech/call_worker.h"
#include "data/speech/speech_session.h"
#include "platform/process_tap.h"
#include "platform/testing/fake_process_taps.h"

extern char** environ;

namespace sonvale {
namespace {

using namespace std::chrono_literals;

// Without SONVALE_BIN_DIR the path is relative, so the tests must then run from the directory that
// holds build/bin.
std::string program() {
  const char* dir = std::getenv("SONVALE_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/sonvale-mcp";
}

// A directory under /tmp that is deleted with its contents at destruction, so it has to outlive
// any child that still reads a file from it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name into this array, which is why it is not a pointer to a
    // literal.
    char tmpl[] = "/tmp/sonvale-speech-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& content, bool executable = false) {
    std::string p = path_ + "/" + name;
    // The temporary stream closes at the end of the statement. The content is then on file before
    // the path is used, and a script can be executed, which Linux refuses while a file is open for
    // writing.
    std::ofstream(p, std::ios::binary) << content;
    if (executable) std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One run of the program with its three standard streams piped.
class Child {
 public:
  Child(std::vector<std::string> args, std::vector<std::string> env_extra) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child, while the copies made by
    // adddup2 stay open there. A child holding the write end of its own input would never see that
    // input end.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // Drops an inherited setting, so that the child sees only the one from env_extra; 23 is the
      // length of the name with its equals sign.
      if (std::strncmp(*e, "SONVALE_SPEECH_BACKEND=", 23) != 0) env.emplace_back(*e);
    }
    for (auto& e : env_extra) env.push_back(e);
    // These hold pointers into args and env, so neither may be changed between here and the spawn.
    std::vector<char*> argv, envp;
    args.insert(args.begin(), program());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The child's ends must be closed here: while this process held out[1], reading the child's
    // output would never reach its end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    // Standard error is drained on its own thread, so a child that writes much of it cannot block
    // while the test reads standard output. The text is complete, and free of races, only after
    // the join in wait().
    err_reader_ = std::thread([this, fd = err[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) err_text_.append(buf, n);
      close(fd);
    });
  }
  // A child that was not collected is killed first; its end of the error pipe then closes, which
  // lets the reader thread finish and be joined.
  ~Child() {
    close_input();
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      wait();
    }
    if (err_reader_.joinable()) err_reader_.join();
    if (out_ >= 0) close(out_);
  }

  // Sends all the bytes or gives up quietly; the test then judges the exit status and the output.
  // SIGPIPE stays ignored for the whole process afterwards, which is why a later test sets the
  // default action itself.
  void write(const std::string& bytes) {
    // The child may have refused the input already.
    signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::write(in_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    // Marks the end as closed, so the call from the destructor does nothing after an explicit one.
    in_ = -1;
  }
  // The next line without its line feed; nothing at the end of output.
  std::optional<std::string> line() {
    // One read may bring several lines or part of one. What follows the first line feed stays in
    // pending_ for the next call, and an unterminated rest stays there for all_lines to report.
    while (true) {
      size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string l = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return l;
      }
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, n);
    }
  }
  // Blocks until the child closes its output, so close the input first if the child is waiting for
  // more.
  std::vector<std::string> all_lines() {
    std::vector<std::string> lines;
    while (auto l = line()) lines.push_back(*l);
    EXPECT_TRUE(pending_.empty()) << "unterminated output: " << pending_;
    return lines;
  }
  // Collects the child once and remembers the status, as a second waitpid would fail. An exit
  // gives its code, a signal 128 plus its number: SIGKILL, 9, gives 137.
  int wait() {
    if (!status_) {
      int s = 0;
      waitpid(pid_, &s, 0);
      status_ = s;
      if (err_reader_.joinable()) err_reader_.join();
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  }
  const std::string& stderr_text() const { return err_text_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_;
  std::thread err_reader_;
  std::string err_text_;
  std::optional<int> status_;
};

// By default 10 ms of sound at a constant level: 160 samples at 16000 Hz.
std::string frame(double rate = 16000, uint32_t n = 160, float value = 0.25f) {
  std::vector<float> s(n, value);
  return encode_call_frame(rate, s);
}

// Only the 12 bytes in front of the samples: the rate as an 8-byte double, then the count in 4
// bytes, both in the machine's byte order. It lets a test send values outside the accepted range.
std::string raw_header(double rate, uint32_t count) {
  std::string h(12, '\0');
  std::memcpy(h.data(), &rate, 8);
  std::memcpy(h.data() + 8, &count, 4);
  return h;
}

struct Run {
  int code;
  std::vector<std::string> lines;
  std::string err;
};

// Sends the whole input before reading any output, so both must be small enough for the pipes;
// with much data each side could wait for the other. The directory is declared before the child
// and so is removed after it.
Run run_worker(const std::string& script, const std::string& input) {
  TempDir dir;
  Child c({"--call-speech"}, {"SONVALE_SPEECH_BACKEND=script:" + dir.file("script", script)});
  c.write(input);
  c.close_input();
  auto lines = c.all_lines();
  int code = c.wait();
  return {code, lines, c.stderr_text()};
}

// The configuration line that comes before the frames: a JSON pair of a locale and a list.
const std::string kConfig = "[\"en_US\",[]]\n";

TEST(CallSpeechWorker, RelaysTheRecognisersReportsAsReplyLines) {
  struct Case {
    const char* name;
    const char* script;
    int frames;
    std::vector<std::string> lines;
  };
  // Each expected list ends with "Done", which the worker writes after a regular end, even when no
  // frame was sent.
  const Case cases[] = {
      {"partials_then_final",
       "task\n1 partial hello\n2 partial hello world\nend final hello world\n",
       3,
       {R"({"Partial":"hello"})", R"({"Partial":"hello world"})",
        R"({"Final":["hello world",null]})", R"("Done")"}},
      {"input_closed_after_configuration", "task\n", 0, {R"("Done")"}},
      // The session is ending: the last task's error is no news.
      {"error_of_a_finishing_task_is_dropped", "task\nend error Network down\n", 1, {R"("Done")"}},
      {"text_with_escapes",
       "task\nend final say \"hi\"\ttoo\n",
       1,
       {R"({"Final":["say \"hi\"\ttoo",null]})", R"("Done")"}},
  };
  for (const auto& c : cases) {
    std::string input = kConfig;
    for (int i = 0; i < c.frames; ++i) input += frame();
    auto r = run_worker(c.script, input);
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.lines, c.lines) << c.name;
    // A successful run must also leave standard error empty.
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(CallSpeechWorker, TimedWordsCarryTheWorkersClock) {
  auto r = run_worker("task\n1 words 0.5:0.25:good 1:0.5:bye\n", kConfig + frame());
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1], R"("Done")");
  auto reply = parse_reply(r.lines[0]);
  ASSERT_TRUE(reply.ok()) << r.lines[0];
  ASSERT_EQ(reply->kind, Reply::Kind::Words);
  ASSERT_EQ(reply->words.size(), 2u);
  EXPECT_EQ(reply->words[0].text, "good");
  EXPECT_EQ(reply->words[1].text, "bye");
  // Only differences are exact, since the start depends on the clock. The first word lasts 0.25 s,
  // and the two begin at 0.5 and 1 in the script, so 0.5 s apart.
  EXPECT_NEAR(reply->words[0].end - reply->words[0].start, 0.25, 1e-6);
  EXPECT_NEAR(reply->words[1].start - reply->words[0].start, 0.5, 1e-6);
  // Absolute CfDate seconds: after 2020 (631152000).
  EXPECT_GT(reply->words[0].start, 631152000.0);
}

TEST(CallSpeechWorker, RefusesBadInputWithExitStatus1) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  // The counts and rates lie just outside the limits accepted in the next test, and 7999.5 shows
  // that a rate is not rounded up to 8000. Of the cut frames, 20 bytes are the header and 8 bytes
  // of samples, and 10 bytes are the rate and half of the count.
  const Case cases[] = {
      {"count 0", kConfig + raw_header(16000, 0), "invalid data"},
      {"count 1025", kConfig + raw_header(16000, 1025), "invalid data"},
      {"rate 7999", kConfig + raw_header(7999, 1), "invalid data"},
      {"rate 7999.5", kConfig + raw_header(7999.5, 1), "invalid data"},
      {"rate 384001", kConfig + raw_header(384001, 1), "invalid data"},
      {"rate NaN", kConfig + raw_header(std::nan(""), 1), "invalid data"},
      {"cut in the samples", kConfig + frame().substr(0, 20), "failed to fill whole buffer"},
      {"cut in the count", kConfig + frame() + frame().substr(0, 10),
       "failed to fill whole buffer"},
      {"empty input", "", "EOF while parsing a value at line 1 column 0"},
      {"one element", "[\"en_US\"]\n",
       "invalid length 1, expected a tuple of size 2 at line 1 column 9"},
      {"three elements", "[\"en_US\",[],[]]\n", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto r = run_worker("task\n1 partial never shown?\n", c.input);
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.err, "Call transcription failed: " + c.error + "\n") << c.name;
    // Replies may precede the failure, as when a whole frame comes before the cut one, so only
    // "Done" is ruled out.
    for (const auto& l : r.lines) EXPECT_NE(l, R"("Done")") << c.name;
  }
}

TEST(CallSpeechWorker, AcceptsTheBoundaryFrames) {
  // Both ends of each range: 8000 and 384000 Hz, 1 and 1024 samples.
  std::string input = kConfig + frame(8000, 1) + frame(384000, 1024) + frame(16000, 1024);
  auto r = run_worker("task\n", input);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.lines, (std::vector<std::string>{R"("Done")"}));
}

TEST(CallSpeechWorker, RecogniserFailuresEndTheWorker) {
  struct Case {
    const char* script;
    const char* config;
    std::string_view error;
  };
  const Case cases[] = {
      {"unavailable", "[\"en-US\",[]]\n", speech_message::kFrameworkUnavailable},
      {"authorization denied", "[\"en-US\",[]]\n", speech_message::kNotAuthorized},
      {"locales en-US", "[\"fr_FR\",[]]\n", speech_message::kNoRecognizer},
  };
  for (const auto& c : cases) {
    // No frame is sent: the configuration line alone is enough to bring out these errors.
    auto r = run_worker(c.script, c.config);
    EXPECT_EQ(r.code, 1) << c.script;
    EXPECT_EQ(r.err, "Call transcription failed: " + std::string(c.error) + "\n");
    // The failure goes to standard error only; neither an error reply nor "Done" is written.
    EXPECT_TRUE(r.lines.empty()) << c.script;
  }
}

TEST(CallSpeechWorker, TasksThatKeepEndingEmptyReportTheRetryMessage) {
  TempDir dir;
  std::string script;
  for (int i = 0; i < 4; ++i) script += "task\n0 error Recognizer busy\n";
  Child c({"--call-speech"}, {"SONVALE_SPEECH_BACKEND=script:" + dir.file("script", script)});
  c.write(kConfig);
  std::vector<std::string> lines;
  // All five replies are read before the input is closed, because the error of a task that is
  // finishing is dropped. If output ends early, "<end>" shows up in the comparison.
  for (int i = 0; i < 5; ++i) lines.push_back(c.line().value_or("<end>"));
  c.close_input();
  for (auto& l : c.all_lines()) lines.push_back(l);
  // Four failures are passed on as they are, and one more Final then carries the message to
  // restart.
  std::vector<std::string> want(4, R"({"Final":["","Recognizer busy"]})");
  want.push_back(
      R"({"Final":["","Speech recognition repeatedly stopped. Restart the recording."]})");
  want.push_back(R"("Done")");
  EXPECT_EQ(lines, want);
  EXPECT_EQ(c.wait(), 0);
}

// --- the application's side ---

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;

  // The callbacks keep a pointer to this object, so a test declares Heard before the worker, which
  // is then destroyed first.
  SpeechCallbacks callbacks() {
    SpeechCallbacks cb;
    cb.on_partial = [this](std::string t) { add("partial:" + t); };
    cb.on_words = [this](std::vector<TranscriptSegment> w) {
      // Records the number of words and the first one only: "hi" and "there" give "words:2:hi".
      add("words:" + std::to_string(w.size()) + (w.empty() ? "" : ":" + w[0].text));
    };
    cb.on_final = [this](std::string t, std::optional<std::string> e) {
      // A dash stands for no error at all, which keeps it apart from an empty error text.
      add("final:" + t + "|" + e.value_or("-"));
    };
    return cb;
  }
  void add(std::string e) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    }
    changed.notify_all();
  }
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(mutex);
    // Gives up after 10 s and returns what has come, so a missing event makes a comparison fail
    // instead of hanging the test.
    changed.wait_for(lock, 10s, [&] { return events.size() >= n; });
    return events;
  }
};

// The scripted backend is picked up by the worker from this process's
// environment, as the application's children inherit it.
class ScriptedEnv {
 public:
  // Construct this before CallWorker::start and keep it until the child is done: the variable is
  // inherited at the start, and the script file goes away with dir_.
  explicit ScriptedEnv(const std::string& script) {
    setenv("SONVALE_SPEECH_BACKEND", ("script:" + dir_.file("script", script)).c_str(), 1);
  }
  ~ScriptedEnv() { unsetenv("SONVALE_SPEECH_BACKEND"); }

 private:
  TempDir dir_;
};

// A mono buffer of the call's audio, as the tap delivers it.
bool deliver(platform::FakeProcessTaps& taps, std::vector<float> samples) {
  // One channel and its size in bytes, 4 for each float: 1500 samples make 6000.
  return taps.deliver({{1, static_cast<uint32_t>(4 * samples.size()), samples.data()}});
}

TEST(CallWorker, FinishReadsTheRepliesUpToDone) {
  ScriptedEnv env("task\n1 partial hi there\n2 words 0:0.5:hi 0.5:0.5:there\nend final all\n");
  Heard heard;
  platform::FakeProcessTaps taps;
  auto w = CallWorker::start(program(), {21}, "en_US", {"Sonvale"}, heard.callbacks(), taps);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(taps.tap_description().processes, std::vector<platform::AudioObjectId>{21});
  // Two frames reach the child: 1024 and 476 samples.
  EXPECT_TRUE(deliver(taps, std::vector<float>(1500, 0.1f)));
  heard.wait_for(2);
  (*w)->finish();
  // Read without the lock, which relies on finish() having ended the callbacks.
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{"partial:hi there", "words:2:hi", "final:all|-"}));
  // Collected; a child still on its way out after "Done" is killed.
  EXPECT_TRUE((*w)->wait_status());
  EXPECT_FALSE(taps.running());
}

TEST(CallWorker, AChildThatDiesIsReportedOnceAndLaterAudioIsAnOrdinaryError) {
  // A write into the dead child's pipe must not end this process.
  auto previous = signal(SIGPIPE, SIG_DFL);
  ScriptedEnv env("task\n");
  Heard heard;
  platform::FakeProcessTaps taps;
  auto w = CallWorker::start(program(), {}, "en-US", {}, heard.callbacks(), taps);
  ASSERT_TRUE(w.ok()) << w.error();
  kill((*w)->pid(), SIGKILL);
  // Waits for the report of the death, so that the audio below is delivered when the child is
  // known to be gone.
  heard.wait_for(1);
  // The tap still accepts audio after the death, and the comparison below shows that these buffers
  // add no second report.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(deliver(taps, std::vector<float>(2048, 0.1f)));
  (*w)->finish();
  EXPECT_EQ(
      heard.events,
      (std::vector<std::string>{"final:|" + std::string(call_message::kStoppedUnexpectedly)}));
  // Puts back the earlier action, as the setting belongs to the whole process.
  signal(SIGPIPE, previous);
}

TEST(CallWorker, ALineThatIsNotAReplyEndsReading) {
  TempDir dir;
  // The fake reads the configuration, then writes a good line, a word that has no end time, and
  // another good line. Partial "b" must not be heard. The sleep keeps the child alive, so the
  // report comes from the bad line and not from an exit.
  std::string fake = dir.file("fake-mcp",
                              "#!/bin/sh\nread config\necho '{\"Partial\":\"a\"}'\n"
                              "echo '{\"Words\":[{\"start\":1,\"text\":\"x\"}]}'\n"
                              "echo '{\"Partial\":\"b\"}'\nexec sleep 10\n",
                              true);
  Heard heard;
  platform::FakeProcessTaps taps;
  auto w = CallWorker::start(fake, {}, "en-US", {}, heard.callbacks(), taps);
  ASSERT_TRUE(w.ok()) << w.error();
  heard.wait_for(2);
  (*w)->kill();
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{
                "partial:a", "final:|" + std::string(call_message::kStoppedUnexpectedly)}));
}

TEST(CallWorker, KillEndsAtOnceWithoutMessages) {
  ScriptedEnv env("task\n1 partial hello\n");
  Heard heard;
  platform::FakeProcessTaps taps;
  auto w = CallWorker::start(program(), {}, "en-US", {}, heard.callbacks(), taps);
  ASSERT_TRUE(w.ok());
  deliver(taps, std::vector<float>(10, 0.1f));
  heard.wait_for(1);
  (*w)->kill();
  EXPECT_FALSE(taps.running());
  // Destroys the worker before the comparison, which shows that neither kill() nor the destructor
  // reports anything.
  w->reset();
  EXPECT_EQ(heard.events, (std::vector<std::string>{"partial:hello"}));
}

TEST(CallWorker, StartFailures) {
  platform::FakeProcessTaps taps;
  auto missing = CallWorker::start("/nonexistent/sonvale-mcp", {}, "en-US", {}, {}, taps);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Could not start call transcription (No such file or directory (os error 2)).");
  // The child is started before the tap is touched, so a missing program leaves no calls behind.
  EXPECT_TRUE(taps.calls().empty());

  // A capture that cannot start ends the child it started.
  ScriptedEnv env("task\n");
  // The fake fails to create its tap with this status, which appears unchanged in the error text.
  taps.tap_status = 1852797029;
  Heard heard;
  auto refused = CallWorker::start(program(), {}, "en-US", {}, heard.callbacks(), taps);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Couldn't capture call audio (create tap: 1852797029).");
  // A failed start is told by its result alone, not through the callbacks too.
  EXPECT_TRUE(heard.events.empty());
}

// --- the real recogniser ---

// Mono 16-bit PCM of a WAV file, as floats, and its rate.
std::vector<float> read_wav(const std::string& path, double& rate) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  // The chunks begin after the 12 bytes of "RIFF", the file size and "WAVE".
  size_t at = 12;
  uint16_t channels = 1;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    // A size that reaches past the end of the file is cut to the bytes that are there, which keeps
    // the copies from the data chunk in range.
    size = std::min<uint32_t>(size, bytes.size() - at - 8);
    const char* body = bytes.data() + at + 8;
    if (id == "fmt ") {
      uint32_t r;
      std::memcpy(&channels, body + 2, 2);
      std::memcpy(&r, body + 4, 4);
      rate = r;
    } else if (id == "data") {
      // Steps over one sample of every channel and keeps the first channel. The fmt chunk must
      // come before the data, or channels is still 1.
      for (size_t i = 0; i + 2 * channels <= size; i += 2 * channels) {
        int16_t s;
        std::memcpy(&s, body + i, 2);
        // Maps the 16-bit range to -1 up to just under 1: -32768 gives -1, 16384 gives 0.5.
        samples.push_back(s / 32768.0f);
      }
    }
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return samples;
}

TEST(CallSpeechWorker, TranscribesSpokenAudioWithTheOfflineRecogniser) {
  TempDir dir;
  std::string wav = dir.path() + "/sentence.wav";
  std::string cmd = "espeak-ng -w " + wav + " 'hello world, this is a short test'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "espeak-ng is installed by scripts/setup";
  double rate = 0;
  auto samples = read_wav(wav, rate);
  ASSERT_GT(samples.size(), 1000u);
  // A pause after the sentence, in which the recogniser closes the utterance.
  samples.resize(samples.size() + static_cast<size_t>(rate * 1.5), 0.0f);

  // Counts a final text or a timed word that is not empty; partials do not count, since they may
  // still change.
  auto is_text = [](const std::string& line) {
    auto reply = parse_reply(line);
    if (!reply) return false;
    if (reply->kind == Reply::Kind::Final) return !reply->text.empty();
    if (reply->kind != Reply::Kind::Words) return false;
    for (const auto& w : reply->words) {
      if (!w.text.empty() && w.start <= w.end) return true;
    }
    return false;
  };
  Child c({"--call-speech"}, {"SONVALE_SPEECH_BACKEND=pocketsphinx"});
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  bool heard_text = false;
  // Replies are read while the frames are still going out, so the worker cannot block on a full
  // output pipe.
  std::thread reader([&] {
    while (auto l = c.line()) {
      std::lock_guard lock(mutex);
      heard_text = heard_text || is_text(*l);
      lines.push_back(*l);
      changed.notify_all();
    }
  });
  // The frames go out as a call sends them, in real time, and the call ends
  // once the sentence has come back (or after a generous wait on a busy
  // machine): at the end the worker gives the recogniser only 2 s more.
  c.write("[\"en_US\",[]]\n");
  auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < samples.size(); at += kMaxFrameSamples) {
    size_t n = std::min<size_t>(kMaxFrameSamples, samples.size() - at);
    c.write(encode_call_frame(rate, std::span<const float>(samples.data() + at, n)));
    // The deadline is counted from the start, not from the last frame, so the time spent writing
    // does not add up. At 16000 Hz frames of 1024 samples are due at 64, 128 and 192 ms.
    std::this_thread::sleep_until(start + std::chrono::duration<double>((at + n) / rate));
  }
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return heard_text; });
  }
  // The worker ends when its input does, which ends the reader's loop. After the join, lines and
  // heard_text need no lock.
  c.close_input();
  reader.join();
  EXPECT_EQ(c.wait(), 0) << c.stderr_text();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), R"("Done")");
  for (const auto& l : lines) EXPECT_TRUE(parse_reply(l).ok()) << l;
  EXPECT_TRUE(heard_text) << "no final text in " << lines.size() << " lines";
}

// The whole road of a call's audio: a WAV file spoken by espeak-ng, played
// by the stand-in for the call application's process, tapped, framed, sent
// to the real worker with the offline recogniser, and its replies back.
TEST(CallWorker, TranscribesACallsAudioEndToEnd) {
  TempDir dir;
  std::string wav = dir.path() + "/call.wav";
  std::string cmd = "espeak-ng -w " + wav + " 'one two three four five'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "espeak-ng is installed by scripts/setup";
  setenv("SONVALE_SPEECH_BACKEND", "pocketsphinx", 1);
  auto taps = platform::file_process_taps("us.zoom.xos", wav);
  auto processes = call_app_process_objects("zoom", taps->audio_processes());
  ASSERT_TRUE(processes.ok()) << processes.error();

  // The callbacks refer to these locals, so they are declared before the worker and outlive it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts, errors;
  SpeechCallbacks cb;
  cb.on_words = [&](std::vector<TranscriptSegment> words) {
    std::lock_guard lock(mutex);
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w.text;
    texts.push_back(line);
    changed.notify_all();
  };
  cb.on_final = [&](std::string text, std::optional<std::string> error) {
    std::lock_guard lock(mutex);
    if (!text.empty()) texts.push_back(text);
    if (error && !error->empty()) errors.push_back(*error);
    changed.notify_all();
  };
  auto worker = CallWorker::start(program(), *processes, "en_US", {}, cb, *taps);
  // The child has its copy of the environment by now. Clearing the variable before the ASSERT
  // keeps it from leaking into other tests if the start failed.
  unsetenv("SONVALE_SPEECH_BACKEND");
  ASSERT_TRUE(worker.ok()) << worker.error();
  {
    // The file plays in real time and then the call goes quiet, which closes
    // the utterance; a busy machine gets a generous wait.
    std::unique_lock lock(mutex);
    // The first text is enough to go on; finish() below still takes in the replies up to the end.
    changed.wait_for(lock, 30s, [&] { return !texts.empty(); });
  }
  (*worker)->finish();
  EXPECT_TRUE((*worker)->wait_status());
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_FALSE(texts.empty());
  std::string all;
  // The sentence may be spread over several replies, so the word is looked for in all of them
  // together.
  for (const auto& t : texts) all += t + " ";
  // The offline recogniser hears espeak-ng's voice poorly, but this word
  // it hears whether the audio comes through the pipe directly or by tap.
  EXPECT_NE(all.find("three"), std::string::npos) << all;
}

}  // namespace
}  // namespace sonvale
