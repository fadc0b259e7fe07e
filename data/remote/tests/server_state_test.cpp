/*
 * Exercises ServerState against real files in temporary folders. The tests load a state, change
 * its grants or pending codes in memory, then persist or prune, and judge the result by reading
 * the disk or loading again. The status notifier is set through a free function rather than on the
 * state, so the test that installs one also clears it. The last test covers the free helpers for
 * random tokens and secret comparison.
 */
#include "data/remote/server_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "data/agents/testing/fake_programs.h"
#include "data/remote/status_notifier.h"
#include "support/atomic_file.h"

namespace sonvale {
namespace {

using testing::TempDir;

// Takes the access expiry first and the refresh expiry second. Every token shares the refresh hash
// "r", so tests tell tokens apart by the access hash.
IssuedToken token(std::string access, int64_t expires, int64_t refresh_expires) {
  IssuedToken t;
  t.access_token_sha256 = std::move(access);
  t.refresh_token_sha256 = "r";
  t.client_id = "sonvale_c";
  t.client_name = "Client";
  t.scope = std::string(kDefaultScope);
  t.issued_at = 1;
  t.expires_at = expires;
  t.refresh_expires_at = refresh_expires;
  return t;
}

void write_text(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ServerState, LoadsWhatWasPersistedAndOnlyOwnerMayReadIt) {
  TempDir dir;
  // The origin is given with outer spaces and a /mcp/ path to show that load strips both. The test
  // never creates nested/data itself, so the later write succeeds only if the code under test
  // makes the folders.
  auto state = ServerState::load(dir / "nested/data", " https://a.example/mcp/ ", "CODE");
  EXPECT_EQ(state.public_origin, "https://a.example");
  EXPECT_EQ(state.access_code, "CODE");
  EXPECT_TRUE(state.grants.clients.empty());
  RegisteredClient c{"sonvale_x", "X", {"https://cb"}, "none", std::nullopt, 5};
  state.grants.clients[c.client_id] = c;
  state.grants.tokens.push_back(token("a", 10, 20));
  ASSERT_TRUE(state.persist_grants().ok());

  struct stat st {};
  ASSERT_EQ(::stat((dir / "nested/data/remote_mcp_oauth.json").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = ServerState::load(dir / "nested/data", "", "");
  EXPECT_EQ(again.grants, state.grants);
  EXPECT_FALSE(again.set_aside_before_write);
}

TEST(ServerState, PruningDropsWhatHasEndedAndWritesOnlyForTokens) {
  TempDir dir;
  auto state = ServerState::load(dir.path(), "", "");
  int notified = 0;
  set_status_notifier([&] { ++notified; });
  state.pending_codes["old"] = PendingAuthCode{"c", "n", "u", "ch", "s", std::nullopt, 100};
  state.pending_codes["new"] = PendingAuthCode{"c", "n", "u", "ch", "s", std::nullopt, 101};
  // The end is inclusive: at time 100 the code expiring at 100 goes and the one expiring at 101
  // stays.
  state.prune_expired(100);
  EXPECT_EQ(state.pending_codes.size(), 1u);
  EXPECT_EQ(state.pending_codes.count("new"), 1u);
  EXPECT_FALSE(std::filesystem::exists(state.oauth_file()));
  EXPECT_EQ(notified, 0);

  // An ended access token stays while its refresh token lives.
  state.grants.tokens = {token("a", 50, 100), token("b", 50, 200), token("c", 300, 400)};
  // At 100, "a" goes because its refresh expiry is 100, while "b" stays with a refresh expiry of
  // 200 although its access expired at 50.
  state.prune_expired(100);
  ASSERT_EQ(state.grants.tokens.size(), 2u);
  EXPECT_EQ(state.grants.tokens[0].access_token_sha256, "b");
  EXPECT_EQ(state.grants.tokens[1].access_token_sha256, "c");
  EXPECT_TRUE(std::filesystem::exists(state.oauth_file()));
  EXPECT_EQ(notified, 1);
  // The lambda holds a reference to the local counter, which would dangle after this test returns.
  set_status_notifier(nullptr);
}

TEST(ServerState, UnreadableFileIsSetAsideBeforeItIsReplaced) {
  TempDir dir;
  const std::string file = dir / "remote_mcp_oauth.json";
  // A token without "scope" refuses the whole file.
  const std::string broken =
      R"({"clients":{},"tokens":[{"access_token_sha256":"a","refresh_token_sha256":"r",)"
      R"("client_id":"c","client_name":"n","issued_at":1,"expires_at":2,"refresh_expires_at":3}]})";
  write_text(file, broken);
  // Occupies the first set-aside name, so the broken file has to move to the ".1" name without
  // overwriting this one.
  write_text(dir / "remote_mcp_oauth.json.corrupt", "older");
  auto state = ServerState::load(dir.path(), "", "");
  EXPECT_TRUE(state.grants.tokens.empty());
  EXPECT_TRUE(state.set_aside_before_write);
  // Loading alone changes nothing on disk.
  EXPECT_EQ(*support::read_file(file), broken);

  state.grants.tokens.push_back(token("a", 10, 20));
  ASSERT_TRUE(state.persist_grants().ok());
  EXPECT_EQ(*support::read_file(dir / "remote_mcp_oauth.json.corrupt"), "older");
  EXPECT_EQ(*support::read_file(dir / "remote_mcp_oauth.json.corrupt.1"), broken);
  EXPECT_EQ(ServerState::load(dir.path(), "", "").grants.tokens.size(), 1u);
  // Set aside once; later writes just replace the file.
  ASSERT_TRUE(state.persist_grants().ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "remote_mcp_oauth.json.corrupt.2"));
}

TEST(ServerState, WriteFailureIsReported) {
  TempDir dir;
  // A plain file where the data folder should be makes the write fail whatever the user's
  // permissions.
  write_text(dir / "not-a-folder", "x");
  auto state = ServerState::load(dir / "not-a-folder", "", "");
  EXPECT_FALSE(state.persist_grants().ok());
}

TEST(ServerState, RandomTokensAndSecretComparison) {
  // Six bits per character without padding: 32 bytes are 256 bits, which need 43 characters, and
  // 16 bytes need 22.
  for (auto [bytes, chars] : {std::pair{32, 43}, std::pair{24, 32}, std::pair{16, 22}}) {
    std::string t = random_token(static_cast<size_t>(bytes));
    EXPECT_EQ(t.size(), static_cast<size_t>(chars));
    EXPECT_EQ(
        t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
  }
  EXPECT_TRUE(secrets_equal("abc", "abc"));
  EXPECT_FALSE(secrets_equal("abc", "abd"));
  EXPECT_FALSE(secrets_equal("abc", "abcd"));
  EXPECT_TRUE(secrets_equal("", ""));
}

}  // namespace
}  // namespace sonvale
