/*
 * Keeps the OAuth state in memory and mirrors its lasting part, clients and tokens, to two files:
 * a grants file written whole and a journal that takes one appended line per registration. Loading
 * reads the grants file and then replays the journal over it; a whole write goes the other way and
 * removes the journal once the grants file is in place. Pending, spent and rotated credentials and
 * the lock-out counters stay in memory. The methods take no lock themselves, so shared callers
 * must hold the mutex that make_shared_state puts around the state.
 */
#include "data/remote/server_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <tuple>

#include "data/remote/oauth_primitives.h"
#include "data/remote/status_notifier.h"
#include "support/atomic_file.h"
#include "support/base64.h"

namespace sonvale {

namespace {

// The first name beside the grants file that is not taken yet, so an older
// set-aside file is never overwritten.
std::filesystem::path free_corrupt_path(const std::filesystem::path& file) {
  std::filesystem::path base = file;
  base += kOAuthCorruptSuffix;
  std::error_code ec;
  // A lookup that fails also counts as "not there" and does not throw, so the search cannot loop
  // on an unreachable folder.
  if (!std::filesystem::exists(base, ec)) return base;
  for (int n = 1;; ++n) {
    std::filesystem::path candidate = base;
    candidate += "." + std::to_string(n);
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

ServerState ServerState::load(const std::filesystem::path& data_dir, std::string_view public_url,
                              std::string access_code) {
  ServerState state;
  state.data_dir = data_dir;
  state.public_origin = normalize_public_origin(public_url);
  state.access_code = std::move(access_code);
  support::remove_stale_temporaries(data_dir);
  auto bytes = support::read_file(state.oauth_file());
  if (bytes.ok()) {
    auto parsed = parse_oauth_disk_state(*bytes);
    if (parsed.ok()) {
      state.grants = std::move(parsed).value();
    } else {
      // The bytes were read but are not grants: start empty and leave the file as it is until
      // something has to be written.
      state.set_aside_before_write = true;
    }
  } else if (bytes.error().code != ENOENT) {
    // ENOENT is a plain first start. Any other error may hide real grants, so the file is treated
    // like an unreadable one.
    state.set_aside_before_write = true;
  }
  if (auto journal = support::read_file(state.registrations_file()); journal.ok()) {
    for (RegisteredClient& client : parse_registered_client_lines(*journal)) {
      // Counts clients the grants file already has too, because the number measures the journal's
      // length and not what it adds.
      ++state.journalled_registrations;
      // try_emplace lets the grants file win over a leftover journal line for the same client.
      state.grants.clients.try_emplace(client.client_id, std::move(client));
    }
  }
  // The journal still names clients that were dropped from memory, so the bound is applied again
  // after the replay.
  state.bound_unauthorized_clients();
  return state;
}

int64_t ServerState::now() const {
  int64_t ms = clock->now_unix_ms();
  return ms < 0 ? 0 : ms / 1000;
}

support::Status<support::FileError> ServerState::persist_grants() {
  const std::filesystem::path file = oauth_file();
  if (set_aside_before_write) {
    std::filesystem::path aside = free_corrupt_path(file);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    // A file that has vanished needs no rescue; any other failure stops here, before the write
    // could replace the unreadable file.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return support::Err{support::FileError{file.string(), ec.value()}};
    }
    // Cleared before the write, so that a retry after a failed write does not move a second file
    // aside.
    set_aside_before_write = false;
  }
  support::AtomicWriteOptions options;
  options.permissions = 0600;
  auto written = support::atomic_write(file, write_oauth_disk_state(grants), options);
  if (!written) return written;
  // The grants file now holds every registration; a crash before this
  // leaves journal lines that loading finds there already.
  (void)::unlink(registrations_file().c_str());
  journalled_registrations = 0;
  return written;
}

support::Status<support::FileError> ServerState::register_client(RegisteredClient client) {
  const std::string id = client.client_id;
  grants.clients[id] = client;
  bound_unauthorized_clients();
  // From 2000 journal lines on, the next registration writes everything whole. A pending set-aside
  // also takes this path, since only persist_grants moves the old file.
  if (set_aside_before_write || journalled_registrations >= 2 * kMaxUnauthorizedClients) {
    auto written = persist_grants();
    if (!written) grants.clients.erase(id);
    return written;
  }
  const std::filesystem::path journal = registrations_file();
  const std::string line = registered_client_line(client);
  const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  int code = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // write may take only part of the line; `rest` keeps what is still to go, and an interrupted
    // call is repeated with the same rest.
    for (std::string_view rest = line; code == 0 && !rest.empty();) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        code = errno;
      } else {
        rest.remove_prefix(static_cast<size_t>(n));
      }
    }
    // Success is reported only once the line is on disk.
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    ::close(fd);
  }
  if (code != 0) {
    // Memory must not know a client whose registration was answered with an error.
    grants.clients.erase(id);
    return support::Err{support::FileError{journal.string(), code}};
  }
  ++journalled_registrations;
  return support::Unit{};
}

