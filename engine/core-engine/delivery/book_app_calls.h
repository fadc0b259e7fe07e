// BookAppCalls: the pump's AppCallBook over the session's data book: its
// queued calls go out, and each answer is delivered in a completion turn of
// its own, with the session's side reached through a DeliveryHost.
#pragma once

#include <functional>
#include <memory>

#include "engine/core-engine/app_call_book.h"
#include "engine/core-engine/delivery/work_delivery.h"

namespace telso {

class BookAppCalls final : public AppCallBook {
 public:
  // The session's side of one delivery: its steps and its journal.
  struct SessionSide {
    std::unique_ptr<DeliveryHost> host;
    std::unique_ptr<JournalRecorder> journal;
  };
  using HostFor = std::function<SessionSide(Engine&)>;
  BookAppCalls(HostFor host_for, TurnRunner& turns, WorkRecordPool& records)
      : host_for_(std::move(host_for)), turns_(turns), records_(records) {}

  std::vector<OutgoingCall> take_outgoing_app_calls(Engine& session) override;
  void deliver_app_answer(Engine& session, AppCallCompletion completion) override;

  Fetches take_outgoing_fetches(Engine& session) override;
  void deliver_work_answer(Engine& session, const AppCallHeader& head,
                           const WorkAnswer& answer) override;

  DeliveryStatus last_status() const { return last_; }

 private:
  HostFor host_for_;
  TurnRunner& turns_;
  WorkRecordPool& records_;
  DeliveryStatus last_ = DeliveryStatus::Delivered;
};

}  // namespace telso
