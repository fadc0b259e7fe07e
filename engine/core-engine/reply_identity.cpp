/*
 * Numbers what sessions show from one atomic counter and derives a tag for each number with a
 * keyed hash. shown_identity keeps the first pair a session draws.
 */
#include "engine/core-engine/reply_identity.h"

#include <array>
#include <atomic>
#include <cstring>

#include "engine/core-engine/engine.h"
#include "support/check.h"
#include "support/random.h"
#include "support/siphash.h"

namespace telso {
namespace {

// Drawn once per process, so tags cannot be predicted from the counter.
const std::uint8_t* tag_key() {
  static const auto key = [] {
    std::array<std::uint8_t, 16> k{};
    if (!support::secure_random_bytes(k).ok()) support::fatal("random key for reply tags");
    return k;
  }();
  return key.data();
}

std::atomic<std::uint64_t> g_reply_counter{0};

}  // namespace

ReplyIdentity next_reply_identity() {
  std::uint64_t n = g_reply_counter.load(std::memory_order_relaxed);
  // A compare-and-swap loop, unlike a plain add, can stop before the counter wraps and repeats
  // identities.
  do {
    if (n == UINT64_MAX) support::fatal("reply construction identity space exhausted");
  } while (!g_reply_counter.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
  std::uint8_t message[8];
  for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(n >> (8 * i));
  const std::uint64_t hash = support::siphash(1, 3, tag_key(), message);
  // Adding 1 keeps the counter off 0. The low 52 hash bits with bit 52 forced on give a tag from
  // 2^52 to 2^53 - 1.
  return {n + 1, (hash & ((1ull << 52) - 1)) | (1ull << 52)};
}

ShownIdentity shown_identity(Engine& session) {
  if (!session.shown) {
    const ReplyIdentity r = next_reply_identity();
    session.shown = ShownIdentity{r.counter, session.session_id, r.tag};
  }
  return *session.shown;
}

}  // namespace telso
