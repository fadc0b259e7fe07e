/*
 * Converts OAuth clients and tokens between memory and JSON, in two forms: one pretty-printed
 * state document, and a journal with one client per line. Both forms share the reader and writer
 * of a client record, so a change to its fields affects both. Readers record errors in the
 * JsonReader and still return a value, so whoever starts a read must check failed() before using
 * the result. The state document is refused as a whole on an error, while the journal loses only
 * the bad line.
 */
#include "data/remote/oauth_records.h"

#include <array>
#include <limits>

namespace sonvale {

namespace {

// The position of a name here is its case number in read_registered_client and its index in
// `seen`; reordering or inserting a name means changing those too.
constexpr std::array<std::string_view, 6> kClientFields = {"client_id",
                                                           "client_name",
                                                           "redirect_uris",
                                                           "token_endpoint_auth_method",
                                                           "client_secret_sha256",
                                                           "created_at"};
// Positions are tied to the cases and the `seen` indexes of read_issued_token in the same way.
constexpr std::array<std::string_view, 9> kTokenFields = {"access_token_sha256",
                                                          "refresh_token_sha256",
                                                          "client_id",
                                                          "client_name",
                                                          "scope",
                                                          "resource",
                                                          "issued_at",
                                                          "expires_at",
                                                          "refresh_expires_at"};
constexpr std::array<std::string_view, 2> kStateFields = {"clients", "tokens"};

// Accepts the full 64-bit range, negative values included; no check for plausible times is made
// here.
int64_t read_time(support::JsonReader& r) {
  return r.read_signed(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                       "i64");
}

}  // namespace

// Fields may come in any order, since each is dispatched by its index. What was read is marked in
// `seen`, and required fields are checked once the object has been gone through.
RegisteredClient read_registered_client(support::JsonReader& r) {
  RegisteredClient c;
  bool seen[6] = {};
  support::JsonStructReader s(r, "RegisteredClient", kClientFields);
  while (auto f = s.next()) {
    seen[*f] = true;
    switch (*f) {
      case 0:
        c.client_id = r.read_string();
        break;
      case 1:
        c.client_name = r.read_string();
        break;
      case 2: {
        support::JsonArrayReader a(r);
        while (a.next()) c.redirect_uris.push_back(r.read_string());
        a.end();
        break;
      }
      case 3:
        c.token_endpoint_auth_method = r.read_string();
        break;
      case 4:
        c.client_secret_sha256 = r.read_optional_string();
        break;
      case 5:
        c.created_at = read_time(r);
        break;
    }
  }
  // Index 4, client_secret_sha256, is left out because a client without a secret has none, and the
  // writer then omits the member.
  for (size_t i : {0, 1, 2, 3, 5}) {
    if (!seen[i]) s.missing(i);
  }
  s.end();
  return c;
}

IssuedToken read_issued_token(support::JsonReader& r) {
  IssuedToken t;
  bool seen[9] = {};
  support::JsonStructReader s(r, "IssuedToken", kTokenFields);
  while (auto f = s.next()) {
    seen[*f] = true;
    switch (*f) {
      case 0:
        t.access_token_sha256 = r.read_string();
        break;
      case 1:
        t.refresh_token_sha256 = r.read_string();
        break;
      case 2:
        t.client_id = r.read_string();
        break;
      case 3:
        t.client_name = r.read_string();
        break;
      case 4:
        t.scope = r.read_string();
        break;
      case 5:
        t.resource = r.read_optional_string();
        break;
      case 6:
        t.issued_at = read_time(r);
        break;
      case 7:
        t.expires_at = read_time(r);
        break;
      case 8:
        t.refresh_expires_at = read_time(r);
        break;
    }
  }
  // Index 5, resource, is the only optional member of a token.
  for (size_t i : {0, 1, 2, 3, 4, 6, 7, 8}) {
    if (!seen[i]) s.missing(i);
  }
  s.end();
  return t;
}

// Neither member is required: an empty object reads as a state without clients and tokens.
OAuthDiskState read_oauth_disk_state(support::JsonReader& r) {
  OAuthDiskState state;
  support::JsonStructReader s(r, "OAuthDiskState", kStateFields);
  while (auto f = s.next()) {
    if (*f == 0) {
      // Clients are filed under the key of the JSON object, which the writer takes from the map.
      support::JsonMapReader m(r);
      while (auto key = m.next_key()) state.clients[*key] = read_registered_client(r);
      m.end();
    } else {
      support::JsonArrayReader a(r);
      while (a.next()) state.tokens.push_back(read_issued_token(r));
      a.end();
    }
  }
  s.end();
  return state;
}

support::Result<OAuthDiskState, support::JsonError> parse_oauth_disk_state(std::string_view bytes) {
  support::JsonReader r(bytes);
  OAuthDiskState state = read_oauth_disk_state(r);
  // Finishing comes before the check, so that an error it raises also refuses the document.
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return state;
}

void write_registered_client(support::JsonWriter& w, const RegisteredClient& c) {
  w.begin_object();
  w.key("client_id");
  w.string(c.client_id);
  w.key("client_name");
  w.string(c.client_name);
  w.key("redirect_uris");
  w.begin_array();
  for (const auto& u : c.redirect_uris) w.string(u);
  w.end_array();
  w.key("token_endpoint_auth_method");
  w.string(c.token_endpoint_auth_method);
  // An absent digest is omitted rather than written as null; the reader does not demand it.
  if (c.client_secret_sha256) {
    w.key("client_secret_sha256");
    w.string(*c.client_secret_sha256);
  }
  w.key("created_at");
  w.i64(c.created_at);
  w.end_object();
}

// Compact style matters here: the journal is split at line feeds, so a record must not contain
// one. Line feeds inside strings are escaped in JSON.
std::string registered_client_line(const RegisteredClient& client) {
  support::JsonWriter w(support::JsonWriter::Style::Compact);
  write_registered_client(w, client);
  std::string line = std::move(w).take();
  line += '\n';
  return line;
}

// For "A\nB\nC" the lines A and B are tried and C is ignored. Order is kept and repeated clients
// are not merged, which is left to the caller.
std::vector<RegisteredClient> parse_registered_client_lines(std::string_view bytes) {
  std::vector<RegisteredClient> clients;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // A last line without its line feed was cut short by a crash.
    if (end == std::string_view::npos) break;
    // Each line gets its own reader, so an error in one does not carry over to the next. A blank
    // line is no JSON value and is skipped like other unreadable lines.
    support::JsonReader r(bytes.substr(start, end - start));
    RegisteredClient client = read_registered_client(r);
    r.finish();
    if (!r.failed()) clients.push_back(std::move(client));
    start = end + 1;
  }
  return clients;
}

// Clients come out sorted by id, as the map holds them, and tokens in their vector's order, so
// equal states give equal text.
std::string write_oauth_disk_state(const OAuthDiskState& state) {
  support::JsonWriter w(support::JsonWriter::Style::Pretty);
  w.begin_object();
  w.key("clients");
  w.begin_object();
  for (const auto& [id, c] : state.clients) {
    w.key(id);
    write_registered_client(w, c);
  }
  w.end_object();
  w.key("tokens");
  w.begin_array();
  for (const auto& t : state.tokens) {
    w.begin_object();
    w.key("access_token_sha256");
    w.string(t.access_token_sha256);
    w.key("refresh_token_sha256");
    w.string(t.refresh_token_sha256);
    w.key("client_id");
    w.string(t.client_id);
    w.key("client_name");
    w.string(t.client_name);
    w.key("scope");
    w.string(t.scope);
    // Omitted when absent, matching the optional index 5 in read_issued_token.
    if (t.resource) {
      w.key("resource");
      w.string(*t.resource);
    }
    w.key("issued_at");
    w.i64(t.issued_at);
    w.key("expires_at");
    w.i64(t.expires_at);
    w.key("refresh_expires_at");
    w.i64(t.refresh_expires_at);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

}  // namespace sonvale
