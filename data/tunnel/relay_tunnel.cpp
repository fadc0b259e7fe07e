/*
 * Keeps a tunnel to the relay open and answers the requests that come through it. claim_tunnel is
 * a separate call that obtains the slug and secret. TunnelHandle::start runs run_tunnel_loop on
 * its own thread; the loop checks the address, upgrades a connection in open_session, and lets a
 * Session pass requests to the dispatcher until it fails or is stopped. Reads, writes and
 * dispatching for one tunnel all happen on that thread, which shares the stop flag and the status
 * with the handle. After a failure the loop waits and connects again.
 */
#include "data/tunnel/relay_tunnel.h"

#include <openssl/evp.h>

#include "data/remote/oauth_primitives.h"
#include "support/ascii_case.h"
#include "data/tunnel/websocket_reader.h"
#include "support/base64.h"
#include "support/named_thread.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

using Clock = std::chrono::steady_clock;
using support::JsonValue;

// Compared before each read of up to 1024 bytes, so the buffer can reach 17408 bytes before the
// handshake is given up.
constexpr size_t kHandshakeLimit = 16384;
constexpr std::string_view kPing = R"({"type":"ping"})";
// Fixed by RFC 6455 for every connection; with another value the accept check would refuse each
// upgrade.
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool is_loopback_host(std::string_view host) {
  // Compares exact spellings without resolving anything. parse_url leaves the brackets on an IPv6
  // host, hence the bracketed form.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// A missing field and one that is not a string both give an empty string, so callers cannot tell
// them apart.
std::string text_field(const JsonValue& v, std::string_view name) {
  const JsonValue* f = v.find(name);
  const std::string* s = f ? f->as_string() : nullptr;
  return s ? *s : std::string();
}

// Waits up to `total`, watching the stop flag; true when stopped.
bool wait_or_stop(std::chrono::milliseconds total, const std::atomic<bool>& stop,
                  std::chrono::milliseconds poll) {
  const auto until = Clock::now() + total;
  while (!stop.load()) {
    auto now = Clock::now();
    if (now >= until) return false;
    // Sleeps in short pieces so that a stop is seen within about one `poll`. A total of 1000 ms
    // with a poll of 300 sleeps 300, 300, 300 and 100.
    std::this_thread::sleep_for(std::min<Clock::duration>(poll, until - now));
  }
  return true;
}

// Takes the second word of the first line: "HTTP/1.1 101 Switching Protocols" gives "101". A line
// without one gives "0", which the caller then rejects like any other refusal.
std::string status_token(std::string_view head) {
  std::string_view first = head.substr(0, head.find("\r\n"));
  size_t a = first.find(' ');
  if (a == std::string_view::npos) return "0";
  size_t b = first.find_first_not_of(' ', a);
  if (b == std::string_view::npos) return "0";
  size_t c = first.find(' ', b);
  return std::string(first.substr(b, c == std::string_view::npos ? c : c - b));
}

// `name` must be given in lower case, since only the header's side is lowered. The first match
// wins, and a missing header looks the same as an empty one.
std::string header_value(std::string_view head, std::string_view name) {
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && support::ascii_lower(line.substr(0, colon)) == name) {
      return std::string(support::trim_white_space(line.substr(colon + 1)));
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return {};
}

// The body travels as base64 because it may hold bytes that JSON text cannot. Headers are an array
// of pairs rather than an object, which keeps their order and any repeated names.
std::string response_message(const std::string& id, const TunnelDispatchResponse& r) {
  JsonValue headers = JsonValue::array();
  for (const auto& [name, value] : r.headers)
    headers.push(JsonValue(JsonValue::Array{name, value}));
  JsonValue m = JsonValue::object();
  m.set("body_b64", support::base64_encode(r.body));
  m.set("headers", std::move(headers));
  m.set("id", id);
  m.set("sse", r.sse);
  m.set("status", static_cast<uint64_t>(r.status));
  m.set("type", "res");
  return m.dump();
}

// One open WebSocket session; its reasons for ending are the status texts.
class Session {
 public:
  // Only the stream is taken over. The dispatcher, stop flag, status and options are held by
  // reference and must outlive the session.
  Session(PrefixedStream stream, const TunnelDispatcher& dispatch, const std::atomic<bool>& stop,
          TunnelRuntimeStatus& status, const TunnelOptions& options)
      : stream_(std::move(stream)),
        dispatch_(dispatch),
        stop_(stop),
        status_(status),
        options_(options) {}

  PrefixedStream& stream() { return stream_; }

  // Runs until the session ends: the reason it ended, or success when stopped.
  support::Status<std::string> run() {
    const TunnelTiming& t = options_.timing;
    auto last_activity = Clock::now();
    bool ping_outstanding = false;
    Clock::time_point ping_sent{};
    int64_t last_wall = options_.wall_clock->now_unix_ms();
    while (!stop_.load()) {
      int64_t wall = options_.wall_clock->now_unix_ms();
      // Both times are cut to whole seconds and the limit itself does not count. With a limit of
      // 10, going from 5000 to 15999 ms is 10 and no jump, while 16000 ms is 11. This catches a
      // suspended machine, whose sleep the steady clock may not count.
      const bool jumped = wall / 1000 - last_wall / 1000 > t.wall_jump_seconds;
      last_wall = wall;
      auto now = Clock::now();
      if (!ping_outstanding) {
        // The ping is a JSON text message, not a WebSocket ping frame. It goes out after a quiet
        // spell, or at once after a clock jump, when the connection may have died unnoticed.
        if (jumped || now - last_activity >= t.quiet_before_ping) {
          if (!ws_write_frame(stream_, 1, kPing).ok())
            return support::Err{std::string("Keepalive failed, reconnecting\u2026")};
          ping_outstanding = true;
          ping_sent = now;
          // Counts the ping as activity, so the next quiet spell is measured from here even if the
          // reply does not update the time.
          last_activity = now;
        }
      } else if (now - ping_sent >= t.heartbeat) {
        return support::Err{std::string("Tunnel heartbeat timed out, reconnecting\u2026")};
      }
      // The short read time-out set by open_session brings control back here when nothing arrives,
      // which is what lets the loop check the stop flag and the ping times.
      SUPPORT_TRY(const bool frame, reader_.read_frame(io_));
      if (!frame) continue;  // a quiet pass
      if (std::optional<std::string> message = reader_.take_message()) {
        SUPPORT_TRY_STATUS(on_text(std::move(*message), last_activity, ping_outstanding));
      }
    }
    return support::Unit{};
  }

 private:
  // The stream, as the frame reader sees it.
  class StreamIo final : public FrameIo {
   public:
    explicit StreamIo(PrefixedStream& stream) : stream_(stream) {}
    support::Result<bool, std::string> read_exact_or_timeout(char* buffer, size_t length,
                                                             bool timeout_allowed) override {
      return stream_.read_exact_or_timeout(buffer, length, timeout_allowed);
    }
    support::Status<std::string> write_frame(uint8_t opcode, std::string_view payload) override {
      return ws_write_frame(stream_, opcode, payload);
    }

   private:
    PrefixedStream& stream_;
  };

  // Handles one complete message. Text that is not a JSON object is ignored and leaves a pending
  // ping pending; an object of any type shows that the relay is alive and clears it.
  support::Status<std::string> on_text(std::string text, Clock::time_point& last_activity,
                                       bool& ping_outstanding) {
    auto parsed = JsonValue::parse(text);
    if (!parsed.ok() || !parsed->is_object()) return support::Unit{};
    std::string type = text_field(*parsed, "type");
    if (type == "pong" || type == "ready") {
      status_.set_status(TunnelState::Connected, "");
      last_activity = Clock::now();
      ping_outstanding = false;
    } else if (type == "req") {
      // Runs on the tunnel thread, so no ping is sent, no frame read and no stop noticed until the
      // dispatcher returns.
      TunnelDispatchResponse answer = dispatch_(request_from_message(*parsed));
      ping_outstanding = false;
      if (!ws_write_frame(stream_, 1, response_message(text_field(*parsed, "id"), answer)).ok()) {
        return support::Err{std::string("Failed sending response over tunnel")};
      }
      // Taken after the answer is written, so time spent in the dispatcher does not count as
      // quiet.
      last_activity = Clock::now();
    } else {
      ping_outstanding = false;
    }
    return support::Unit{};
  }

  PrefixedStream stream_;
  const TunnelDispatcher& dispatch_;
  const std::atomic<bool>& stop_;
  TunnelRuntimeStatus& status_;
  const TunnelOptions& options_;
  // Refers to stream_ and so must be declared after it, as members are built in that order. A
  // moved Session would still point at the old stream, so keep it where it was built.
  StreamIo io_{stream_};
  WebSocketReader reader_;
};

// Connects and upgrades; the open session's stream, or the failure text.
support::Result<PrefixedStream, std::string> open_session(const ParsedUrl& relay,
                                                          const std::string& subdomain,
                                                          const std::string& secret,
                                                          const TunnelOptions& options) {
  // A loopback relay is addressed directly, with no subdomain in front. Otherwise subdomain "team"
  // on relay host "example.com" connects to "team.example.com".
  const bool loopback = relay.host == "127.0.0.1" || relay.host == "localhost";
  const std::string host = loopback ? relay.host : subdomain + "." + relay.host;
  const bool default_port = relay.port == (relay.tls ? 443 : 80);
  const std::string port_suffix = default_port ? "" : ":" + std::to_string(relay.port);
  SUPPORT_TRY(auto url, parse_url(std::string(relay.tls ? "wss" : "ws") + "://" + host +
                                  port_suffix + "/_sonvale/tunnel"));
  SUPPORT_TRY(auto stream, TransportStream::connect(url.host, url.port, url.tls, options.trust));
  // A new key for each attempt ties the accept header checked below to this very request.
  const std::string key = support::base64_encode(random_bytes(16));
  // The secret goes out before the relay has answered anything, so callers must first pass the
  // address through relay_address_may_carry_secret, as run_tunnel_loop does.
  std::string request =
      "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + port_suffix +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
      "\r\nSec-WebSocket-Version: 13\r\nX-Sonvale-Tunnel-Secret: " + secret +
      "\r\nUser-Agent: QL-Sonvale/1.0\r\n\r\n";
  if (auto w = stream.write_all(request); !w.ok())
    return support::Err{"WebSocket handshake write failed: " + w.error()};
  std::string answer;
  char piece[1024];
  size_t blank;
  while ((blank = answer.find("\r\n\r\n")) == std::string::npos) {
    if (answer.size() > kHandshakeLimit)
      return support::Err{std::string("WebSocket handshake header too large")};
    platform::IoResult r = stream.read(piece, sizeof piece);
    if (r.kind == platform::IoResult::Kind::Eof) {
      return support::Err{std::string("Relay closed connection during WebSocket handshake")};
    }
    if (r.kind != platform::IoResult::Kind::Ok) {
      return support::Err{
          "WebSocket handshake read failed: " +
          (r.kind == platform::IoResult::Kind::TimedOut ? std::string("timed out") : r.error)};
    }
    answer.append(piece, r.bytes);
  }
  std::string_view head = std::string_view(answer).substr(0, blank);
  std::string status = status_token(head);
  // run_tunnel_loop searches this text for "HTTP 401" and "HTTP 404" to choose its wait, so a
  // change of wording here changes how refusals are retried.
  if (status != "101") return support::Err{"Tunnel upgrade rejected (HTTP " + status + ")"};
  // A relay that does not answer our key did not take part in the upgrade.
  if (header_value(head, "sec-websocket-accept") != websocket_accept_for(key)) {
    return support::Err{std::string("Tunnel upgrade rejected (bad Sec-WebSocket-Accept)")};
  }
  // The handshake ran under the longer connection time-out; from here each quiet read ends after
  // one poll interval.
  stream.set_read_timeout_ms(static_cast<int>(options.timing.poll.count()));
  // The last read may have brought the first frames along with the head. They go in front of the
  // stream, or the frame reader would start in the wrong place.
  return PrefixedStream(std::move(stream), answer.substr(blank + 4));
}

}  // namespace

