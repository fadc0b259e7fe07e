// TLS client sessions over a connected socket: TLS 1.2 and 1.3, the
// server's certificate checked against a fixed list of trusted roots and
// against the host name. Stands in for the platform's TLS client with its
// built-in roots: the roots are the PEM bundle the system ships, read from a
// path fixed at build time, and tests name their own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.h"

namespace platform {

struct TlsTrust {
  std::string roots_pem_file;  // PEM bundle of trusted root certificates
};

// The roots used unless a caller names others.
TlsTrust default_tls_trust();

// The outcome of one read or write.
struct IoResult {
  enum class Kind { Ok, Eof, TimedOut, Error };
  Kind kind = Kind::Ok;
  size_t bytes = 0;
  std::string error;
};

class TlsSession {
 public:
  // Takes ownership of the connected socket `fd`. Nothing is sent yet: the
  // handshake runs on the first read or write.
  static support::Result<std::unique_ptr<TlsSession>, std::string> start(int fd,
                                                                         std::string_view host,
                                                                         const TlsTrust& trust);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  IoResult read(char* buffer, size_t length);
  IoResult write(const char* bytes, size_t length);
  int fd() const { return fd_; }

 private:
  struct Ssl;
  TlsSession(int fd, std::unique_ptr<Ssl> ssl);
  int fd_;
  std::unique_ptr<Ssl> ssl_;
};

}  // namespace platform
