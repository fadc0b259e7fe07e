// AppCallBook: the data book's side of native calls, as the pump sees it:
// the session's queued calls and fetches go out, their answers come back in.
#pragma once

#include <vector>

#include "engine/core-data/outgoing_work.h"
#include "engine/core-data/work_answer.h"
#include "engine/core-engine/app_calls.h"
#include "engine/core-engine/engine.h"

namespace telso {

class AppCallBook {
 public:
  virtual ~AppCallBook() = default;
  // Moves out the session's outgoing app calls, in order, leaving none; a
  // session without a data book has none.
  virtual std::vector<OutgoingCall> take_outgoing_app_calls(Engine& session) = 0;
  // Gives the answer to the work item with the header's ticket and runs the
  // turn that consumes it; the outcome goes into the session's journal.
  virtual void deliver_app_answer(Engine& session, AppCallCompletion completion) = 0;

  // The session's HTTP work for the fetch worker, and the tickets cancelled
  // since the last take; both moved out.
  struct Fetches {
    std::vector<OutgoingFetch> fetches;
    std::vector<std::uint64_t> cancelled;
  };
  virtual Fetches take_outgoing_fetches(Engine& session) = 0;
  // Any work answer (a fetch's Response or Failed) to the work item with the
  // header's ticket, delivered as an app call's answer is.
  virtual void deliver_work_answer(Engine& session, const AppCallHeader& head,
                                   const WorkAnswer& answer) = 0;
};

}  // namespace telso
