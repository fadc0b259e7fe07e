// SessionStatus: the one-byte outcome of every push, pop and dispatch of a
// session, with the name messages print and the repair hint refusals carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

enum class SessionStatus : std::uint8_t {
  Accepted = 0,
  Queued = 1,
  Idle = 2,
  Delayed = 3,
  Dropped = 4,
  WrongSession = 5,
  StaleGeneration = 6,
  Suspended = 7,
  OwnerGone = 8,
  OwnerPaused = 9,
  OwnerInactive = 10,
  UnknownCapability = 11,
  Consumed = 12,
  OutOfOrder = 13,
  Cancelled = 14,
  CommitRefused = 15,
  AppRefused = 16,
  Ended = 17,
  NotEnded = 18,
  InvalidOwner = 19,
  QueueFull = 20,
  ReplyRefused = 21,
};

namespace session_status_detail {
struct Row {
  std::string_view name;
  std::string_view fix;
};
inline constexpr std::string_view kNoRepair = "No repair required.";
inline constexpr Row kRows[] = {
    {"Accepted", kNoRepair},
    {"Queued", kNoRepair},
    {"Idle", kNoRepair},
    {"Delayed", kNoRepair},
    {"Dropped", kNoRepair},
    {"WrongSession", "Use work issued by the current session."},
    {"StaleGeneration", "Ask again in the current generation."},
    {"Suspended", "Resume, then deliver the held completion."},
    {"OwnerGone", "Create a new owner and ask again."},
    {"OwnerPaused", "Activate the owner, then deliver the held completion."},
    {"OwnerInactive", "Activate the owner and ask again."},
    {"UnknownCapability", "Use a ticket from issued work."},
    {"Consumed", "Do not deliver this one-shot again."},
    {"OutOfOrder", "Deliver the next subscription sequence."},
    {"Cancelled", "Ask again under an active owner."},
    {"CommitRefused", "Repair the commit and retry the input."},
    {"AppRefused", "Repair the app input."},
    {"Ended", "Restore the session before posting work."},
    {"NotEnded", "End the session before restoring it."},
    {"InvalidOwner", "Use a live parent and the next owner kind."},
    {"QueueFull", "Drain posted calls before posting more."},
    {"ReplyRefused", "Use the declared reply kind and type for a new request."},
};
}  // namespace session_status_detail

// The status's name (also its display text); none for a byte past the list,
// which has no name.
constexpr std::optional<std::string_view> session_status_name(SessionStatus s) {
  const auto i = static_cast<std::uint8_t>(s);
  if (i >= std::size(session_status_detail::kRows)) return std::nullopt;
  return session_status_detail::kRows[i].name;
}

// The repair hint; a byte without a name needs no repair.
constexpr std::string_view session_status_fix(SessionStatus s) {
  const auto i = static_cast<std::uint8_t>(s);
  if (i >= std::size(session_status_detail::kRows)) return session_status_detail::kNoRepair;
  return session_status_detail::kRows[i].fix;
}

}  // namespace telso
