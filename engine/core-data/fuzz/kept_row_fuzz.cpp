// Arbitrary bytes as a kept answer: a value in the value wire form and its
// header list, through the validators and every store path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core-data/src/kept_rows.h"
#include "engine/core-data/tests/book_plan.h"
#include "plan/value_codec.h"

using namespace telso;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused for the life of the process; the row store below is local,
  // so no kept row carries over from one input to the next.
  static testing::BookPlan* book = [] {
    auto* b = new testing::BookPlan();
    b->built();
    return b;
  }();
  static const FetchIndex fetches = build_fetch_index(book->plan);
  KeptPlan kp{book->plan, fetches};

  // The first two bytes give the length of the value's bytes; the rest is
  // headers, "name:value" lines.
  std::size_t value_length = size >= 2 ? (data[0] | (data[1] << 8)) : 0;
  // With fewer than two bytes the offset is the size itself, so value and headers are both empty
  // and the subtractions below cannot wrap.
  std::size_t offset = size >= 2 ? 2 : size;
  // A 10-byte input that declares 65535 is cut to the 8 bytes left, leaving no headers.
  value_length = std::min(value_length, size - offset);
  auto decoded = decode_value_whole({data + offset, value_length});
  std::string rest(reinterpret_cast<const char*>(data + offset + value_length),
                   size - offset - value_length);
  HeaderList headers;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    std::string line = rest.substr(start, end - start);
    std::size_t colon = line.find(':');
    // Splits at the first colon, so "a:b:c" gives name "a" and value "b:c"; a line without a colon
    // is dropped.
    if (colon != std::string::npos)
      headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    start = end + 1;
  }
  // Runs before the decode check, so headers are exercised even when the value bytes are
  // malformed.
  CacheValidators validators = cache_validators(headers);
  if (validators.etag && validators.etag->size() > 512) __builtin_trap();

  if (!decoded.ok()) return 0;
  const Value& value = decoded.value();
  std::optional<KeptRowStore> store;
  std::vector<Value> arguments{Value::number(1)};
  store_kept_answer(store, kp, book->keepable, arguments, value, headers);
  // The store stays absent when the answer was not kept, and everything below dereferences it.
  if (!store) return 0;
  auto digest = kept_digest(kp, book->keepable, arguments, store->scope);
  std::optional<PendingKeptRequest> pending;
  // Without a digest the pending request stays empty, and the calls below run with none.
  if (digest) pending = PendingKeptRequest{book->keepable, *digest};
  revalidate_kept(&*store, kp, pending, book->keepable, &arguments);
  refresh_kept_validators(&*store, kp, pending, book->keepable, headers);
  read_kept_value(*store, kp, book->keepable, arguments);
  // Unlike the first call, this one meets an existing store.
  store_kept_answer(store, kp, book->keepable, arguments, value, headers);
  remove_kept_row(&*store, kp, book->keepable);
  return 0;
}
