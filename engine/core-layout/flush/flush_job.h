// FlushJob: one resumable layout flush. It prepares the layout inputs (edge
// records, tables, measurers, root requests), runs the layout tree's job,
// applies each receipt to the mounts, repeats the job while the inset pass
// changes styles, and publishes every changed node's record to the sink.
// Every loop passes a budget checkpoint at least once every 32 items.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/core-layout/layout_driver.h"
#include "engine/core-layout/lib/async_flush.h"
#include "engine/core-layout/lib/mount_journal.h"
#include "engine/core-layout/observations/inset_pass.h"
#include "engine/core-layout/observations/observation_store.h"
#include "engine/core-layout/unmount/store_retirement.h"
#include "layout/tree/layout_job.h"

namespace telso {

class CoreLayoutDriver;

// The operations the flush takes from the driver's refresh and inset
// layers, in one place so that tests can script them.
struct FlushOperations {
  // The safe-area and local-inset pass after a job pass (budgeted; a pass
  // the budget stops starts over).
  std::function<InsetPassAnswer(CoreLayoutDriver&, LayoutBudget&, InsetPassMemory&)> inset_pass;
  // A mount's position relative to its mount parent (1/64 pt).
  std::function<std::pair<std::int32_t, std::int32_t>(const CoreLayoutDriver&, CoreId)>
      mount_position;
};

// The driver's own inset pass and mount positions.
FlushOperations default_flush_operations();

// The reason byte of a layout job's refusal.
std::uint8_t flush_refusal_byte(const LayoutRefusal& refusal);

class FlushJob final : public FlushRun {
 public:
  static constexpr int kTableRepetitions = 4;
  static constexpr int kJobPasses = 8;

  FlushJob(CoreLayoutDriver& driver, TypographyCell& typography, LayoutSink& sink,
           FlushOperations ops);
  ~FlushJob() override;
  FlushJob(const FlushJob&) = delete;
  FlushJob& operator=(const FlushJob&) = delete;

  // None while the budget ran out (the job resumes where it stopped).
  std::optional<FlushResult> resume(LayoutBudget& budget) override;

 private:
  enum class Phase : std::uint8_t {
    Start,
    EdgeRecords,
    Tables,
    Buttons,
    TextStatistics,
    RootRequests,
    PublishList,
    Job,
    Refresh,
    Remapped,
    Placements,
    RelativeSet,
    Insets,
    Publish,
    Finished,
  };
  FlushResult fail(std::uint8_t status);
  void add_to_publish(CoreId node);
  void apply_remapped(NodeKey layout);
  void apply_placement(const ReceiptRecord& record, bool own_node);
  NodeLayoutRecord build_record(CoreId node, const MountRecord& m) const;

  CoreLayoutDriver& driver_;
  TypographyCell& typography_;
  LayoutSink& sink_;
  FlushOperations ops_;
  Phase phase_ = Phase::Start;
  std::size_t cursor_ = 0;
  int table_repetition_ = 0;
  std::vector<CoreId> work_;
  std::vector<LayoutRoot> roots_;
  std::vector<CoreId> publish_;
  std::set<CoreId, CoreIdOrder> publish_set_;
  std::optional<LayoutJob> job_;
  StepBudget job_budget_;
  std::vector<const ReceiptRecord*> remapped_;
  std::vector<std::pair<const ReceiptRecord*, bool>> placements_;
  std::optional<LayoutOutcome> outcome_;
  std::vector<CoreId> relative_;
  bool moved_ = false;
  InsetPassMemory inset_memory_;
  int passes_left_ = kJobPasses;
  FlushResult result_;
};

}  // namespace telso
