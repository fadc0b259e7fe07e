// HttpSourceLink: the HTTP part of what linking gives the data book: how a
// fetch's request is built from its arguments and how an answer's body
// becomes a value; the book decides when each is called.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core-data/prepared_request.h"
#include "plan/plan.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

class ResponseDecoder;

struct HttpSourceLink {
  // The request, or a failure value when it cannot be built; the account
  // identity is present once the book has one.
  using RequestBuilder = std::function<support::Result<HttpRequest, Value>(
      const Plan& plan, const FetchRow& fetch, std::span<const Value> arguments,
      std::optional<std::string_view> account)>;
  // A value of the answer type, or none when the body does not give one.
  using BodyDecoder = std::function<std::optional<Value>(
      const Plan& plan, const FetchRow& fetch, std::uint32_t answer_type,
      std::span<const std::uint8_t> body, const ResponseDecoder* decoder)>;
  // Always a failure value.
  using FallbackDecoder =
      std::function<Value(const Plan& plan, const FetchRow& fetch, std::uint32_t answer_type,
                          std::span<const std::uint8_t> body, const ResponseDecoder* decoder)>;

  RequestBuilder build_request;
  BodyDecoder decode_body;
  FallbackDecoder fallback;
};

}  // namespace telso
