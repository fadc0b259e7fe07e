// HttpRequest and the reader that takes one request off a connection,
// within the server's limits on head and body sizes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/os_error.h"
#include "support/result.h"

namespace sonvale {

inline constexpr size_t kMaxHeadBytes = 32'768;
inline constexpr size_t kMaxBodyBytes = 2'097'152;
inline constexpr size_t kReadBufferBytes = 8'192;

struct HttpRequest {
  std::string method;                                    // ASCII upper case
  std::string path;                                      // the target up to its first "?"
  std::string query;                                     // after the first "?"
  std::unordered_map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The value of the header `name`, matched in any ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// Where request bytes come from: a socket, or memory in tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `out`; 0 at the end of input; an OS error number
  // on failure.
  virtual support::Result<size_t, int> read_some(char* out, size_t size) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  support::Result<size_t, int> read_some(char* out, size_t size) override;

 private:
  std::string_view bytes_;
};

struct RequestRead {
  enum class Kind {
    Request,    // `request` holds it
    NoRequest,  // nothing came, or a line without a token: close silently
    Bad,        // answer 400 with `error`
  };
  Kind kind = Kind::NoRequest;
  HttpRequest request;
  std::string error;
};

// Reads the request line, the headers and the body (Content-Length or
// chunked) of one request.
RequestRead read_http_request(ByteSource& source);

// "<OS text> (os error N)", the form in which I/O failures are reported.
using support::os_error_text;

}  // namespace sonvale
