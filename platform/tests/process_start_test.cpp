/*
 * Checks how a process's start time is worked out: the tick field from a stat line, the boot time
 * from the btime line, and the two together for live processes. The parsers take plain text, so
 * odd lines can be tried directly, while the last test forks a child and compares real times.
 */
#include "platform/process_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(ProcessStart, TheStartFieldIsCountedFromTheEndOfTheName) {
  // After the name come the state, 18 numbers and then the start ticks, the 20th field of the
  // tail. Counting starts at the last closing parenthesis, since a name may itself hold spaces and
  // parentheses. A negative value, or one too big for 64 bits, gives no answer.
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12345 19 20\n";
  struct Case {
    std::string line;
    std::optional<std::uint64_t> ticks;
  };
  const Case cases[] = {
      {"42 (sonvale)" + tail, 12345},
      {"42 (a b) (c)" + tail, 12345},  // a name with spaces and parentheses
      {"42 (short) S 1 2 3", std::nullopt},
      {"no name at all", std::nullopt},
      {"42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5 19", std::nullopt},
      {"42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99999999999999999999999 1",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(stat_start_ticks(c.line), c.ticks) << c.line;
}

TEST(ProcessStart, TheBootTimeIsTheBtimeLine) {
  EXPECT_EQ(boot_time_seconds("cpu 1 2 3\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
  EXPECT_EQ(boot_time_seconds("cpu 1 2 3\nprocesses 9\n"), std::nullopt);
  EXPECT_EQ(boot_time_seconds("btime x\n"), std::nullopt);
}

TEST(ProcessStart, AChildStartsNoEarlierThanItsParentAndNoLaterThanNow) {
  const auto parent = process_start_seconds(getpid());
  ASSERT_TRUE(parent.has_value());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only has to stay alive while it is measured. If a signal handler returned, _exit
    // would end it without running the parent's exit handlers.
    pause();
    _exit(0);
  }
  const auto started = process_start_seconds(child);
  const double now = static_cast<double>(std::time(nullptr));
  kill(child, SIGKILL);
  int status = 0;
  // A killed child keeps its process entry until it is waited for, so the last check needs this
  // call. The assertion on `started` comes after it, so a failure leaves no child behind.
  waitpid(child, &status, 0);
  ASSERT_TRUE(started.has_value());
  // The kernel counts in clock ticks, so allow one tick either way.
  EXPECT_GE(*started + 0.02, *parent);
  // std::time drops the fraction of the second, so a child started at 10.7 may be compared with
  // 10; hence the added second.
  EXPECT_LE(*started, now + 1);
  EXPECT_FALSE(process_start_seconds(child).has_value());  // reaped
}

}  // namespace
}  // namespace platform
