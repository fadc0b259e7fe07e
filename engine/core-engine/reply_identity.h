// Reply identities: the process-wide numbering of what sessions show, with
// an unpredictable tag, so that input aimed at an earlier scene is known.
#pragma once

#include <cstdint>
#include <span>

namespace telso {

struct ReplyIdentity {
  std::uint64_t counter = 0;  // never 0
  std::uint64_t tag = 0;      // 53 bits, bit 52 set
};

// The next identity of the process. Stops when the counter space is used up,
// which no real process reaches.
ReplyIdentity next_reply_identity();

struct Engine;
struct ShownIdentity;

// The identity the session shows, made once on first use and kept.
ShownIdentity shown_identity(Engine& session);

}  // namespace telso