bool relay_address_may_carry_secret(const ParsedUrl& url) {
  return url.tls || is_loopback_host(url.host);
}

// SHA-1 over the key and the fixed GUID gives 20 bytes, which base64 turns into 28 characters.
std::string websocket_accept_for(std::string_view key) {
  std::string input = std::string(key) + std::string(kWebSocketGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
  return support::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Writes one final, masked frame; RFC 6455 requires clients to mask. The 15-byte ping has header
// bytes 0x81 and 0x8F, then 4 mask bytes and the payload, 21 bytes in all. A 300-byte payload puts
// 126 in the length field, followed by 0x01 0x2C.
support::Status<std::string> ws_write_frame(PrefixedStream& stream, uint8_t opcode,
                                            std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | (opcode & 0x0F));
  const size_t n = payload.size();
  if (n <= 125) {
    frame += static_cast<char>(0x80 | n);
  } else if (n <= 65535) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((uint64_t{n} >> shift) & 0xFF);
  }
  const std::string mask = random_bytes(4);
  frame += mask;
  // XOR with the mask repeated every four bytes; the receiver applies the same mask to get the
  // payload back.
  for (size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return stream.write_all(frame);
}

support::Result<ClaimedTunnel, std::string> claim_tunnel(std::string_view relay_base,
                                                         std::string_view requested,
                                                         std::string_view secret,
                                                         const platform::TlsTrust& trust) {
  std::string_view base = support::trim_white_space(relay_base);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string slug = normalize_slug(requested);
  // An empty request skips the rules and is sent as an empty slug. Anything else is checked here,
  // so a bad name fails without a network call.
  if (!slug.empty()) {
    SUPPORT_TRY_STATUS(validate_slug(slug));
  }
  const std::string url = std::string(base) + "/api/tunnels/claim";
  SUPPORT_TRY(auto parsed, parse_url(url));
  // Has to come before the request, whose body carries the secret.
  if (!relay_address_may_carry_secret(parsed)) {
    return support::Err{"Refusing to send the tunnel secret unencrypted to " + parsed.host +
                        "; use an https:// relay address."};
  }
  JsonValue body = JsonValue::object();
  body.set("secret", secret);
  body.set("slug", slug);
  SUPPORT_TRY(auto answer, http_json_request("POST", url, std::nullopt, body, trust));
  const auto& [status, value] = answer;
  if (status == 200 || status == 201) {
    ClaimedTunnel claimed{text_field(value, "slug"), text_field(value, "url"),
                          text_field(value, "mcp_url"), text_field(value, "tunnel_secret")};
    // A tunnel cannot be run without the slug and the secret. The two addresses may come back
    // empty and are passed on like that.
    if (claimed.slug.empty() || claimed.tunnel_secret.empty()) {
      return support::Err{std::string("Relay returned an incomplete tunnel claim response.")};
    }
    return claimed;
  }
  // "message" is preferred over "error", and a field that is not a string is passed over. An
  // answer that was not JSON has only "raw" and ends in the general text below.
  for (const char* field : {"message", "error"}) {
    if (const JsonValue* f = value.find(field); f && f->as_string())
      return support::Err{*f->as_string()};
  }
  return support::Err{std::string("Could not claim Sonvale tunnel subdomain.")};
}

// Blocks until stopped or until the address proves unusable. Each pass makes one connection and,
// if that works, runs one session to its end. The waits in between watch the stop flag, and a stop
// during one of them leads to the Stopped status at the bottom.
void run_tunnel_loop(const std::string& relay_base, const std::string& subdomain,
                     const std::string& secret, const TunnelDispatcher& dispatch,
                     const std::atomic<bool>& stop, TunnelRuntimeStatus& status,
                     const TunnelOptions& options) {
  const TunnelTiming& t = options.timing;
  size_t backoff_step = 0;
  std::optional<std::chrono::milliseconds> backoff_override;
  auto current_backoff = [&] {
    if (backoff_override) return *backoff_override;
    // Steps past the end of the schedule repeat its last wait, so retries go on for as long as the
    // relay is unreachable.
    return t.backoff[std::min(backoff_step, t.backoff.size() - 1)];
  };
  while (!stop.load()) {
    auto relay = parse_url(relay_base);
    if (!relay.ok()) {
      // Trying again cannot mend a bad address, so the loop returns here. It skips the Stopped
      // status below, leaving the error as the last thing reported.
      status.set_status(TunnelState::Error, relay.error());
      return;
    }
    if (!relay_address_may_carry_secret(*relay)) {
      status.set_status(TunnelState::Error, "Refusing to send the tunnel secret unencrypted to " +
                                                relay->host + "; use an https:// relay address.");
      return;
    }
    auto session_stream = open_session(*relay, subdomain, secret, options);
    if (!session_stream.ok()) {
      const std::string& e = session_stream.error();
      // A refusal is shown as an error but still retried after its own wait, in case the tunnel is
      // accepted later. It does not advance the backoff.
      if (e.find("HTTP 401") != std::string::npos || e.find("HTTP 404") != std::string::npos) {
        status.set_status(TunnelState::Error, e);
        if (wait_or_stop(t.refused_wait, stop, t.stop_poll)) break;
      } else {
        status.set_status(TunnelState::Reconnecting, e);
        if (wait_or_stop(current_backoff(), stop, t.stop_poll)) break;
        if (backoff_override) {
          // After a session the schedule restarts at its second step.
          backoff_override.reset();
          backoff_step = 2;
        } else {
          ++backoff_step;
        }
      }
      continue;
    }
    status.set_status(TunnelState::Connected, "");
    Session session(std::move(*session_stream), dispatch, stop, status, options);
    const support::Status<std::string> ended = session.run();
    // A normal stop says goodbye with an empty close frame. Its result does not matter, as the
    // connection is dropped either way.
    if (stop.load() || ended.ok()) {
      (void)ws_write_frame(session.stream(), 8, "");
      break;
    }
    status.set_status(TunnelState::Reconnecting, ended.error());
    if (wait_or_stop(t.after_session, stop, t.stop_poll)) break;
    // Serves only the first failed attempt after a lost session; that failure clears it and
    // returns to the schedule.
    backoff_override = t.backoff_after_session;
  }
  status.set_status(TunnelState::Stopped, "");
}

TunnelHandle TunnelHandle::start(std::string relay_base, std::string subdomain, std::string secret,
                                 TunnelDispatcher dispatch, TunnelOptions options) {
  TunnelHandle handle;
  // The flag and the status are shared with the thread, so they stay valid there even when the
  // handle is moved.
  handle.stop_ = std::make_shared<std::atomic<bool>>(false);
  // Reads on_status and must come before the options are moved into the thread below.
  handle.status_ = std::make_shared<TunnelRuntimeStatus>(subdomain, options.on_status);
  auto stop = handle.stop_;
  auto status = handle.status_;
  auto thread = support::start_named_thread(
      "sonvale-tunnel-" + subdomain, [relay_base, subdomain, secret, dispatch = std::move(dispatch),
                                      options = std::move(options), stop, status] {
        run_tunnel_loop(relay_base, subdomain, secret, dispatch, *stop, *status, options);
        // Runs on the tunnel thread, so it must not destroy the handle: the destructor would wait
        // for the very thread it runs on.
        if (options.on_end) options.on_end();
      });
  if (thread.ok()) handle.thread_ = std::move(*thread);
  return handle;
}

TunnelHandle::~TunnelHandle() {
  // The flag must be set before the join, or the wait might not end. The join lasts until the loop
  // notices, which can take as long as a running dispatch or connection attempt. A moved-from
  // handle has no flag, and one whose thread did not start has nothing to join.
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace sonvale