void ServerState::bound_unauthorized_clients() {
  std::set<std::string_view> authorized;
  for (const IssuedToken& t : grants.tokens) authorized.insert(t.client_id);
  // A client whose user has approved but which has not fetched its tokens yet counts as
  // authorised.
  for (const auto& [id, code] : pending_codes) authorized.insert(code.client_id);
  std::vector<const RegisteredClient*> waiting;
  for (const auto& [id, client] : grants.clients) {
    if (!authorized.count(id)) waiting.push_back(&client);
  }
  if (waiting.size() <= kMaxUnauthorizedClients) return;
  std::sort(waiting.begin(), waiting.end(),
            [](const RegisteredClient* a, const RegisteredClient* b) {
              // The id breaks ties between clients registered in the same second.
              return std::tie(a->created_at, a->client_id) < std::tie(b->created_at, b->client_id);
            });
  // The ids are copied because `waiting` points into the map that is about to shrink.
  std::vector<std::string> dropped;
  // With 1003 waiting clients this takes indexes 0, 1 and 2, the three oldest.
  for (size_t i = 0; i + kMaxUnauthorizedClients < waiting.size(); ++i)
    dropped.push_back(waiting[i]->client_id);
  for (const std::string& id : dropped) grants.clients.erase(id);
}

std::string ServerState::grant_of(const IssuedToken& token) const {
  auto it = grant_of_refresh.find(token.refresh_token_sha256);
  return it == grant_of_refresh.end() ? token.refresh_token_sha256 : it->second;
}

bool ServerState::revoke_grant(const std::string& grant) {
  const size_t before = grants.tokens.size();
  std::erase_if(grants.tokens, [&](const IssuedToken& t) {
    // Must come before the erase below, which removes the entry that grant_of looks up.
    if (grant_of(t) != grant) return false;
    grant_of_refresh.erase(t.refresh_token_sha256);
    return true;
  });
  if (grants.tokens.size() == before) return false;
  save_oauth();
  return true;
}

int64_t ServerState::access_code_wait(int64_t now) const {
  return access_code_blocked_until > now ? access_code_blocked_until - now : 0;
}

void ServerState::note_wrong_access_code(int64_t now) {
  // At second 160 a failure from second 100 no longer counts.
  std::erase_if(access_code_failures, [&](int64_t at) { return at <= now - kAccessCodeWindow; });
  access_code_failures.push_back(now);
  if (access_code_failures.size() >= kAccessCodeFailures) {
    access_code_blocked_until = now + kAccessCodeLockout;
    // Counting starts from zero after the lock-out.
    access_code_failures.clear();
  }
}

void ServerState::prune_expired(int64_t now) {
  for (auto it = pending_codes.begin(); it != pending_codes.end();) {
    // The expiry second itself is already too late.
    if (it->second.expires_at <= now) {
      it = pending_codes.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(spent_codes, [now](const auto& e) { return e.second.expires_at <= now; });
  std::erase_if(rotated_refresh, [now](const auto& e) { return e.second.expires_at <= now; });
  auto& tokens = grants.tokens;
  size_t before = tokens.size();
  std::erase_if(tokens, [&](const IssuedToken& t) {
    if (t.refresh_expires_at > now) return false;
    grant_of_refresh.erase(t.refresh_token_sha256);
    return true;
  });
  // Codes are never stored, so only lost tokens call for a write.
  if (tokens.size() != before) {
    (void)persist_grants();
    notify_status_changed();
  }
}

void ServerState::save_oauth() {
  (void)persist_grants();
  notify_status_changed();
}

SharedServerState make_shared_state(ServerState state) {
  return std::make_shared<support::PoisonMutex<ServerState>>(std::move(state));
}

std::string random_token(size_t byte_count) {
  return support::base64_encode(random_bytes(byte_count), support::Base64Alphabet::UrlSafe, false);
}

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from turning the loop into an early exit.
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // One differing bit stays set in `diff` through all later rounds.
    diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  }
  return diff == 0;
}

}  // namespace sonvale
