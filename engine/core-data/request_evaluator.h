// RequestEvaluator: how the book runs a resource's linked code bodies while
// it prepares the resource's request, inside the turn that asks.
#pragma once

#include <cstdint>

#include "engine/core/core_status.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

struct LinkedCode;

// The mode in which a request is prepared whatever the resource's key says.
inline constexpr std::uint8_t kRefreshMode = 4;

class RequestEvaluator {
 public:
  virtual ~RequestEvaluator() = default;
  // Runs one body with the turn's evaluation context and the value at hand
  // (none when there is none).
  virtual support::Result<Value, CoreStatus> evaluate(const LinkedCode& body,
                                                      const Value* at_hand) = 0;
};

}  // namespace telso
