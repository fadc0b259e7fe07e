#include "data/remote/server_state.h"

#include <cerrno>
#include <system_error>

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
      state.set_aside_before_write = true;
    }
  } else if (bytes.error().code != ENOENT) {
    state.set_aside_before_write = true;
  }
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
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return support::Err{support::FileError{file.string(), ec.value()}};
    }
    set_aside_before_write = false;
  }
  support::AtomicWriteOptions options;
  options.permissions = 0600;
  return support::atomic_write(file, write_oauth_disk_state(grants), options);
}

void ServerState::prune_expired(int64_t now) {
  for (auto it = pending_codes.begin(); it != pending_codes.end();) {
    if (it->second.expires_at <= now) {
      it = pending_codes.erase(it);
    } else {
      ++it;
    }
  }
  auto& tokens = grants.tokens;
  size_t before = tokens.size();
  std::erase_if(tokens, [now](const IssuedToken& t) { return t.refresh_expires_at <= now; });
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
    diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  }
  return diff == 0;
}

}  // namespace sonvale
