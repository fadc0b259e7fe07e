// RenderingObserver: how the list rows take part in a rendering: they refuse
// work past their budgets, choose which instances record their slot reads,
// take over list regions, keep binding values between renders, and hear what
// region code read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/instance_node.h"

namespace telso {

// A record that keeps one binding's value between renders.
class KeptBinding {
 public:
  virtual ~KeptBinding() = default;
  virtual void take(const Value& value) = 0;
};

// The children of an element whose list region the observer took over, and
// the bytes they add to the rendering's key budget.
struct ClaimedChildren {
  std::vector<InstanceNode> children;
  std::uint64_t bytes = 0;
};

// Optional everywhere: without an observer every offer is accepted, nothing
// is claimed or kept and no read records.
class RenderingObserver {
 public:
  enum class Note : std::uint8_t {
    DeriveRead = 0,  // the id is the derive index
    ScopeRead = 1,   // a scope read that reached past the host; the id is the level
  };

  virtual ~RenderingObserver() = default;
  // Bytes about to be added: a list key's size (with the new running total),
  // an arm instance path's, an element path's or a binding text's length.
  virtual EvalStatus offer_size(std::uint64_t bytes,
                                std::optional<std::uint64_t> running_total) = 0;
  // The answer becomes the instance host's read recording.
  virtual bool records_reads(std::string_view instance_path) = 0;
  // Asked for a list region that is an element's only child.
  virtual bool claims_list_region(std::uint32_t region, bool fills_present) = 0;
  virtual support::Result<ClaimedChildren, EvalError> build_claimed_children(
      std::span<const SlotFill> fills, std::string_view content_path, EvalHost& host) = 0;
  // None: the binding's value is not kept.
  virtual KeptBinding* kept_binding(std::uint32_t region, std::uint64_t binding_row) = 0;
  virtual void fill_used(const SlotFill& fill) = 0;
  virtual void note(Note kind, std::uint64_t id) = 0;
};

}  // namespace telso
