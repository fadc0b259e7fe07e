/*
 * Checks that a named thread keeps its full name in a process-wide registry while it runs, that
 * the entry goes when it ends, and that the operating system gets a shortened name. The registry
 * is read from the calling thread through is_running, while the thread's own view is captured
 * inside its body and compared after the join. Refusal by the system is tried in a child process,
 * since the limits set there cannot be undone.
 */
#include "support/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>

namespace support {
namespace {

bool is_running(const std::string& name) {
  const auto names = running_thread_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The name is looked up right after the start with no waiting, so it must be registered before
// start_named_thread returns.
TEST(NamedThread, KeepsTheFullNameWhileRunning) {
  const std::string name = "studio.quenlit.sonvale.summarize";
  std::promise<void> release;
  // Holds the thread open until the registry has been read; otherwise it could end first and its
  // name would be gone.
  std::shared_future<void> released = release.get_future().share();
  std::optional<std::string> inside;
  char os_name[64] = {};
  auto thread = start_named_thread(name, [&] {
    inside = current_thread_name();
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    released.wait();
  });
  ASSERT_TRUE(thread.ok()) << thread.error();
  EXPECT_TRUE(is_running(name));
  release.set_value();
  // The join comes before inside and os_name are read, because the thread writes both without a
  // lock.
  thread->join();
  EXPECT_EQ(inside, name);
  EXPECT_STREQ(os_name, "studio.quenlit.");
  EXPECT_FALSE(is_running(name));
  EXPECT_EQ(current_thread_name(), std::nullopt);
}

TEST(NamedThread, EndedThreadsLeaveTheRegistry) {
  for (int i = 0; i < 20; ++i) {
    // One name is used for all rounds, so a single entry left behind by any of them would show in
    // the final check.
    auto thread = start_named_thread("sonvale.mcp-conn", [] {});
    ASSERT_TRUE(thread.ok());
    thread->join();
  }
  EXPECT_FALSE(is_running("sonvale.mcp-conn"));
}

// For example, 14 ASCII bytes plus a two-byte character make 16, so the whole character goes and
// 14 bytes remain; with 13 before it, the character just fits.
TEST(NamedThread, OsNamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    const char* name;
    const char* os;
  };
  const Case cases[] = {
      {"sonvale-models-claude", "sonvale-models-"},
      {"short", "short"},
      {"sonvale.tunnel1", "sonvale.tunnel1"},
      {"sonvale-tunnel-\xC3\xA9", "sonvale-tunnel-"},
      {"sonvale-tunne\xC3\xA9x", "sonvale-tunne\xC3\xA9"},
      {"sonvale-tunnel\xC3\xA9", "sonvale-tunnel"},
  };
  for (const Case& c : cases) EXPECT_EQ(os_thread_name(c.name), c.os) << c.name;
}

// A process that may start no more threads: one without root's exemption and
// with a process limit of zero.
void start_without_threads_left() {
  // Each failure has its own exit code, so a setup that did not work is not mistaken for a refused
  // thread.
  if (getuid() == 0 && setuid(65534) != 0) _exit(2);
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
  auto thread = start_named_thread("sonvale-models-claude", [] {});
  if (thread.ok()) {
    thread->join();
    _exit(4);
  }
  std::fprintf(stderr, "refused: %s\n", thread.error().c_str());
  _exit(0);
}

TEST(NamedThreadDeathTest, AThreadTheSystemRefusesIsReportedAsAValue) {
  EXPECT_EXIT(start_without_threads_left(), ::testing::ExitedWithCode(0),
              "refused: Resource temporarily unavailable");
}

}  // namespace
}  // namespace support
