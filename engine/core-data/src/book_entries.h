// The book's own records of one plan resource, one plan mutation and one
// polled live substitute, and the registries of the host's facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/due_entry.h"
#include "engine/core-data/facts.h"
#include "engine/core-data/prepared_request.h"
#include "engine/core-data/src/mutations/newest_value.h"
#include "engine/core-data/staged_mutations.h"
#include "engine/core-data/work.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

struct LinkedCode;

struct ResourceEntry {
  std::optional<WorkItem> work;             // the current work, its ticket last
  std::optional<std::vector<Value>> key;    // arguments of the current request
  std::optional<std::vector<Value>> shown;  // arguments of the value shown
  std::optional<std::string> failure;       // message of the last failure
  std::optional<NewRequest> in_flight;
  bool inactive = false;
  bool stand_in = false;
  std::string name;
  std::string source;
  std::vector<std::shared_ptr<const LinkedCode>> arguments;
  std::optional<SeededAnswer> seed;
  std::shared_ptr<const LinkedCode> first_body;
  std::shared_ptr<const LinkedCode> second_body;
  Value stand_in_value;
  std::uint32_t trailing_ignored = 0;
  std::uint64_t generation = 0;
  // Present for a resource fetched over HTTP.
  std::optional<std::uint32_t> fetch;
  std::uint32_t value_type = 0;
};

// A one-at-a-time mutation keeps at most 64 attempts waiting; a concurrent
// one has at most 64 attempts out at once, so the 65th is refused.
inline constexpr std::size_t kMutationQueueLimit = 64;
inline constexpr std::size_t kConcurrentAttemptLimit = 64;

struct MutationChange {
  WorkItem work;
  std::uint64_t sequence = 0;
};

struct MutationEntry {
  DueEntry due;
  std::vector<MutationChange> staged;
  std::deque<MutationAttempt> queue;  // waiting attempts, oldest first
  NewestValue last;
  bool ready = false;
  bool held = false;
};

struct PollEntry {
  std::uint64_t marker_state = 0;
  std::optional<double> marker;
  Value substitute;  // the last tick record
  std::uint32_t resource = 0;
  double interval = 0;
  double next_due = 0;
  std::uint64_t ticks = 0;
  std::uint32_t value_type = 0;
};

template <typename Facts>
struct FactsRegistry {
  std::vector<std::uint32_t> observers;  // resource indices, increasing
  Facts facts;
};

}  // namespace telso
