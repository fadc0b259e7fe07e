// Window realisation: the host a row template runs against while one window
// row is realised (it charges the list's budget, keeps the row's panel facts
// and notes member reads), the realisation of one window item, and the
// reconciliation that reuses realised rows by key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core-plan/lists/list_refresh.h"
#include "engine/core-plan/lists/panel_facts.h"
#include "engine/core-regions/list_rows_binding.h"

namespace telso {

// What a row template read of the list's members while it was realised.
struct RecordedReads {
  std::optional<Value> value;
  std::set<std::uint32_t> members;
};

// The row template's host inside a window row. Its rendering roles answer
// as the observer's: reads are recorded, a nested list region is refused,
// bindings are not kept, fills are accepted.
class ListRenderHost final : public RenderingObserver {
 public:
  ListRenderHost(std::uint64_t budget, std::uint32_t list_row, bool& member_reads_seen)
      : member_reads_seen_(member_reads_seen), budget_(budget), list_row_(list_row) {}

  // The size charge: past the budget, ValueTooLarge for the list's row.
  EvalStatus offer_size(std::uint64_t bytes, std::optional<std::uint64_t> running_total) override;
  bool records_reads(std::string_view) override { return true; }
  bool claims_list_region(std::uint32_t, bool) override { return true; }
  // A window read keeps no nested region.
  support::Result<ClaimedChildren, EvalError> build_claimed_children(std::span<const SlotFill>,
                                                                     std::string_view,
                                                                     EvalHost&) override;
  KeptBinding* kept_binding(std::uint32_t, std::uint64_t) override { return nullptr; }
  void fill_used(const SlotFill&) override {}
  void note(Note, std::uint64_t) override { member_reads_seen_ = true; }

  // The refund of a charge, saturating.
  void refund_size(std::uint64_t bytes);
  // The row's panel facts; a second store replaces the first.
  void store_panel_facts(const Typed& facts);
  // The host itself for its own list while no reads are recorded yet.
  ListRenderHost* reads_host(std::uint32_t list_row);
  RecordedReads& recorded() { return recorded_; }
  bool recorded_any() const { return recorded_.value.has_value() || !recorded_.members.empty(); }

  std::uint64_t budget() const { return budget_; }
  const std::shared_ptr<const PanelFacts>& panel_facts() const { return facts_; }
  const std::optional<ListStateFault>& budget_fault() const { return fault_; }

 private:
  RecordedReads recorded_;
  bool& member_reads_seen_;
  std::shared_ptr<const PanelFacts> facts_;
  std::uint64_t budget_;
  std::uint32_t list_row_;
  std::optional<ListStateFault> fault_;
};

// A realisation's failure: the list's own fault, or the template's.
using RealiseError = std::variant<ListStateError, ListFault>;

struct RealisedItem {
  RealisedEntry entry;
  std::uint64_t used = 0;              // budget bytes the row took
  std::optional<RecordedReads> reads;  // for the context's pending member reads
};

// The list hooks' answer for the list as it stands: the runs hook first,
// the plain hook when it declines or is absent. What the hooks report
// reading (the arguments, list members) is recorded in the state; a hook's
// failure comes back as the list's error.
support::Result<RunsPatch, ListStateError> ask_list_hooks(ListState& state,
                                                          const ListGeometry& geometry,
                                                          const ListRowsBinding& binding,
                                                          ListEvalHost& host);

// The list's row template run for one window item within `budget`.
support::Result<RealisedItem, RealiseError> realise_window_item(
    ListState& state, const WindowItem& item, const ListRowsBinding& binding,
    std::string_view scope_name, std::uint64_t budget, const MemberIsConstant& member_is_constant);

// The new window of `next` with every realised entry of `previous` reused
// that may be: by key for rows, by number and extent for gaps.
support::Result<std::vector<RealisedEntry>, RealiseError> reconcile_list_window(
    ListState& next, const ListState& previous, const ListRowsBinding& binding,
    std::string_view scope_name, const TurnChanges& changes, bool force, std::uint64_t budget,
    const MemberIsConstant& member_is_constant);

}  // namespace telso
