// sonvale-mcp as agent clients run it: the real program over pipes, on a
// fixture data directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/agents/subprocess.h"
#include "mcp/command_line.h"
#include "support/json_value.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// SONVALE_TEST_BIN_DIR must name the directory that holds the built program, since both run() and
// the tests that fork start it from this path.
std::string program() {
  return std::string(SONVALE_TEST_BIN_DIR) + "/sonvale-mcp";
}

// Gives each test its own data directory with one stored meeting, and removes it afterwards. run()
// starts the program with any arguments, and serve() adds the data directory so that a test only
// supplies the request lines.
class SonvaleMcp : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/sonvale_mcp.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "Meetings");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any program reads it.
    std::ofstream(dir_ / "Meetings" / "A1B2C3D4-0000-4000-8000-00000000000F.json")
        << R"({"id":"A1B2C3D4-0000-4000-8000-00000000000F","title":"Budget review","platform":"Zoom",)"
           R"("startedAt":795198600,"endedAt":795202200,"lines":[{"speaker":"me","start":1,"text":"Let's talk about the budget"}],)"
           R"("summary":"## Notes\n- [ ] Ann: send the budget\n"})";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A run that cannot be completed is recorded as a test failure and gives an empty CliOutput, so
  // the caller's own checks still execute.
  CliOutput run(const std::vector<std::string>& args, const std::string& input) {
    auto out = run_subprocess(program(), args, std::nullopt, std::nullopt, input, 30);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
    return out.ok() ? *out : CliOutput{};
  }
  CliOutput serve(const std::string& input) { return run({"--data-dir", dir_.string()}, input); }
  fs::path dir_;
};

// Splits on newlines. A last piece without a newline counts as a line, a final newline adds no
// empty one, and empty text gives no lines. For "a\nb" the first pass takes "a" and moves start to
// 2; the second finds no newline, substr cuts at the end of the text, and "b" is added.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

