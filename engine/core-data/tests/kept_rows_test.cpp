/*
 * Checks how fetched answers are kept and served again. A resource must first be keepable; its
 * fetch, types, arguments and scope are then condensed into a digest, and that digest finds the
 * row on storing, reading and revalidating. The tests follow this order, from the keepable check
 * through digest, type signature and header validators to the store itself. Each test builds its
 * plan with BookPlan, and the changes to the plan come before Kept indexes its fetches.
 */
#include "engine/core-data/src/kept_rows.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core-data/tests/book_plan.h"
#include "plan/value_codec.h"

namespace telso {
namespace {

using testing::BookPlan;

std::vector<Value> args(double id) {
  return {Value::number(id)};
}

Value items_value(std::string_view title) {
  return Value::list({Value::record({Value::number(1), Value::text(title)})});
}

// Bundles a built plan with its fetch index in the form the kept-row functions take. It holds a
// reference, so the BookPlan must outlive it. The index is built once, in the constructor, so a
// fetch row added to the plan later would not be in it.
struct Kept {
  explicit Kept(BookPlan& b) : plan(b.built()), fetches(build_fetch_index(plan)) {}
  KeptPlan kp() const { return KeptPlan{plan, fetches}; }
  // Must stay declared before the index: members are initialised in declaration order, and the
  // index is built from this reference.
  const Plan& plan;
  FetchIndex fetches;
};

// Each refused resource differs from a keepable one in a single point: the flag given at creation,
// being transient, having a context, or naming a source that no fetch serves.
TEST(KeptRows, KeepableResources) {
  BookPlan b;
  std::uint32_t not_kept = b.resource("plain", "items", b.items, false);
  std::uint32_t transient = b.resource("transient", "items", b.items, true);
  b.plan.resources[transient].transient = true;
  std::uint32_t owned = b.resource("owned", "items", b.items, true);
  b.plan.resources[owned].context = 3;
  std::uint32_t unfetched = b.resource("local", "nowhere", b.items, true);
  Kept k(b);
  EXPECT_TRUE(resource_keepable(k.kp(), b.keepable));
  EXPECT_FALSE(resource_keepable(k.kp(), not_kept));
  EXPECT_FALSE(resource_keepable(k.kp(), transient));
  EXPECT_FALSE(resource_keepable(k.kp(), owned));
  EXPECT_FALSE(resource_keepable(k.kp(), unfetched));
  // An index past the end of the resource table is answered with false rather than read.
  EXPECT_FALSE(resource_keepable(k.kp(), 99));
}

// Each change of one column of what identifies a request changes the digest.
TEST(KeptDigest, EachColumnOfTheIdentityCounts) {
  // Every call starts from a fresh BookPlan, so a digest differs from the base by one change only
  // and changes never add up. The change runs before Kept is built, so the index sees the altered
  // rows.
  auto digest_with = [](const std::function<void(BookPlan&)>& change,
                        std::vector<Value> arguments) {
    BookPlan b;
    change(b);
    Kept k(b);
    return kept_digest(k.kp(), b.keepable, arguments, std::nullopt);
  };
  auto same = [](BookPlan&) {};
  auto base = digest_with(same, args(1));
  // Two empty optionals compare equal, so without this check the next comparison would also pass
  // if no digest were made at all.
  ASSERT_TRUE(base);
  EXPECT_EQ(digest_with(same, args(1)), base);

  struct Case {
    const char* what;
    std::function<void(BookPlan&)> change;
    std::vector<Value> arguments;
  };
  // The identity reaches beyond the fetch row. Renaming a field or changing a list maximum alters
  // only the result type, and the last case alters only a declared parameter type while the
  // argument stays Number 1; each must still give another digest.
  std::vector<Case> cases{
      {"argument value", same, args(2)},
      {"argument order", same, {Value::number(1), Value::number(2)}},
      {"method", [](BookPlan& b) { b.plan.fetches[b.fetch].method = b.text("POST"); }, args(1)},
      {"url", [](BookPlan& b) { b.plan.fetches[b.fetch].url = b.text("https://other"); }, args(1)},
      {"origin", [](BookPlan& b) { b.plan.fetches[b.fetch].origin = b.text("o2"); }, args(1)},
      {"body", [](BookPlan& b) { b.plan.fetches[b.fetch].body = b.text("{}"); }, args(1)},
      {"document", [](BookPlan& b) { b.plan.fetches[b.fetch].document = b.text("d2"); }, args(1)},
      {"pointer", [](BookPlan& b) { b.plan.fetches[b.fetch].pointer = b.text("/x"); }, args(1)},
      {"first part value", [](BookPlan& b) { b.plan.fetch_parts[0].value = b.text("2"); }, args(1)},
      {"second part name",
       [](BookPlan& b) { b.plan.fetch_parts[1].name = b.text("Accept-Language"); }, args(1)},
      {"field name", [](BookPlan& b) { b.plan.fields[1].name = b.text("label"); }, args(1)},
      {"list maximum", [](BookPlan& b) { b.plan.list_maxima[b.items].maximum = 50; }, args(1)},
      {"parameter type", [](BookPlan& b) { b.plan.source_params[0].ty = b.text_type; }, args(1)},
  };
  for (const Case& c : cases) {
    auto other = digest_with(c.change, c.arguments);
    ASSERT_TRUE(other) << c.what;
    EXPECT_NE(*other, *base) << c.what;
  }
}

TEST(KeptDigest, ScopeAndSecrets) {
  BookPlan b;
  Kept k(b);
  auto plain = kept_digest(k.kp(), b.keepable, args(1), std::nullopt);
  // A scope that is present but empty counts as no scope, while "user-1" gives a digest of its
  // own, so rows of different scopes do not meet.
  EXPECT_EQ(kept_digest(k.kp(), b.keepable, args(1), std::string()), plain);
  EXPECT_NE(kept_digest(k.kp(), b.keepable, args(1), std::string("user-1")), plain);

  // A placeholder anywhere in the fetch needs a scope: in a header value
  // after a scheme word, in the first part list, or in a text column. Six of
  // its eight bytes are not a placeholder.
  struct Case {
    const char* what;
    std::function<void(BookPlan&)> change;
    bool secret;
  };
  std::vector<Case> cases{
      {"header value",
       [](BookPlan& b) { b.plan.fetch_parts[1].value = b.text("Bearer {secret:token}"); }, true},
      {"first part list", [](BookPlan& b) { b.plan.fetch_parts[0].value = b.text("{secret:key}"); },
       true},
      {"url column",
       [](BookPlan& b) { b.plan.fetches[b.fetch].url = b.text("https://x/?k={secret:k}"); }, true},
      {"body column", [](BookPlan& b) { b.plan.fetches[b.fetch].body = b.text("{secret:b}"); },
       true},
      {"six bytes only", [](BookPlan& b) { b.plan.fetch_parts[1].value = b.text("Bearer {secre"); },
       false},
  };
  for (const Case& c : cases) {
    BookPlan s;
    c.change(s);
    Kept ks(s);
    EXPECT_EQ(fetch_mentions_secret(ks.kp(), s.keepable), c.secret) << c.what;
    // Without a scope, a fetch that mentions a secret has no digest and so no key to keep a row
    // under. The next check shows that a scope lifts this for the same fetch.
    EXPECT_EQ(kept_digest(ks.kp(), s.keepable, args(1), std::nullopt).has_value(), !c.secret)
        << c.what;
    EXPECT_TRUE(kept_digest(ks.kp(), s.keepable, args(1), std::string("user-1")).has_value())
        << c.what;
  }
}

TEST(KeptTypeSignature, RecursionSignsAsABackReference) {
  BookPlan b;
  // Node { children: List Node }
  std::uint32_t node = b.record("Node", {});
  std::uint32_t nodes = b.list("Nodes", node);
  // Node and its list need each other's index, so Node is made without fields and patched here.
  // The range starts at the current size of the field table, so it has to be taken before the push
  // below.
  b.plan.types[node].fields = RowRange{static_cast<std::uint32_t>(b.plan.fields.size()), 1};
  b.plan.fields.push_back(FieldRow{b.text("children"), nodes});
  const Plan& plan = b.built();
  // One mark per type, all zero at the start. The signature uses the marks to notice a type it has
  // already entered, which is what ends the recursion on Node.
  std::vector<std::uint32_t> seen(plan.types.size(), 0);
  std::vector<Value> out;
  ASSERT_TRUE(kept_type_signature(plan, node, seen, out));
  // Node: kind 6, "Node", 0, false, 1 field, "children", then Nodes:
  // kind 5, "Nodes", 0, true, its element Node as Number(-1), 0 fields.
  std::vector<Value> expected{Value::number(6),      Value::text("Node"),  Value::number(0),
                              Value::boolean(false), Value::number(1),     Value::text("children"),
                              Value::number(5),      Value::text("Nodes"), Value::number(0),
                              Value::boolean(true),  Value::number(-1),    Value::number(0)};
  // The loop below indexes both vectors by the size of one, so the sizes must agree first.
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(value_eq(out[i], expected[i])) << i;
  std::vector<Value> more;
  // Type 500 lies past the type table, so signing reports failure.
  EXPECT_FALSE(kept_type_signature(plan, 500, seen, more));
}

TEST(KeptRows, TheFetchIndexNamesTheLastFetchOfASource) {
  BookPlan b;
  // This row has the same source as the plan's first fetch. The index keeps one fetch per source,
  // and the later row replaces the earlier one.
  std::uint32_t second =
      b.add_fetch(b.params, "GET", "https://example.test/v2", "origin", {{"page", "1"}},
                  {{"Authorization", "{secret:t}"}}, "", "doc", "/data");
  Kept k(b);
  EXPECT_EQ(fetch_of_resource(k.plan, k.fetches, b.keepable), second);
  // The secret in the fetch actually sent counts, not the first row's lack of one.
  EXPECT_TRUE(fetch_mentions_secret(k.kp(), b.keepable));
}

TEST(Validators, TrimmedBoundedPrintable) {
  // The limit is 512 bytes and is measured after trimming: the case with a two-byte no-break space
  // in front and a space behind is 515 bytes long and still passes, while 513 bytes of text do
  // not.
  std::string at_limit(512, 'v');
  struct Case {
    std::string value;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases{
      {"  \"abc\"  ", "\"abc\""},
      {at_limit, at_limit},
      {"\xc2\xa0" + at_limit + " ", at_limit},  // no-break space is white space
      {at_limit + "v", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\x7f", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(validator_text(c.value), c.expected) << c.value;

  // Header names match without regard to case, and the first usable value wins. "e-tag" is a
  // different name, "a\tb" is refused for its tab and passed over, so "good" is taken and "later"
  // is never reached.
  HeaderList headers{{"e-tag", "\"no\""},
                     {"ETag", "a\tb"},
                     {"etag", "\"good\""},
                     {"ETAG", "\"later\""},
                     {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"},
                     {"last-modified", "Wed, 02 Dec 2026 10:00:00 GMT"}};
  CacheValidators found = cache_validators(headers);
  EXPECT_EQ(found.etag, "\"good\"");
  EXPECT_EQ(found.last_modified, "Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(cache_validators({{"e-tag", "\"x\""}}).etag, std::nullopt);
}

TEST(KeptStore, StoresServesAndRefuses) {
  BookPlan b;
  Kept k(b);
  // Starts empty: the first answer that is actually kept creates the store.
  std::optional<KeptRowStore> store;
  HeaderList headers{{"ETag", "\"v1\""}};
  ASSERT_TRUE(store_kept_answer(store, k.kp(), b.keepable, args(1), items_value("a"), headers));
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->changed);

  auto served = read_kept_value(*store, k.kp(), b.keepable, args(1));
  ASSERT_TRUE(served);
  EXPECT_TRUE(value_eq(*served, items_value("a")));
  // Other arguments give another digest, so no row is found, although the resource has one.
  EXPECT_EQ(read_kept_value(*store, k.kp(), b.keepable, args(2)), std::nullopt);

  // The same answer again changes nothing.
  store->changed = false;
  EXPECT_FALSE(store_kept_answer(store, k.kp(), b.keepable, args(1), items_value("a"), headers));
  EXPECT_FALSE(store->changed);

  // A value that no longer fits the type is not served.
  store->rows.begin()->second.value = Value::number(1);
  EXPECT_EQ(read_kept_value(*store, k.kp(), b.keepable, args(1)), std::nullopt);

  // Removal takes no arguments, only the resource. The row goes even though its value was just
  // spoiled and could no longer be served.
  remove_kept_row(&*store, k.kp(), b.keepable);
  EXPECT_TRUE(store->rows.empty());
  EXPECT_TRUE(store->changed);
}

TEST(KeptStore, ValueSizeLimitIsInclusive) {
  BookPlan b;
  std::uint32_t text_res = b.resource("note", "items", b.text_type, true);
  Kept k(b);
  // A text encodes as a tag byte, a 4-byte length and its bytes.
  auto text_of_encoded = [](std::size_t encoded) {
    return Value::text(std::string(encoded - 5, 'x'));
  };
  // Confirms the arithmetic of the helper against the real encoder, since both limit checks below
  // rest on it: a text of n - 5 characters encodes to n bytes.
  ASSERT_EQ(encode_value_bytes(text_of_encoded(kMaxKeptValueBytes)).size(), kMaxKeptValueBytes);
  std::optional<KeptRowStore> store;
  // One byte over the limit is refused, and a refused answer does not even create the store.
  EXPECT_FALSE(store_kept_answer(store, k.kp(), text_res, args(1),
                                 text_of_encoded(kMaxKeptValueBytes + 1), {}));
  EXPECT_FALSE(store);
  EXPECT_TRUE(
      store_kept_answer(store, k.kp(), text_res, args(1), text_of_encoded(kMaxKeptValueBytes), {}));
}

TEST(KeptStore, NotModifiedNeedsTheMatchingPendingRequest) {
  BookPlan b;
  std::uint32_t other = b.resource("others", "items", b.items, true);
  Kept k(b);
  std::optional<KeptRowStore> store;
  ASSERT_TRUE(store_kept_answer(store, k.kp(), b.keepable, args(1), items_value("a"),
                                {{"ETag", "\"v1\""}}));
  // Made without a scope, as the store has none, so it equals the digest the row was kept under.
  KeptDigest digest = *kept_digest(k.kp(), b.keepable, args(1), std::nullopt);
  std::vector<Value> now = args(1);
  std::vector<Value> changed = args(2);

  // Revalidation needs a pending request, the same resource, and current arguments that still give
  // the pending digest. Each refusal below breaks one of these; a null argument pointer counts as
  // not matching.
  EXPECT_TRUE(
      revalidate_kept(&*store, k.kp(), PendingKeptRequest{b.keepable, digest}, b.keepable, &now));
  EXPECT_FALSE(revalidate_kept(&*store, k.kp(), std::nullopt, b.keepable, &now));
  EXPECT_FALSE(
      revalidate_kept(&*store, k.kp(), PendingKeptRequest{other, digest}, b.keepable, &now));
  EXPECT_FALSE(revalidate_kept(&*store, k.kp(), PendingKeptRequest{b.keepable, digest}, b.keepable,
                               &changed));
  EXPECT_FALSE(revalidate_kept(&*store, k.kp(), PendingKeptRequest{b.keepable, digest}, b.keepable,
                               nullptr));

  // The 304's validators replace the row's; an absent one is kept.
  store->changed = false;
  // Only an ETag arrives here. The row had no last-modified value before, so it has none
  // afterwards either.
  refresh_kept_validators(&*store, k.kp(), PendingKeptRequest{b.keepable, digest}, b.keepable,
                          {{"etag", "\"v2\""}});
  const KeptRowEntry& row = store->rows.begin()->second;
  EXPECT_EQ(row.etag, "\"v2\"");
  EXPECT_EQ(row.last_modified, std::nullopt);
  EXPECT_TRUE(store->changed);
}

}  // namespace
}  // namespace telso
