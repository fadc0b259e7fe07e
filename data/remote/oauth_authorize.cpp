/*
 * Shows the consent page for an OAuth authorisation request and turns the submitted form into a
 * redirect that carries either a code or a refusal. GET and POST decode their parameters the same
 * way and run the same validation, so fields coming back from the browser are checked afresh.
 * Approval also needs the access code, which is compared under the state's lock and subject to a
 * wait after wrong attempts. Validation failures are answered as JSON and never redirected, since
 * the redirect URI may not belong to the client.
 */
#include "data/remote/oauth_authorize.h"

#include "data/model/utf8_text.h"
#include "support/hex_digit.h"
#include "support/html_escape.h"
#include "support/percent_encode.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// Escapes are first turned into raw bytes and UTF-8 is repaired once at the end, so a character
// spread over several escapes is whole before it is judged. A "%" without two hex digits after it
// stays as a plain "%".
std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && support::hex_digit_value(text[i + 1]) >= 0 &&
               support::hex_digit_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A". The loop's own increment passes the "%", and
      // the extra 2 below passes the digits.
      bytes += static_cast<char>(support::hex_digit_value(text[i + 1]) * 16 +
                                 support::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return utf8_lossy(bytes);
}

// The fallback stands in only for an absent name; a name sent with an empty value returns the
// empty text.
std::string param_or(const FormParams& params, const char* name, std::string fallback) {
  auto it = params.find(name);
  return it == params.end() ? fallback : it->second;
}

void invalid_request(ResponseSink& sink, std::string_view description) {
  support::JsonValue body = support::JsonValue::object();
  body.set("error", "invalid_request");
  body.set("error_description", description);
  write_json(sink, 400, "Bad Request", {}, body);
}

// `value` is already fit for a query (a fixed error code, or an encoded code).
void redirect(ResponseSink& sink, const AuthorizeParams& params, std::string_view name,
              std::string_view value) {
  std::string location = params.redirect_uri;
  // A redirect URI may already have a query: one ending in "/cb" continues with "?code=", one
  // ending in "/cb?x=1" with "&code=".
  location += location.find('?') == std::string::npos ? '?' : '&';
  location += name;
  location += '=';
  location += value;
  // The client's own state goes back to it so that it can match the answer to its request. It is
  // arbitrary text, so it is encoded here, unlike `value`.
  if (!params.state.empty()) location += "&state=" + percent_encode(params.state);
  write_response(sink, 302, "Found", "", {{"Location", location}}, "");
}

