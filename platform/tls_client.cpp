/*
 * Runs the client side of TLS with OpenSSL over a connected socket. start() sets up the context,
 * the trusted roots and the expected host, then attaches the socket; the handshake happens inside
 * the first SSL_read or SSL_write. read() and write() report the bytes moved or let classify()
 * sort out why none were. classify() relies on errno and OpenSSL's error queue, so both are
 * cleared before each transfer.
 */
#include "platform/tls_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string.h>
#include <unistd.h>

#ifndef SONVALE_TLS_ROOTS_FILE
#define SONVALE_TLS_ROOTS_FILE "/etc/ssl/certs/ca-certificates.crt"
#endif

namespace platform {

namespace {

// Reports the oldest queued error and drops the rest, so a later failure does not pick up a stale
// message.
std::string last_ssl_error(std::string_view fallback) {
  unsigned long e = ERR_get_error();
  if (e == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// inet_pton() needs a terminated string, hence the copy. IPv6 addresses are taken bare: "::1"
// matches, "[::1]" does not and is then refused as a DNS name too.
bool is_ip_address(std::string_view host) {
  std::string h(host);
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, h.c_str(), &a4) == 1 || inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  // A trailing dot, as in "example.com.", leaves the count at 0 and is accepted. A lone "." was
  // already refused in the loop, because no label came before it.
  return label > 0 || host.back() == '.';
}

}  // namespace

// Frees whatever start() had created by the time it returned early; either pointer may still be
// null.
struct TlsSession::Ssl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~Ssl() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

TlsTrust default_tls_trust() {
  return TlsTrust{SONVALE_TLS_ROOTS_FILE};
}

support::Result<std::unique_ptr<TlsSession>, std::string> TlsSession::start(int fd,
                                                                            std::string_view host,
                                                                            const TlsTrust& trust) {
  // start() owns the socket from the call on, so each error return goes through here to close it.
  // The caller must not close it again.
  auto fail = [&](std::string message) {
    ::close(fd);
    return support::Err{std::move(message)};
  };
  auto ssl = std::make_unique<Ssl>();
  ssl->ctx = SSL_CTX_new(TLS_client_method());
  if (!ssl->ctx) return fail("TLS protocol config error: " + last_ssl_error("no context"));
  SSL_CTX_set_min_proto_version(ssl->ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ssl->ctx, TLS1_3_VERSION);
  // For a client this makes a failed certificate check abort the handshake. The null callback
  // leaves OpenSSL's verdict as it is.
  SSL_CTX_set_verify(ssl->ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ssl->ctx, trust.roots_pem_file.c_str(), nullptr) != 1) {
    return fail("TLS protocol config error: cannot load trusted roots from " +
                trust.roots_pem_file);
  }
  const bool ip = is_ip_address(host);
  if (!ip && !is_dns_name(host)) return fail("Invalid TLS hostname: " + std::string(host));
  ssl->ssl = SSL_new(ssl->ctx);
  if (!ssl->ssl) return fail("TLS setup failed: " + last_ssl_error("no session"));
  std::string h(host);
  // The server name extension carries DNS names only, so it is left out for addresses.
  if (!ip) SSL_set_tlsext_host_name(ssl->ssl, h.c_str());
  // The certificate must name the host (or the address) we asked for.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl->ssl);
  bool named = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, h.c_str()) == 1
                  : SSL_set1_host(ssl->ssl, h.c_str()) == 1;
  if (!named) return fail("TLS setup failed: " + last_ssl_error("cannot set the expected host"));
  if (SSL_set_fd(ssl->ssl, fd) != 1)
    return fail("TLS setup failed: " + last_ssl_error("cannot attach the socket"));
  // Sets the client role, which lets SSL_read and SSL_write run the handshake without a separate
  // SSL_connect.
  SSL_set_connect_state(ssl->ssl);
  return std::unique_ptr<TlsSession>(new TlsSession(fd, std::move(ssl)));
}

TlsSession::TlsSession(int fd, std::unique_ptr<Ssl> ssl) : fd_(fd), ssl_(std::move(ssl)) {}

TlsSession::~TlsSession() {
  if (ssl_ && ssl_->ssl) SSL_shutdown(ssl_->ssl);
  // The session still refers to the descriptor, so it is freed before the socket is closed.
  ssl_.reset();
  ::close(fd_);
}

namespace {

// Must directly follow the failed call on the same session, before anything else touches errno or
// the error queue.
IoResult classify(SSL* ssl, int ret) {
  IoResult r;
  int err = SSL_get_error(ssl, ret);
  switch (err) {
    case SSL_ERROR_ZERO_RETURN:
      r.kind = IoResult::Kind::Eof;
      return r;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      r.kind = IoResult::Kind::TimedOut;
      return r;
    case SSL_ERROR_SYSCALL:
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        r.kind = IoResult::Kind::TimedOut;
        return r;
      }
      if (ERR_peek_error() == 0 && (errno == 0 || ret == 0)) {
        // The peer closed without its close notice.
        r.kind = IoResult::Kind::Eof;
        return r;
      }
      r.kind = IoResult::Kind::Error;
      r.error = errno ? strerror(errno) : last_ssl_error("connection failed");
      ERR_clear_error();
      return r;
    default:
      r.kind = IoResult::Kind::Error;
      r.error = last_ssl_error("TLS failure");
      // A rejected certificate otherwise shows up as a general handshake error; the verify result
      // gives the reason, such as "certificate has expired".
      if (long v = SSL_get_verify_result(ssl); v != X509_V_OK) {
        r.error = std::string("certificate verify failed: ") + X509_verify_cert_error_string(v);
      }
      return r;
  }
}

}  // namespace

IoResult TlsSession::read(char* buffer, size_t length) {
  errno = 0;
  ERR_clear_error();
  // SSL_read takes an int, so one call asks for at most 2^30 bytes.
  int n = SSL_read(ssl_->ssl, buffer, static_cast<int>(std::min<size_t>(length, 1 << 30)));
  if (n > 0) return IoResult{IoResult::Kind::Ok, static_cast<size_t>(n), {}};
  return classify(ssl_->ssl, n);
}

// After TimedOut, OpenSSL expects the write to be repeated with the same buffer and length, as no
// mode that relaxes this is set.
IoResult TlsSession::write(const char* bytes, size_t length) {
  errno = 0;
  ERR_clear_error();
  int n = SSL_write(ssl_->ssl, bytes, static_cast<int>(std::min<size_t>(length, 1 << 30)));
  if (n > 0) return IoResult{IoResult::Kind::Ok, static_cast<size_t>(n), {}};
  return classify(ssl_->ssl, n);
}

}  // namespace platform
