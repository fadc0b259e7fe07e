/*
 * Runs small shell scripts through run_subprocess and checks what comes back: both output streams
 * and an exit code, or an error text when the program could not be started or ran out of time.
 * Scripts are written into a temporary folder per test, and several leave files behind, such as
 * recorded arguments or a process id, that the test reads afterwards. Timing bounds tell a prompt
 * return from one that merely happened in the end. After each test the fixture checks that the
 * process has no children left.
 */
#include "data/agents/subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "data/agents/testing/fake_programs.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::read_records;
using testing::TempDir;
using testing::write_script;
using Clock = std::chrono::steady_clock;

class RunnerTest : public ::testing::Test {
 protected:
  TempDir dir;

  // Every run reaps its child: no zombie is left for anyone else to wait on.
  void TearDown() override {
    // ECHILD means there are no children at all, running or dead. With WNOHANG a child still
    // running gives 0 instead of blocking, and that fails the first check too.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  // Returns the full path. Using a name again replaces the script, which the exit status cases
  // rely on.
  std::string script(const std::string& name, const std::string& body) {
    write_script(dir / name, body);
    return dir / name;
  }
};

TEST_F(RunnerTest, PassesArgumentsInputEnvironmentAndFolderAsGiven) {
  std::string rec = dir / "rec";
  auto program = script("agent", testing::recording_body(rec));
  write_script(rec + "/.keep", "");
  testing::write_file(rec + "/reply", "out text");
  testing::write_file(rec + "/reply_err", "err text");
  testing::write_file(rec + "/code", "7");

  // Each of these would be split, expanded, dropped or run if the arguments were joined into a
  // shell command line: the empty one, the space, the dollar sign, the quotes and the separators.
  std::vector<std::string> args = {"-p", "", "two words", "$HOME", "it's \"quoted\"", "a;b|c"};
  // The given pairs replace the inherited environment, so PATH has to be among them for the script
  // to find its tools.
  ChildEnvironment env = {{"ONE", "1"}, {"PATH", "/usr/bin:/bin"}, {"ONE", "replaced"}};
  auto run = run_subprocess(program, args, env, dir.path(), "line one\nline two", 10);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "out text");
  EXPECT_EQ(run->stderr_bytes, "err text");
  // A program that ran and returned non-zero is still an ok result. Errors are kept for runs that
  // gave no exit status.
  EXPECT_EQ(run->exit_code, 7);

  EXPECT_EQ(read_records(rec + "/args"), args);
  EXPECT_EQ(read_file(rec + "/stdin"), "line one\nline two");
  EXPECT_EQ(read_file(rec + "/cwd"), dir.path() + "\n");
  // The environment is exactly the pairs, the later ONE winning; the shell
  // itself adds PWD (and may add SHLVL and _).
  auto child_env = read_records(rec + "/env");
  EXPECT_NE(std::find(child_env.begin(), child_env.end(), "ONE=replaced"), child_env.end());
  // The repeated name must reach the child once, not as two entries whose winner depends on who
  // reads them.
  EXPECT_EQ(std::count_if(child_env.begin(), child_env.end(),
                          [](const std::string& e) { return e.starts_with("ONE="); }),
            1);
  for (const auto& e : child_env) {
    EXPECT_TRUE(e.starts_with("ONE=") || e.starts_with("PATH=") || e.starts_with("PWD=") ||
                e.starts_with("SHLVL=") || e.starts_with("_="))
        << e;
  }
}

TEST_F(RunnerTest, InheritsEnvironmentAndFolderWhenNoneIsGiven) {
  ::setenv("SONVALE_RUNNER_MARK", "inherited", 1);
  auto program = script("show", "printf '%s|' \"$SONVALE_RUNNER_MARK\"; pwd\n");
  // The variable is unset right after the run and before ASSERT_TRUE, which leaves the test on
  // failure and would let the variable leak into later tests.
  auto run = run_subprocess(program, {}, std::nullopt, std::nullopt, "", 10);
  ::unsetenv("SONVALE_RUNNER_MARK");
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->stdout_bytes, "inherited|" + std::filesystem::current_path().string() + "\n");
}

TEST_F(RunnerTest, LargeOutputOnBothStreamsBeforeReadingInput) {
  // 4 MiB on each stream before the input (2 MiB) is read: with any of the
  // three pipes handled in turn instead of together this would hang.
  auto program = script("loud",
                        "head -c 4194304 /dev/zero | tr '\\0' o\n"
                        "head -c 4194304 /dev/zero | tr '\\0' e >&2\n"
                        "wc -c\n");
  std::string input(2 * 1024 * 1024, 'i');
  auto run = run_subprocess(program, {}, std::nullopt, std::nullopt, input, 60);
  ASSERT_TRUE(run.ok()) << run.error();
  // Output is the 4194304 letters plus the count of the input, "2097152" and a newline, which
  // makes 8 more bytes.
  EXPECT_EQ(run->stdout_bytes.size(), 4194304u + 8u);
  EXPECT_TRUE(run->stdout_bytes.ends_with("2097152\n"));
  EXPECT_EQ(run->stderr_bytes, std::string(4194304, 'e'));
  EXPECT_EQ(run->exit_code, 0);
}

