// KeptRowStore: the session's kept HTTP answers of keepable resources, by
// resource name, with the request digest that decides whether a kept value
// may be served, and the requests sent that may be answered "not modified".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "plan/value.h"

namespace telso {

using KeptDigest = std::array<std::uint8_t, 32>;

// The largest answer, in the value wire form, the store keeps.
inline constexpr std::size_t kMaxKeptValueBytes = 262144;

struct KeptRowEntry {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  Value value;
  KeptDigest digest = {};
};

struct PendingKeptRequest {
  std::uint64_t resource = 0;
  KeptDigest digest = {};

  friend bool operator==(const PendingKeptRequest&, const PendingKeptRequest&) = default;
};

// Absent from a session until the first answer is kept; lives as long as the
// session and never touches the disk.
struct KeptRowStore {
  // Part of every digest when present and not empty; without it no answer
  // of a fetch that mentions a secret is kept.
  std::optional<std::string> scope;
  std::map<std::string, KeptRowEntry> rows;             // by resource name, ordered by bytes
  std::map<std::uint64_t, PendingKeptRequest> pending;  // by request ticket
  bool changed = false;  // set by every store, refresh or removal; never cleared

  // The pending request of an answered ticket, removed.
  std::optional<PendingKeptRequest> take_pending(std::uint64_t ticket) {
    auto it = pending.find(ticket);
    if (it == pending.end()) return std::nullopt;
    PendingKeptRequest request = it->second;
    pending.erase(it);
    return request;
  }
};

}  // namespace telso
