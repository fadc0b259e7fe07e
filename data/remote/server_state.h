// ServerState: everything the remote MCP server's OAuth side knows, behind
// one lock shared by every connection, the tunnel and the application core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/model/data_directory.h"
#include "data/remote/oauth_records.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/poison_mutex.h"
#include "support/result.h"

namespace sonvale {

// Where an unreadable grants file is moved before a new one is written, so
// the grants it held can still be looked at.
inline constexpr std::string_view kOAuthCorruptSuffix = ".corrupt";
inline constexpr std::string_view kDefaultScope = "mcp:read mcp:write";
inline constexpr std::string_view kWriteScope = "mcp:write";

inline constexpr int64_t kAccessTokenLifetime = 2'592'000;    // 30 days
inline constexpr int64_t kRefreshTokenLifetime = 15'552'000;  // 180 days
inline constexpr int64_t kAuthCodeLifetime = 300;             // five minutes

// Registration is open to anyone who reaches the server: at most this many
// registered clients that never completed an authorisation are kept (the
// oldest go first).
inline constexpr size_t kMaxUnauthorizedClients = 1000;

// Wrong access codes: this many within the window block every attempt for
// the lock-out, whoever makes it.
inline constexpr size_t kAccessCodeFailures = 5;
inline constexpr int64_t kAccessCodeWindow = 60;
inline constexpr int64_t kAccessCodeLockout = 60;

// An authorisation code approved on the page and not yet exchanged; never
// written to disk.
struct PendingAuthCode {
  std::string client_id;
  std::string client_name;
  std::string redirect_uri;
  std::string code_challenge;
  std::string scope;
  std::optional<std::string> resource;
  int64_t expires_at = 0;
};

// A code already exchanged, kept while it would still be live, so that
// presenting it again revokes the grant it was exchanged for.
struct SpentCode {
  std::string grant;
  int64_t expires_at = 0;
};

// A refresh token already rotated away, kept while it would still be live.
struct RotatedRefresh {
  std::string grant;
  int64_t expires_at = 0;
};

struct ServerState {
  std::filesystem::path data_dir;
  std::string public_origin;  // normalised; empty when none was given
  std::string access_code;    // empty: no code is ever accepted
  OAuthDiskState grants;
  std::map<std::string, PendingAuthCode> pending_codes;  // by code text
  // Seconds come from here so tests can move time; the system clock by default.
  const support::Clock* clock = &support::system_clock();
  // The file found at load could not be read as grants; it is moved aside
  // before the first write replaces it.
  bool set_aside_before_write = false;
  // Lines in the registrations journal since the last whole write.
  size_t journalled_registrations = 0;

  // A grant is the line of token pairs one authorisation gave, through its
  // refresh rotations; it is named by its first refresh token's digest.
  // Kept in memory: after a restart each token is a grant of its own.
  std::map<std::string, std::string> grant_of_refresh;    // live refresh digest -> grant
  std::map<std::string, SpentCode> spent_codes;           // by the code's digest
  std::map<std::string, RotatedRefresh> rotated_refresh;  // by the old digest
  // Recent wrong access codes (seconds) and the end of a lock-out.
  std::vector<int64_t> access_code_failures;
  int64_t access_code_blocked_until = 0;

  // Reads the grants file of `data_dir`; a missing or unreadable file gives
  // empty grants. Cannot fail.
  static ServerState load(const std::filesystem::path& data_dir, std::string_view public_url,
                          std::string access_code);

  std::filesystem::path oauth_file() const { return DataDirectory(data_dir).oauth(); }
  std::filesystem::path registrations_file() const {
    return DataDirectory(data_dir).oauth_registrations();
  }
  // Whole seconds since 1970 (0 before it).
  int64_t now() const;

  // Writes the grants, owner-only, through the atomic writer, then empties
  // the registrations journal they now hold. The caller holds the lock.
  support::Status<support::FileError> persist_grants();
  // Adds a registration: kept within the bound on unauthorised clients and
  // appended to the journal (one line; the whole file is rewritten only when
  // the journal has grown well past the bound).
  support::Status<support::FileError> register_client(RegisteredClient client);
  // Drops the oldest clients without a live token past the bound.
  void bound_unauthorized_clients();
  // The grant a live refresh token belongs to.
  std::string grant_of(const IssuedToken& token) const;
  // Revokes every live token of a grant; true when any went (and were
  // written away).
  bool revoke_grant(const std::string& grant);
  // Seconds left of an access-code lock-out (0: none).
  int64_t access_code_wait(int64_t now) const;
  // Counts a wrong access code; may start a lock-out.
  void note_wrong_access_code(int64_t now);
  // Drops expired codes and tokens; rewrites the file and notifies when
  // tokens went.
  void prune_expired(int64_t now);
  // persist_grants ignoring a failure, then notify.
  void save_oauth();
};

using SharedServerState = std::shared_ptr<support::PoisonMutex<ServerState>>;

SharedServerState make_shared_state(ServerState state);

// n random bytes in URL-safe base64 without padding.
std::string random_token(size_t byte_count);

// Equality whose time depends only on the lengths, not on where the texts
// differ.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace sonvale
