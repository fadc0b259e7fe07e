/*
 * Holds at most one fetched answer per resource name and serves it only while the request's
 * identity has the digest it was stored under. That digest covers the fetch's columns, the shapes
 * of the parameter and result types, the arguments and the scope, so a change in any of them turns
 * the old row into a miss. Direct reads and revalidation share one lookup, which also checks the
 * value against the resource's type. Storing, refreshing and removing set the store's changed flag
 * only when a row differs from before.
 */
#include "engine/core-data/src/kept_rows.h"

#include <algorithm>

#include "plan/value_codec.h"
#include "plan/value_type.h"
#include "support/ascii_case.h"
#include "support/sha256.h"
#include "support/unicode.h"

namespace telso {

namespace {

constexpr std::string_view kSecretPlaceholder = "{secret:";
constexpr std::size_t kMaxValidatorBytes = 512;

std::string_view text_of(const Plan& plan, StringId id) {
  return lookup_string(plan, id).value_or(std::string_view());
}

bool range_in(RowRange range, std::size_t size) {
  // Added in 64 bits: in 32 bits a start of 4294967295 with a count of 2 would wrap to 1 and pass.
  return std::uint64_t{range.start} + range.count <= size;
}

// Null both for a resource without a fetch and for an index outside the fetch table, so callers
// need one test.
const FetchRow* fetch_row(const KeptPlan& kp, std::uint64_t resource) {
  auto fetch = fetch_of_resource(kp.plan, kp.fetches, resource);
  if (!fetch || *fetch >= kp.plan.fetches.size()) return nullptr;
  return &kp.plan.fetches[*fetch];
}

bool mentions_secret(std::string_view text) {
  return text.find(kSecretPlaceholder) != std::string_view::npos;
}

bool parts_mention_secret(const Plan& plan, RowRange range) {
  if (!range_in(range, plan.fetch_parts.size())) return false;
  for (std::uint32_t i = 0; i < range.count; ++i) {
    const FetchPartRow& part = plan.fetch_parts[range.start + i];
    if (mentions_secret(text_of(plan, part.name)) || mentions_secret(text_of(plan, part.value)))
      return true;
  }
  return false;
}

// An empty scope counts as no scope, in step with kept_digest, which leaves an empty one out of
// the list it hashes.
bool needs_scope(const KeptPlan& kp, std::uint64_t resource,
                 const std::optional<std::string>& scope) {
  return fetch_mentions_secret(kp, resource) && (!scope || scope->empty());
}

}  // namespace

bool resource_keepable(const KeptPlan& kp, std::uint64_t resource) {
  if (resource >= kp.plan.resources.size()) return false;
  const ResourceRow& row = kp.plan.resources[resource];
  // The fetch is looked up last but is required too: a resource marked to be kept that has no
  // fetch row is not keepable.
  return row.keep && !row.transient && row.context == 0 && fetch_row(kp, resource) != nullptr;
}

bool fetch_mentions_secret(const KeptPlan& kp, std::uint64_t resource) {
  const FetchRow* fetch = fetch_row(kp, resource);
  if (fetch == nullptr) return false;
  const Plan& plan = kp.plan;
  for (StringId column :
       {fetch->method, fetch->url, fetch->origin, fetch->body, fetch->document, fetch->pointer}) {
    if (mentions_secret(text_of(plan, column))) return true;
  }
  return parts_mention_secret(plan, fetch->params) || parts_mention_secret(plan, fetch->headers);
}

// `seen` needs one zeroed entry per plan type and must travel with the same `out` from call to
// call, because it stores positions in `out`. On false, `out` is left partly filled and is of no
// use.
bool kept_type_signature(const Plan& plan, std::uint32_t type, std::vector<std::uint32_t>& seen,
                         std::vector<Value>& out) {
  if (type >= plan.types.size() || type >= seen.size()) return false;
  if (seen[type] != 0) {
    // Ends the recursion of a type that contains itself. Signed first into an empty list, such a
    // record has position 0 and so mark 1; its field of the same type then adds just -1.
    out.push_back(Value::number(-static_cast<double>(seen[type])));
    return true;
  }
  // Marked before the element and fields are visited, otherwise a self-containing type would
  // recurse without end. The added one keeps position 0 apart from "not met yet".
  seen[type] = static_cast<std::uint32_t>(out.size() + 1);
  const TypeRow& row = plan.types[type];
  std::uint32_t maximum = type < plan.list_maxima.size() ? plan.list_maxima[type].maximum : 0;
  out.push_back(Value::number(row.kind));
  out.push_back(Value::text(text_of(plan, row.name)));
  out.push_back(Value::number(maximum));
  // Says whether an element signature follows, so that a type with an element does not read like
  // one without.
  out.push_back(Value::boolean(row.elem.has_value()));
  if (row.elem && !kept_type_signature(plan, *row.elem, seen, out)) return false;
  if (!range_in(row.fields, plan.fields.size())) return false;
  out.push_back(Value::number(row.fields.count));
  for (std::uint32_t i = 0; i < row.fields.count; ++i) {
    const FieldRow& field = plan.fields[row.fields.start + i];
    out.push_back(Value::text(text_of(plan, field.name)));
    if (!kept_type_signature(plan, field.ty, seen, out)) return false;
  }
  return true;
}

Value fetch_part_list(const Plan& plan, RowRange range) {
  std::vector<Value> texts;
  if (range_in(range, plan.fetch_parts.size())) {
    texts.reserve(2 * std::size_t{range.count});
    for (std::uint32_t i = 0; i < range.count; ++i) {
      const FetchPartRow& part = plan.fetch_parts[range.start + i];
      texts.push_back(Value::text(text_of(plan, part.name)));
      texts.push_back(Value::text(text_of(plan, part.value)));
    }
  }
  return Value::list(std::move(texts));
}

// None when a secret is mentioned without a scope, or when a table index or type reference leads
// outside the plan. Callers take none as "neither read nor store".
std::optional<KeptDigest> kept_digest(const KeptPlan& kp, std::uint64_t resource,
                                      std::span<const Value> arguments,
                                      const std::optional<std::string>& scope) {
  if (needs_scope(kp, resource, scope)) return std::nullopt;
  const FetchRow* fetch = fetch_row(kp, resource);
  if (fetch == nullptr) return std::nullopt;
  const Plan& plan = kp.plan;
  const ResourceRow& row = plan.resources[resource];
  if (fetch->source >= plan.sources.size()) return std::nullopt;
  const SourceRow& source = plan.sources[fetch->source];
  if (!range_in(source.params, plan.source_params.size())) return std::nullopt;

  // Shared by the parameters and the result: a type used by both is written out once and referred
  // to by position afterwards.
  std::vector<std::uint32_t> seen(plan.types.size(), 0);
  std::vector<Value> signature;
  for (std::uint32_t i = 0; i < source.params.count; ++i) {
    if (!kept_type_signature(plan, plan.source_params[source.params.start + i].ty, seen, signature))
      return std::nullopt;
  }
  if (!kept_type_signature(plan, row.ty, seen, signature)) return std::nullopt;

  // The order and number of these elements are part of the digest. Moving, adding or dropping one
  // changes the digests, and rows stored before are no longer found.
  std::vector<Value> list;
  list.push_back(Value::text(text_of(plan, row.source)));
  list.push_back(Value::text(text_of(plan, fetch->method)));
  list.push_back(Value::text(text_of(plan, fetch->url)));
  list.push_back(Value::text(text_of(plan, fetch->origin)));
  list.push_back(fetch_part_list(plan, fetch->params));
  list.push_back(fetch_part_list(plan, fetch->headers));
  list.push_back(Value::text(text_of(plan, fetch->body)));
  list.push_back(Value::text(text_of(plan, fetch->document)));
  list.push_back(Value::text(text_of(plan, fetch->pointer)));
  list.push_back(Value::list(std::move(signature)));
  list.push_back(Value::list(std::vector<Value>(arguments.begin(), arguments.end())));
  // Added even when the fetch mentions no secret, so a change of scope makes such rows miss too.
  // The list has 11 elements without a scope and 12 with one.
  if (scope && !scope->empty()) list.push_back(Value::text(*scope));

  std::vector<std::uint8_t> bytes = encode_value_bytes(Value::list(std::move(list)));
  return support::sha256(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The answer points into the store; do not hold it across a change of the rows.
const KeptRowEntry* kept_row_for(const KeptRowStore& store, const KeptPlan& kp,
                                 std::uint64_t resource, const KeptDigest& digest) {
  if (!resource_keepable(kp, resource)) return nullptr;
  const ResourceRow& row = kp.plan.resources[resource];
  auto it = store.rows.find(std::string(text_of(kp.plan, row.name)));
  if (it == store.rows.end()) return nullptr;
  if (it->second.digest != digest) return nullptr;
  // The digest vouches for the type's shape, not for the value, and store_kept_answer does not
  // compare the two, so the value is checked here before use.
  if (!value_has_type_finite(it->second.value, kp.plan, row.ty)) return nullptr;
  return &it->second;
}

std::optional<Value> read_kept_value(const KeptRowStore& store, const KeptPlan& kp,
                                     std::uint64_t resource, std::span<const Value> arguments) {
  if (!resource_keepable(kp, resource)) return std::nullopt;
  auto digest = kept_digest(kp, resource, arguments, store.scope);
  if (!digest) return std::nullopt;
  const KeptRowEntry* entry = kept_row_for(store, kp, resource, *digest);
  if (entry == nullptr) return std::nullopt;
  return entry->value;
}

std::optional<std::string> validator_text(std::string_view value) {
  std::string_view trimmed = support::trim_white_space(value);
  // The limit applies after trimming: 512 bytes with spaces around them still pass.
  if (trimmed.empty() || trimmed.size() > kMaxValidatorBytes) return std::nullopt;
  for (char c : trimmed) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test; the
    // cast lets them through.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return std::string(trimmed);
}

// The first usable header of each name wins. One that validator_text refuses leaves its place
// empty, so a later header of that name can still fill it.
CacheValidators cache_validators(const HeaderList& headers) {
  CacheValidators found;
  for (const auto& [name, value] : headers) {
    if (!found.etag && support::equal_ignoring_ascii_case(name, "etag")) {
      found.etag = validator_text(value);
    } else if (!found.last_modified && support::equal_ignoring_ascii_case(name, "last-modified")) {
      found.last_modified = validator_text(value);
    }
  }
  return found;
}

std::optional<Value> revalidate_kept(const KeptRowStore* store, const KeptPlan& kp,
                                     const std::optional<PendingKeptRequest>& pending,
                                     std::uint64_t resource, const std::vector<Value>* arguments) {
  if (store == nullptr || !pending || pending->resource != resource || arguments == nullptr)
    return std::nullopt;
  auto digest = kept_digest(kp, resource, *arguments, store->scope);
  // The digest is computed anew, as the arguments or the scope may have changed since the request
  // was sent; its 304 then says nothing about the present question.
  if (!digest || *digest != pending->digest) return std::nullopt;
  const KeptRowEntry* entry = kept_row_for(*store, kp, resource, pending->digest);
  if (entry == nullptr) return std::nullopt;
  return entry->value;
}

void remove_kept_row(KeptRowStore* store, const KeptPlan& kp, std::uint64_t resource) {
  if (store == nullptr || resource >= kp.plan.resources.size()) return;
  auto name = std::string(text_of(kp.plan, kp.plan.resources[resource].name));
  if (store->rows.erase(name) != 0) store->changed = true;
}

void refresh_kept_validators(KeptRowStore* store, const KeptPlan& kp,
                             const std::optional<PendingKeptRequest>& pending,
                             std::uint64_t resource, const HeaderList& headers) {
  if (store == nullptr || resource >= kp.plan.resources.size() || !pending ||
      pending->resource != resource)
    return;
  auto it = store->rows.find(std::string(text_of(kp.plan, kp.plan.resources[resource].name)));
  // The row may have been replaced since the request was recorded; validators belong only to the
  // answer they came with.
  if (it == store->rows.end() || it->second.digest != pending->digest) return;
  CacheValidators validators = cache_validators(headers);
  auto refresh = [store](std::optional<std::string>& held, std::optional<std::string>& fresh) {
    // A header that is absent or refused leaves the held validator in place, and an equal one does
    // not mark the store as changed.
    if (fresh && held != fresh) {
      held = std::move(fresh);
      store->changed = true;
    }
  };
  refresh(it->second.etag, validators.etag);
  refresh(it->second.last_modified, validators.last_modified);
}

bool store_kept_answer(std::optional<KeptRowStore>& store, const KeptPlan& kp,
                       std::uint64_t resource, std::span<const Value> arguments, const Value& value,
                       const HeaderList& headers) {
  std::optional<std::string> no_scope;
  // Refers to the store's own scope, or to the empty local while there is no store; no copy is
  // needed.
  const std::optional<std::string>& scope = store ? store->scope : no_scope;
  if (!resource_keepable(kp, resource) || needs_scope(kp, resource, scope)) return false;
  auto digest = kept_digest(kp, resource, arguments, scope);
  if (!digest) return false;
  // Measured on the encoded bytes; a value of exactly the maximum is still kept.
  if (encode_value_bytes(value).size() > kMaxKeptValueBytes) return false;
  CacheValidators validators = cache_validators(headers);
  // Created only after the last refusal, so an answer that is not kept leaves no empty store
  // behind.
  if (!store) store.emplace();
  auto name = std::string(text_of(kp.plan, kp.plan.resources[resource].name));
  auto it = store->rows.find(name);
  if (it != store->rows.end()) {
    const KeptRowEntry& old = it->second;
    // The same answer with the same validators is no change. If only a validator differs, the
    // whole row is replaced, and one missing from this answer is dropped, unlike in
    // refresh_kept_validators.
    if (old.digest == *digest && value_eq(old.value, value) &&
        optional_text_equal(old.etag, validators.etag) &&
        optional_text_equal(old.last_modified, validators.last_modified))
      return false;
  }
  // Keyed by name alone: an answer for other arguments takes the place of the earlier one.
  store->rows.insert_or_assign(
      std::move(name), KeptRowEntry{std::move(validators.etag), std::move(validators.last_modified),
                                    value, *digest});
  store->changed = true;
  return true;
}

}  // namespace telso