TEST_F(SonvaleMcp, AnswersEachLineInOrder) {
  // Seven input lines give five answers: the blank line and the notification, which has no id,
  // produce nothing. The batch is answered by an array holding only the member with an id. The
  // first line ends in CRLF and the last has no line ending, and both must still be answered.
  CliOutput out = serve(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
      "\n"
      "{\"method\":\"notifications/initialized\"}\n"
      "[{\"id\":2,\"method\":\"ping\"},{\"method\":\"ping\"}]\n"
      "not json\n"
      "{\"id\":\"r\",\"method\":\"resources/templates/list\"}\n"
      "{\"id\":3,\"method\":\"nope\"}");
  EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
  auto got = lines(out.stdout_bytes);
  ASSERT_EQ(got.size(), 5u) << out.stdout_bytes;
  EXPECT_EQ(got[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(got[1], R"([{"id":2,"jsonrpc":"2.0","result":{}}])");
  // rfind with position 0 can match only at the very start, so comparing with 0 is a prefix test.
  // The rest of the message is left open.
  EXPECT_EQ(got[2].rfind(R"({"error":{"code":-32700,"message":"Parse error: )", 0), 0u) << got[2];
  EXPECT_EQ(
      got[3],
      R"({"id":"r","jsonrpc":"2.0","result":{"resourceTemplates":[{"description":"A meeting's notes and full transcript, as markdown.","mimeType":"text/markdown","name":"Meeting","uriTemplate":"sonvale://meeting/{id}"}]}})");
  EXPECT_EQ(
      got[4],
      R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":3,"jsonrpc":"2.0"})");
}

TEST_F(SonvaleMcp, ToolsReadTheDataDirectory) {
  // The ids run from 1 to 5 and the answers are checked by position. The read request names the
  // meeting by the first eight digits of its id in lower case, which must be enough to find it.
  CliOutput out = serve(
      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_meetings\"}}\n"
      "{\"id\":2,\"method\":\"resources/list\"}\n"
      "{\"id\":3,\"method\":\"resources/read\",\"params\":{\"uri\":\"sonvale://meeting/"
      "a1b2c3d4\"}}\n"
      "{\"id\":4,\"method\":\"tools/"
      "call\",\"params\":{\"name\":\"search_notes\",\"arguments\":{\"query\":\"budget\",\"mode\":"
      "\"lexical\"}}}\n"
      "{\"id\":5,\"method\":\"tools/"
      "call\",\"params\":{\"name\":\"search_notes\",\"arguments\":{\"limit\":\"ten\"}}}\n");
  auto got = lines(out.stdout_bytes);
  ASSERT_EQ(got.size(), 5u) << out.stdout_bytes << out.stderr_bytes;
  // Stops the test at a line that is not JSON, so that value() below is called only on a
  // successful parse.
  for (const auto& line : got) ASSERT_TRUE(support::JsonValue::parse(line).ok()) << line;
  auto listing = support::JsonValue::parse(got[0]).value();
  const auto* text =
      listing.find("result")->find("content")->as_array()->at(0).find("text")->as_string();
  EXPECT_NE(text->find("Budget review"), std::string::npos) << *text;
  EXPECT_NE(got[1].find(R"("uri":"sonvale://meeting/A1B2C3D4-0000-4000-8000-00000000000F")"),
            std::string::npos);
  EXPECT_NE(got[2].find("send the budget"), std::string::npos) << got[2];
  EXPECT_NE(got[3].find(R"("isError":false)"), std::string::npos) << got[3];
  EXPECT_NE(got[3].find("budget"), std::string::npos);
  // Arguments of the wrong type are reported inside a tool result marked isError.
  EXPECT_NE(got[4].find(R"(Invalid arguments: wrong type ()"), std::string::npos) << got[4];
  EXPECT_NE(got[4].find(R"("isError":true)"), std::string::npos);
}

TEST_F(SonvaleMcp, ProposeActionWritesAProposal) {
  CliOutput out = serve(
      R"({"id":1,"method":"tools/call","params":{"name":"propose_action","arguments":{"name":"Open notes","say":["open my notes"],"steps":[{"open_app":"Notes"}]}}})"
      "\n");
  // The backslashes are part of the expected bytes: the tool's text sits inside a JSON string,
  // where its quotes are escaped.
  EXPECT_NE(out.stdout_bytes.find(R"(Proposed \"Open notes\".)"), std::string::npos)
      << out.stdout_bytes;
  // Adds one for each entry with the .json extension, so anything else in the folder is not
  // counted.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "Actions" / "Proposed"))
    files += e.path().extension() == ".json";
  EXPECT_EQ(files, 1u);
}

TEST_F(SonvaleMcp, InvalidUtf8LineIsAnsweredAndTheServerGoesOn) {
  // The byte C3 opens a two-byte UTF-8 sequence and must be followed by a byte from 80 to BF. 28
  // is outside that range, so the line is invalid although its JSON structure looks whole.
  CliOutput out = serve("{\"id\":1,\"method\":\"\xc3\x28\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  auto got = lines(out.stdout_bytes);
  ASSERT_EQ(got.size(), 2u) << out.stdout_bytes;
  EXPECT_EQ(got[0].rfind(R"({"error":{"code":-32700)", 0), 0u);
  EXPECT_EQ(got[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

TEST_F(SonvaleMcp, UsageAndExitCodes) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--data-dir"}, {"--call-speech", "--http"}}) {
    CliOutput out = run(args, "");
    // 64 marks a mistake in the arguments, as opposed to 1 for a failure while starting or
    // running.
    EXPECT_EQ(out.exit_code, 64) << args[0];
    EXPECT_EQ(out.stderr_bytes, kUsageText);
    EXPECT_TRUE(out.stdout_bytes.empty());
  }
  // 256 is too large for an IPv4 octet. The argument list itself is well formed, so this ends with
  // status 1 and a message, not with the usage text.
  CliOutput http = run({"--data-dir", dir_.string(), "--http", "256.0.0.1:1"}, "");
  EXPECT_EQ(http.exit_code, 1);
  EXPECT_EQ(http.stderr_bytes.rfind("sonvale-mcp: ", 0), 0u) << http.stderr_bytes;
}

TEST_F(SonvaleMcp, ReadErrorOnStandardInputIsReported) {
  // Standard input that cannot be read (a folder) is a failure, not the end of input.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Opening a directory for reading succeeds on Linux; it is the later read that fails.
    int in = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    int err = open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(err, 2);
    execl(program().c_str(), program().c_str(), "--data-dir", dir_.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps this copy of the test process from running the
    // parent's exit handlers or flushing its buffers, and 127 cannot be mistaken for the expected
    // 1.
    _exit(127);
  }
  int status = 0;
  // Waiting first means the program has finished writing stderr.txt before it is read below.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream err(dir_ / "stderr.txt");
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("sonvale-mcp: reading standard input failed: ", 0), 0u) << text;
}

}  // namespace
}  // namespace sonvale

#include <poll.h>
#include <signal.h>

#include "data/tunnel/testing/fake_relay.h"

namespace sonvale {
namespace {

// Reads the child's stderr until `until` appears or the time runs out.
std::string read_until(int fd, const std::string& until, int timeout_ms) {
  // Returns whatever was gathered, with or without the wanted text, so callers must check it. The
  // search covers all text so far, which finds a match split over two reads, and the result may
  // run past the match.
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time so that the deadline is looked at again even when the child
    // stays silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    // The child has closed its stderr or the read failed, so no more text will come.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

TEST_F(SonvaleMcp, TunnelModeClaimsConnectsAndThenSaysSo) {
  // Atomic because the relay's handler sets it on another thread while the test body reads it.
  std::atomic<bool> upgraded{false};
  FakeRelay relay([&](RelayConnection& c, int i) {
    // Connection 0 is the claim; the one after it is the tunnel upgrade.
    if (i == 0) {
      std::string claim = c.read_request();
      EXPECT_EQ(claim.rfind("POST /api/tunnels/claim HTTP/1.1\r\n", 0), 0u) << claim;
      // The program is started with "Team", so this also checks that the name is sent in lower
      // case.
      EXPECT_NE(claim.find(R"("slug":"team")"), std::string::npos) << claim;
      c.send_raw(
          "HTTP/1.1 200 OK\r\n\r\n"
          R"({"slug":"team","url":"https://team.relay.test","mcp_url":"https://team.relay.test/mcp","tunnel_secret":"ts"})");
      return;
    }
    std::string head = c.read_head();
    // The secret handed out in the claim's answer has to come back in this header.
    EXPECT_EQ(RelayConnection::header(head, "X-Sonvale-Tunnel-Secret"), "ts");
    // Set before the answer goes out: the program may print as soon as it
    // reads it, before this thread runs again.
    upgraded = true;
    c.accept_upgrade(head);
    // Keeps the handler from returning, which would close the connection and end the session.
    c.read_frame();
  });
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    // Set in the child only, so the test process keeps its own environment.
    setenv("SONVALE_RELAY_URL", relay.base().c_str(), 1);
    execl(program().c_str(), program().c_str(), "--data-dir", dir_.c_str(), "--tunnel", "Team",
          "--access-code", "SONVALE-TEST-CODE-0001", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent holds a write end, the pipe never reports its end, and read_until would wait
  // for the full time if the child died early.
  close(err[1]);
  // The access code is on the last of the three lines, so waiting for it collects the whole
  // announcement.
  std::string text = read_until(err[0], "OAuth Access Code: SONVALE-TEST-CODE-0001\n", 20000);
  EXPECT_TRUE(upgraded.load()) << "the lines come only after the upgrade";
  EXPECT_EQ(text,
            "sonvale-mcp tunnel connected!\nMCP endpoint: https://team.relay.test/mcp\n"
            "OAuth Access Code: SONVALE-TEST-CODE-0001\n");
  // The tunnel program does not end by itself, so it is stopped and then reaped.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(err[0]);
}

// Starts `sonvale-mcp --tunnel team` against `relay`; its pid and the read
// end of its stderr.
std::pair<pid_t, int> start_tunnel(const FakeRelay& relay, const fs::path& dir) {
  // The caller must stop and reap the process and close the descriptor. EXPECT is used because
  // ASSERT needs a function that returns void.
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    setenv("SONVALE_RELAY_URL", relay.base().c_str(), 1);
    execl(program().c_str(), program().c_str(), "--data-dir", dir.c_str(), "--tunnel", "team",
          "--access-code", "SONVALE-TEST-CODE-0001", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  return {pid, err[0]};
}

// mcp_url is pasted into the JSON as it is, so the caller must pass it already escaped for a JSON
// string.
void answer_claim(RelayConnection& c, const std::string& mcp_url) {
  c.read_request();
  c.send_raw(
      "HTTP/1.1 200 OK\r\n\r\n"
      R"({"slug":"team","url":"https://team.relay.test","mcp_url":")" +
      mcp_url + R"(","tunnel_secret":"ts"})");
}

// A session that ends at once still says it was connected, and the program
// goes on; the relay's text is printed with its control characters replaced.
TEST_F(SonvaleMcp, TunnelModeAnnouncesAShortSessionAndKeepsRunning) {
  FakeRelay relay([&](RelayConnection& c, int i) {
    // The doubled backslash sends the JSON escape for the ESC character, which the program
    // decodes. On output ESC becomes U+FFFD, the bytes EF BF BD, and the harmless rest, "[2J",
    // stays.
    if (i == 0) return answer_claim(c, "https://team.relay.test/mcp\\u001b[2J");
    if (i == 1) c.accept_upgrade(c.read_head());  // and the connection closes
  });
  auto [pid, err] = start_tunnel(relay, dir_);
  std::string text = read_until(err, "OAuth Access Code: SONVALE-TEST-CODE-0001\n", 20000);
  // Cut at "OAuth" to compare only the first two lines, since later output may already have been
  // read.
  EXPECT_EQ(
      text.substr(0, text.find("OAuth")),
      "sonvale-mcp tunnel connected!\nMCP endpoint: https://team.relay.test/mcp\xEF\xBF\xBD[2J\n");
  // Appended to the earlier text, so the message is found whichever of the two reads received it.
  text += read_until(err, "reconnecting", 5000);
  EXPECT_NE(text.find("sonvale-mcp tunnel reconnecting: "), std::string::npos) << text;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has exited.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "still running";
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(err);
}

// A relay that refuses the upgrade with 401 is retried, not the end.
TEST_F(SonvaleMcp, TunnelModeKeepsRunningWhenTheUpgradeIsRefused) {
  FakeRelay relay([&](RelayConnection& c, int i) {
    if (i == 0) return answer_claim(c, "https://team.relay.test/mcp");
    c.read_head();
    c.send_raw("HTTP/1.1 401 Unauthorized\r\n\r\n");
  });
  auto [pid, err] = start_tunnel(relay, dir_);
  std::string text = read_until(err, "(HTTP 401)\n", 20000);
  // Comparing the whole text also shows that no connected line was printed before the refusal.
  EXPECT_EQ(text, "sonvale-mcp tunnel error: Tunnel upgrade rejected (HTTP 401)\n");
  // Gives a program that treated the refusal as final the time to exit before the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "still running";
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(err);
}

TEST_F(SonvaleMcp, TunnelModeFailsWhenTheClaimIsRefused) {
  FakeRelay relay([&](RelayConnection& c, int) {
    c.read_request();
    c.send_raw("HTTP/1.1 409 Conflict\r\n\r\n{\"message\":\"That subdomain is taken.\"}");
  });
  ::setenv("SONVALE_RELAY_URL", relay.base().c_str(), 1);
  // run() takes no environment, so the relay's address is set in this process for the child to
  // inherit, and removed afterwards so that later tests do not see it. A refused claim ends the
  // program, so nothing has to be killed.
  CliOutput out = run({"--data-dir", dir_.string(), "--tunnel", "team"}, "");
  ::unsetenv("SONVALE_RELAY_URL");
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.stderr_bytes, "sonvale-mcp: That subdomain is taken.\n");
}

}  // namespace
}  // namespace sonvale

#include "support/testing/odd_files.h"

namespace sonvale {
namespace {

// Reuses the fixture unchanged under a second suite name.
class SonvaleMcpFiles : public SonvaleMcp {};

// Odd things in place of stored files are answered at once, with the other
// files still served.
TEST_F(SonvaleMcpFiles, StoredFilesThatAreNotRegularFilesAreAnsweredAtOnce) {
  using support::testing::OddFile;
  for (OddFile kind : support::testing::odd_files()) {
    const std::string what = support::testing::odd_file_name(kind);
    for (const char* name : {"Meetings/C3333333-3333-4333-8333-333333333333.json", "history.json",
                             "settings.json", "Actions/Proposed/o.json"}) {
      // Actions does not exist in the first round and is deleted at the end of each one, so the
      // parent folder has to be made again. remove_all then clears what the previous kind left at
      // this path.
      fs::create_directories((dir_ / name).parent_path());
      fs::remove_all(dir_ / name);
      ASSERT_TRUE(support::testing::make_odd_file(kind, dir_ / name)) << what << " " << name;
    }
    CliOutput out = serve(
        "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_meetings\"}}\n"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"search_dictations\"}}\n"
        R"({"id":3,"method":"tools/call","params":{"name":"propose_action","arguments":{"name":"O","say":["open o"],"steps":[{"open_app":"Notes"}]}}})"
        "\n");
    EXPECT_EQ(out.exit_code, 0) << what << out.stderr_bytes;
    auto got = lines(out.stdout_bytes);
    ASSERT_EQ(got.size(), 3u) << what << out.stdout_bytes;
    EXPECT_NE(got[0].find("Budget review"), std::string::npos) << what << got[0];
    // The unreadable meeting is not dropped silently: the listing names its file beside the good
    // meeting.
    EXPECT_NE(got[0].find("C3333333-3333-4333-8333-333333333333.json"), std::string::npos)
        << what << got[0];
    EXPECT_NE(got[1].find("\"result\""), std::string::npos) << what << got[1];
    EXPECT_NE(got[2].find("\"result\""), std::string::npos) << what << got[2];
    // Also removes any proposal written in this round, so the next kind starts without it.
    fs::remove_all(dir_ / "Actions");
  }
}

// A line of many reads is assembled once, not searched from its start on
// every read.
TEST_F(SonvaleMcpFiles, AVeryLongLineIsAnswered) {
  // The padding is 24 << 20, or 25,165,824 characters, far more than one read of a pipe returns.
  // The short ping after it checks that input following the long line is kept.
  std::string line =
      R"({"id":7,"method":"ping","params":{"pad":")" + std::string(24 << 20, 'x') + "\"}}\n";
  CliOutput out = serve(line + "{\"id\":8,\"method\":\"ping\"}\n");
  EXPECT_EQ(out.exit_code, 0) << out.stderr_bytes;
  EXPECT_EQ(lines(out.stdout_bytes),
            (std::vector<std::string>{R"({"id":7,"jsonrpc":"2.0","result":{}})",
                                      R"({"id":8,"jsonrpc":"2.0","result":{}})"}));
}

// Runs the program with `stdout_fd` as its standard output and a ping on its
// input; gives the exit status and what it wrote to stderr.
std::pair<int, std::string> run_with_stdout(const fs::path& dir, int stdout_fd) {
  int in[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(err), 0);
  const std::string ping = "{\"id\":1,\"method\":\"ping\"}\n";
  // Written before the fork, with no reader yet; this works because so short a message fits in the
  // pipe's buffer.
  EXPECT_EQ(write(in[1], ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
  // Closed before the fork so the child does not inherit the write end, and its input ends right
  // after the ping.
  close(in[1]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(stdout_fd, 1);
    dup2(err[1], 2);
    execl(program().c_str(), program().c_str(), "--data-dir", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  std::string text;
  char buf[1024];
  // Reads up to the end of the pipe before waiting, so the child cannot block on a full stderr
  // while the parent waits for it.
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 stands for a child ended by a signal, which keeps that apart from every real exit status.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST_F(SonvaleMcpFiles, AFailedWriteToStandardOutputIsAnError) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // With no reader left, a write raises SIGPIPE, which by default kills the process. Status 1 and
  // the message therefore require that the program outlives the signal and sees the error.
  close(out[0]);
  auto [closed_status, closed_text] = run_with_stdout(dir_, out[1]);
  close(out[1]);
  EXPECT_EQ(closed_status, 1);
  EXPECT_EQ(closed_text, "sonvale-mcp: writing standard output failed: Broken pipe\n");

  // On Linux, each write to this device fails as if the disk were full, so the same path is
  // checked with a different error.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  auto [full_status, full_text] = run_with_stdout(dir_, full);
  close(full);
  EXPECT_EQ(full_status, 1);
  EXPECT_EQ(full_text, "sonvale-mcp: writing standard output failed: No space left on device\n");
}

}  // namespace
}  // namespace sonvale