TEST_F(RunnerTest, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  auto program = script("deaf", "exec 0<&-; echo done\n");
  // 8 MiB is far more than a pipe holds, so the caller is still writing when the child closes its
  // end. That write fails with EPIPE, and an unhandled SIGPIPE would end the whole test process.
  std::string input(8 * 1024 * 1024, 'x');
  auto run = run_subprocess(program, {}, std::nullopt, std::nullopt, input, 30);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "done\n");
}

TEST_F(RunnerTest, EmptyInputClosesStandardInputAtOnce) {
  auto program = script("reader", "cat; echo end\n");
  // cat stops only at end of input. If the write end stayed open it would wait for the 10 second
  // limit, so the 5 second bound tells the two apart.
  auto start = Clock::now();
  auto run = run_subprocess(program, {}, std::nullopt, std::nullopt, "", 10);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->stdout_bytes, "end\n");
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(RunnerTest, TimeLimitKillsTheChild) {
  std::string pid_file = dir / "pid";
  // exec keeps the process id, so the id in the file is that of the sleeping process itself and
  // not of a shell waiting for it.
  auto program = script("sleeper", "echo $$ > '" + pid_file + "'\nexec sleep 30\n");
  auto start = Clock::now();
  auto run = run_subprocess(program, {}, std::nullopt, std::nullopt, "", 1);
  auto took = Clock::now() - start;
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "The CLI took too long to respond.");
  // The limit is neither cut short nor overrun by more than 200 ms.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 1s + 200ms);
  pid_t pid = std::stoi(read_file(pid_file));
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that was not
  // reaped would still be found.
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(RunnerTest, GrandchildHoldingThePipesDoesNotHoldTheCaller) {
  std::string pid_file = dir / "grandchild";
  // The background sleep inherits both output pipes, so they stay open for 20 seconds after the
  // script itself has exited.
  auto program =
      script("parent", "echo partial\nsleep 20 &\necho $! > '" + pid_file + "'\nexit 0\n");
  auto start = Clock::now();
  auto run = run_subprocess(program, {}, std::nullopt, std::nullopt, "", 30);
  auto took = Clock::now() - start;
  ::kill(std::stoi(read_file(pid_file)), SIGKILL);
  ASSERT_TRUE(run.ok());
  // Text from a stream that never reached its end is dropped, so "partial" is not reported, while
  // the exit code of the direct child still is.
  EXPECT_EQ(run->stdout_bytes, "");
  EXPECT_EQ(run->stderr_bytes, "");
  EXPECT_EQ(run->exit_code, 0);
  // The caller waits a little over 4 seconds for the pipes to close, well short of both the sleep
  // and the 30 second limit.
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 5s);
}

TEST_F(RunnerTest, ExitStatusAndSignals) {
  struct Case {
    const char* body;
    int32_t exit_code;
  };
  // Death by a signal gives -1, which no normal exit can produce, since those range from 0 to 255.
  for (const Case& c : {Case{"exit 0\n", 0}, Case{"exit 3\n", 3}, Case{"exit 255\n", 255},
                        Case{"kill -9 $$\n", -1}, Case{"kill -TERM $$\n", -1}}) {
    auto run = run_subprocess(script("status", c.body), {}, std::nullopt, std::nullopt, "", 10);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, c.exit_code) << c.body;
  }
}

TEST_F(RunnerTest, StartFailuresAreSystemErrors) {
  auto missing = run_subprocess(dir / "nowhere", {}, std::nullopt, std::nullopt, "", 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto program = script("fine", "exit 0\n");
  // A missing working folder reads the same as a missing program, although the program here
  // exists.
  auto bad_dir = run_subprocess(program, {}, std::nullopt, dir / "no-such-dir", "", 10);
  ASSERT_FALSE(bad_dir.ok());
  EXPECT_EQ(bad_dir.error(), "No such file or directory");

  testing::write_file(dir / "text", "just text", 0644);
  auto not_executable = run_subprocess(dir / "text", {}, std::nullopt, std::nullopt, "", 10);
  ASSERT_FALSE(not_executable.ok());
  EXPECT_EQ(not_executable.error(), "Permission denied");
}

TEST_F(RunnerTest, RunsInParallel) {
  auto program = script("slow", "sleep 1; echo $1\n");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no lock is needed, and the slots are read after all
  // joins. A failed run leaves its slot empty and fails the comparison.
  std::string results[5];
  auto start = Clock::now();
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] {
      auto run = run_subprocess(program, {std::to_string(i)}, std::nullopt, std::nullopt, "", 10);
      if (run.ok()) results[i] = run->stdout_bytes;
    });
  }
  for (auto& t : threads) t.join();
  // One after another the five runs would need at least 5 seconds.
  EXPECT_LT(Clock::now() - start, 3s);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(results[i], std::to_string(i) + "\n");
}

TEST(FailureText, PrefersStandardErrorThenOutputThenExitCode) {
  struct Case {
    CliOutput output;
    std::string text;
  };
  // The second text wins if it has any bytes, and the choice comes before trimming: "\n" is
  // picked, trims to nothing and gives "exit 1", although the first text has words. Invalid UTF-8
  // becomes U+FFFD.
  const Case cases[] = {
      {{"  boom \n", "", 1}, "boom"},
      {{"", "", 2}, "exit 2"},
      {{"the output says", "\n", 1}, "exit 1"},
      {{"ignored", " denied\n", 1}, "denied"},
      {{"", "", -1}, "exit -1"},
      {{"", "bad \xFF byte", 1}, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.output), c.text);
}

}  // namespace
}  // namespace sonvale
