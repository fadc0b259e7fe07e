// Kept fetch rows: whether a resource's answers may be kept, the digest of a
// request's identity, the validators of an answer, and the store operations
// the delivery of answers runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core-data/kept_row_store.h"
#include "engine/core-data/src/fetch_index.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The plan and the book's fetch index, as every question here needs both.
struct KeptPlan {
  const Plan& plan;
  const FetchIndex& fetches;
};

bool resource_keepable(const KeptPlan& plan, std::uint64_t resource);
// Whether any part list or text column of the resource's fetch holds a
// "{secret:" placeholder.
bool fetch_mentions_secret(const KeptPlan& plan, std::uint64_t resource);
std::optional<KeptDigest> kept_digest(const KeptPlan& plan, std::uint64_t resource,
                                      std::span<const Value> arguments,
                                      const std::optional<std::string>& scope);
// Appends the signature of type `type`; a type met before signs as
// Number(-p), p being one plus the position where its signature began.
bool kept_type_signature(const Plan& plan, std::uint32_t type, std::vector<std::uint32_t>& seen,
                         std::vector<Value>& out);
// A List of 2n texts: name and value of each pair of the range.
Value fetch_part_list(const Plan& plan, RowRange range);

const KeptRowEntry* kept_row_for(const KeptRowStore& store, const KeptPlan& plan,
                                 std::uint64_t resource, const KeptDigest& digest);
std::optional<Value> read_kept_value(const KeptRowStore& store, const KeptPlan& plan,
                                     std::uint64_t resource, std::span<const Value> arguments);

struct CacheValidators {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};
CacheValidators cache_validators(const HeaderList& headers);
// Trimmed of white space, 1 to 512 bytes, no control byte and no 0x7F.
std::optional<std::string> validator_text(std::string_view value);
inline bool optional_text_equal(const std::optional<std::string>& a,
                                const std::optional<std::string>& b) {
  return a == b;
}

// An HTTP 304 is served from the kept row only for the request recorded as
// pending, for the same resource and the same digest as now.
std::optional<Value> revalidate_kept(const KeptRowStore* store, const KeptPlan& plan,
                                     const std::optional<PendingKeptRequest>& pending,
                                     std::uint64_t resource, const std::vector<Value>* arguments);

// After a completion turn: an answer not to be stored removes the row.
void remove_kept_row(KeptRowStore* store, const KeptPlan& plan, std::uint64_t resource);
// A revalidated answer brings new validators to the row it was served from.
void refresh_kept_validators(KeptRowStore* store, const KeptPlan& plan,
                             const std::optional<PendingKeptRequest>& pending,
                             std::uint64_t resource, const HeaderList& headers);
// A fresh answer; creates the store when it keeps the first row. True when
// a row was stored or replaced.
bool store_kept_answer(std::optional<KeptRowStore>& store, const KeptPlan& plan,
                       std::uint64_t resource, std::span<const Value> arguments, const Value& value,
                       const HeaderList& headers);

}  // namespace telso
