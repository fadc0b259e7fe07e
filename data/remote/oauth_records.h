// The lasting grants of the remote MCP server's OAuth state, as kept in
// "remote_mcp_oauth.json": registered clients and issued token pairs, with
// secrets only as SHA-256 digest texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_error.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace sonvale {

struct RegisteredClient {
  std::string client_id;
  std::string client_name;
  std::vector<std::string> redirect_uris;
  std::string token_endpoint_auth_method;
  std::optional<std::string> client_secret_sha256;
  int64_t created_at = 0;

  friend bool operator==(const RegisteredClient&, const RegisteredClient&) = default;
};

struct IssuedToken {
  std::string access_token_sha256;
  std::string refresh_token_sha256;
  std::string client_id;
  std::string client_name;
  std::string scope;
  std::optional<std::string> resource;
  int64_t issued_at = 0;
  int64_t expires_at = 0;
  int64_t refresh_expires_at = 0;

  friend bool operator==(const IssuedToken&, const IssuedToken&) = default;
};

struct OAuthDiskState {
  std::map<std::string, RegisteredClient> clients;  // by client id
  std::vector<IssuedToken> tokens;                  // in the order issued

  friend bool operator==(const OAuthDiskState&, const OAuthDiskState&) = default;
};

RegisteredClient read_registered_client(support::JsonReader& r);
IssuedToken read_issued_token(support::JsonReader& r);
OAuthDiskState read_oauth_disk_state(support::JsonReader& r);
// The whole file; any invalid record refuses all of it.
support::Result<OAuthDiskState, support::JsonError> parse_oauth_disk_state(std::string_view bytes);
void write_registered_client(support::JsonWriter& w, const RegisteredClient& client);
// One registration as a line of the registrations journal: compact JSON and
// a line feed.
std::string registered_client_line(const RegisteredClient& client);
// The journal's whole lines that read as registrations; others are skipped.
std::vector<RegisteredClient> parse_registered_client_lines(std::string_view bytes);

// Pretty-printed with two spaces, records' members in declaration order,
// absent optionals left out, no final line feed.
std::string write_oauth_disk_state(const OAuthDiskState& state);

}  // namespace sonvale