// Placed inline in the page, which therefore needs no second request for its style. The raw string
// lets the quotes and parentheses of the CSS stand unescaped.
constexpr std::string_view kStyle = R"css(
:root{color-scheme:dark}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",system-ui,sans-serif;background:radial-gradient(circle at 30% 20%,#1d2433 0%,#0b0d12 70%);color:#e7eaf0}
.card{width:92vw;max-width:420px;padding:28px;border-radius:18px;background:rgba(22,26,34,.86);border:1px solid rgba(255,255,255,.1);box-shadow:0 24px 60px rgba(0,0,0,.45)}
.badge{display:inline-block;padding:4px 10px;border-radius:999px;background:rgba(96,165,250,.16);color:#93c5fd;font-size:12px;font-weight:600}
h1{font-size:22px;margin:14px 0 8px}
p{line-height:1.5;color:#b8c0cc;font-size:14px}
.err{margin:12px 0;padding:10px 12px;border-radius:10px;background:rgba(239,68,68,.14);border:1px solid rgba(239,68,68,.35);color:#fca5a5;font-size:13px}
label{display:block;font-size:13px;margin:16px 0 6px;color:#cbd2dc}
input[type=password]{width:100%;padding:11px 12px;border-radius:10px;border:1px solid rgba(255,255,255,.14);background:rgba(0,0,0,.3);color:#f3f4f6;font-family:ui-monospace,SFMono-Regular,Menlo,monospace;font-size:15px}
.actions{display:flex;gap:10px;margin-top:18px}
.actions button{flex:1;padding:11px;border-radius:10px;border:0;font-size:14px;font-weight:600;cursor:pointer}
.approve{background:#2563eb;color:#fff}
.deny{background:rgba(255,255,255,.1);color:#d1d5db}
.hint{margin-top:16px;font-size:12px;color:#8b94a3}
)css";

}  // namespace

// Splits on the raw "&" and "=" before decoding, so an encoded "%26" or "%3D" stays part of its
// value. "a=1&&b" gives a = "1" and b = "", the empty piece being skipped.
FormParams parse_form_params(std::string_view text) {
  FormParams out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" separates, so "a=b=c" gives the value "b=c". Without any, the whole piece
    // is the name.
    size_t eq = piece.find('=');
    std::string name = form_decode(piece.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    out[std::move(name)] = std::move(value);
  }
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  support::append_html_escaped(out, text);
  return out;
}

std::string percent_encode(std::string_view text) {
  return support::percent_encode(text);
}

// Checks that need only the request come first, and the lock is taken just for the client lookup.
// The result is a copy, so callers may use it after the lock is released.
support::Result<AuthorizeParams, std::string> validate_authorize_params(
    const FormParams& params, const SharedServerState& state) {
  AuthorizeParams p;
  p.client_id = param_or(params, "client_id", "");
  p.redirect_uri = param_or(params, "redirect_uri", "");
  p.code_challenge = param_or(params, "code_challenge", "");
  p.state = param_or(params, "state", "");
  p.scope = param_or(params, "scope", "");
  // Covers both a missing scope and one sent empty, which param_or does not replace.
  if (p.scope.empty()) p.scope = std::string(kDefaultScope);
  p.resource = param_or(params, "resource", "");
  std::string response_type = param_or(params, "response_type", "");
  // A missing method counts as S256, but one sent empty or with another value is refused below.
  std::string method = param_or(params, "code_challenge_method", "S256");

  if (response_type != "code") {
    return support::Err{std::string("Unsupported response_type (expected code).")};
  }
  if (method != "S256" || p.code_challenge.empty()) {
    return support::Err{std::string("PKCE S256 code_challenge is required.")};
  }
  auto locked = state->lock();
  if (!locked.ok()) return support::Err{std::string("Internal lock error")};
  const ServerState& s = **locked;
  auto it = s.grants.clients.find(p.client_id);
  if (it == s.grants.clients.end()) {
    return support::Err{std::string("Unknown client_id. Re-register via /oauth/register.")};
  }
  bool registered = false;
  // The URI must equal a registered one character for character; a prefix or a different spelling
  // of the same address does not count.
  for (const auto& uri : it->second.redirect_uris) registered = registered || uri == p.redirect_uri;
  if (!registered) {
    return support::Err{std::string("redirect_uri does not match registered client.")};
  }
  // The name shown to the user comes from the registration, not from the request, so a link cannot
  // choose it.
  p.client_name = it->second.client_name;
  return p;
}

// The checked parameters travel through the browser as hidden fields and return with the POST.
// Client name, field values and error text are escaped before they enter the markup; new text from
// outside must be too.
std::string render_authorize_html(const AuthorizeParams& p, std::optional<std::string_view> error) {
  auto hidden = [](std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
           html_escape(value) + "\">\n";
  };
  const std::string name = html_escape(p.client_name);
  std::string html;
  html += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  html += "<title>Connect to QL Sonvale</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<div class=\"card\">\n";
  html += "<span class=\"badge\">QL Sonvale \u00b7 Remote MCP</span>\n";
  html += "<h1>Authorize " + name + "</h1>\n";
  html += "<p><strong>" + name +
          "</strong> is requesting access to search your Sonvale meeting notes, transcripts, "
          "action items, and dictations, and to propose voice commands for your review.</p>\n";
  if (error) html += "<div class=\"err\">" + html_escape(*error) + "</div>\n";
  html += "<form method=\"POST\" action=\"/oauth/authorize\">\n";
  html += hidden("client_id", p.client_id);
  html += hidden("redirect_uri", p.redirect_uri);
  html += hidden("code_challenge", p.code_challenge);
  // Validation lets no other method or response type through, so these two can be written as
  // constants.
  html += hidden("code_challenge_method", "S256");
  html += hidden("response_type", "code");
  html += hidden("state", p.state);
  html += hidden("scope", p.scope);
  html += hidden("resource", p.resource);
  html += "<label for=\"access_code\">Sonvale Access Code</label>\n";
  html +=
      "<input id=\"access_code\" name=\"access_code\" type=\"password\" autocomplete=\"off\" "
      "autofocus placeholder=\"SONVALE-XXXX-XXXX-XXXX\" required>\n";
  html += "<div class=\"actions\">\n";
  // The access code field is required; formnovalidate lets the user deny without filling it in.
  html +=
      "<button class=\"deny\" type=\"submit\" name=\"decision\" value=\"deny\" "
      "formnovalidate>Deny</button>\n";
  html +=
      "<button class=\"approve\" type=\"submit\" name=\"decision\" "
      "value=\"approve\">Authorize</button>\n";
  html += "</div>\n</form>\n";
  html +=
      "<div class=\"hint\">Find this code in QL Sonvale \u203a Settings \u203a Agents \u203a "
      "Remote MCP.</div>\n";
  html += "</div>\n</body>\n</html>\n";
  return html;
}

namespace {

// The page asks for the access code: it is never shown inside another
// site's frame, where a click could be steered onto it.
HeaderList page_headers() {
  // no-store keeps the page, with the request's parameters in it, out of caches. Framing is
  // forbidden twice, for browsers that honour only one of the two headers.
  return {{"Cache-Control", "no-store"},
          {"X-Frame-Options", "DENY"},
          {"Content-Security-Policy", "frame-ancestors 'none'"}};
}

}  // namespace

void handle_authorize_get(ResponseSink& sink, std::string_view query,
                          const SharedServerState& state) {
  auto params = validate_authorize_params(parse_form_params(query), state);
  if (!params.ok()) {
    invalid_request(sink, params.error());
    return;
  }
  write_response(sink, 200, "OK", "text/html; charset=utf-8", page_headers(),
                 render_authorize_html(*params, std::nullopt));
}

// The order matters: validation comes before any redirect, denial before the access code, and the
// wait before the comparison.
void handle_authorize_post(ResponseSink& sink, std::string_view body,
                           const SharedServerState& state) {
  FormParams form = parse_form_params(utf8_lossy(body));
  auto checked = validate_authorize_params(form, state);
  if (!checked.ok()) {
    invalid_request(sink, checked.error());
    return;
  }
  const AuthorizeParams& params = *checked;
  // Denying needs no access code and does not count as a wrong attempt. Any other decision, or
  // none, is treated as an approval and must pass the code check.
  if (param_or(form, "decision", "") == "deny") {
    redirect(sink, params, "error", "access_denied");
    return;
  }
  // Copied into a string of its own within this statement, while the temporary returned by
  // param_or still exists.
  std::string presented(support::trim_white_space(param_or(form, "access_code", "")));
  // These defaults refuse: if the lock cannot be had, the request ends in the 403 below.
  bool matches = false;
  int64_t wait = 0;
  {
    // The wait is read and a failure noted under one lock, so parallel attempts cannot slip in
    // between. The scope ends before a response is written, so a slow client does not hold up the
    // state.
    auto locked = state->lock();
    if (locked.ok()) {
      ServerState& s = **locked;
      const int64_t now = s.now();
      // After a run of wrong codes every attempt waits, from any client, so
      // a short code cannot be guessed at the speed of the network.
      wait = s.access_code_wait(now);
      if (wait == 0) {
        // An access code that is not set matches nothing, not even an empty entry.
        matches = !s.access_code.empty() && secrets_equal(s.access_code, presented);
        if (!matches) s.note_wrong_access_code(now);
      }
    }
  }
  // The presented code was not compared in this case, so even the right one is turned away until
  // the wait is over.
  if (wait > 0) {
    HeaderList headers = page_headers();
    headers.emplace_back("Retry-After", std::to_string(wait));
    write_response(sink, 429, "Too Many Requests", "text/html; charset=utf-8", headers,
                   render_authorize_html(params,
                                         "Too many wrong access codes. Slow down: try "
                                         "again in " +
                                             std::to_string(wait) + " seconds."));
    return;
  }
  if (!matches) {
    // The page is shown again with the same hidden fields, so the user can retry without starting
    // over at the client.
    write_response(
        sink, 403, "Forbidden", "text/html; charset=utf-8", page_headers(),
        render_authorize_html(params,
                              "Invalid Sonvale Access Code. Check QL Sonvale \u203a Settings "
                              "\u203a Agents."));
    return;
  }
  std::string code = random_token(24);
  {
    auto locked = state->lock();
    if (locked.ok()) {
      ServerState& s = **locked;
      int64_t now = s.now();
      s.prune_expired(now);
      // Ties the code to the client, redirect URI, challenge and scope that were approved.
      PendingAuthCode pending;
      pending.client_id = params.client_id;
      pending.client_name = params.client_name;
      pending.redirect_uri = params.redirect_uri;
      pending.code_challenge = params.code_challenge;
      pending.scope = params.scope;
      // Left unset when the request named no resource, so that absent and empty are not confused.
      if (!params.resource.empty()) pending.resource = params.resource;
      pending.expires_at = now + kAuthCodeLifetime;
      s.pending_codes[code] = std::move(pending);
    }
  }
  // redirect appends the value as it stands, so the code is encoded here.
  redirect(sink, params, "code", percent_encode(code));
}

}  // namespace sonvale
