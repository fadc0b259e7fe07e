// CoreLayoutDriver: the engine's one layout driver. It owns the layout
// store (its session part), mirrors engine nodes into it as mounts, keeps
// the session's surroundings, and runs every layout turn in bounded steps
// with everything it changed saved for rollback.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-layout/convert/conversion_cache.h"
#include "engine/core-layout/flush/flush_job.h"
#include "engine/core-layout/inline/inline_typography.h"
#include "engine/core-layout/layout_driver.h"
#include "engine/core-layout/leaf/leaf_measurer.h"
#include "engine/core-layout/leaf/text_staging.h"
#include "engine/core-layout/lib/async_flush.h"
#include "engine/core-layout/lib/mount_journal.h"
#include "engine/core-layout/lib/mount_table.h"
#include "engine/core-layout/lib/solver_chooser.h"
#include "engine/core-layout/lib/style_functions.h"
#include "engine/core-layout/observations/observation_store.h"
#include "engine/core-layout/table/table_grid.h"
#include "engine/core-layout/unmount/store_retirement.h"
#include "engine/core/paint_table.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/paged_map.h"
#include "support/result.h"

namespace telso {

// The text style of leaves without one of their own.
struct LeafTextStyle {
  std::uint32_t line_height_absolute = 0;
  std::optional<float> line_height;
  std::uint8_t tag = 6;
  std::shared_ptr<TextMeasurement> measurer;
  std::uint32_t font_family = 0;
  float font_size = 16.0f;  // points
  float font_size_precise = 16.0f;
  float letter_spacing = 0.0f;
  std::uint16_t font_weight = 400;
  float word_spacing = 0.0f;
  std::uint16_t length_key = 58;
  std::int32_t length = 0;
  std::uint32_t flags = 0;
  std::uint8_t text_bytes[4] = {0, 0, 0, 0};
  std::uint8_t closing[2] = {2, 2};
};

// A copy taken at the first change of a turn and put back by a rollback.
template <typename T>
struct TurnSaved {
  std::optional<T> copy;
  void save(const T& current) {
    if (!copy) copy = current;
  }
  void restore(T& current) {
    if (copy) current = std::move(*copy);
    copy.reset();
  }
  void drop() { copy.reset(); }
};

struct Viewport {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};
using SafeAreaInsets = std::array<std::int32_t, 4>;

class CoreLayoutDriver final : public LayoutDriver, public StyleFunctionDriver {
 public:
  static constexpr std::uint32_t kStepUnits = 32;
  static constexpr std::uint32_t kCleanupJobFrames = 256;
  static constexpr std::uint32_t kClosingJobFrames = 32;
  static constexpr std::uint64_t kRetiredJobLimit = 0xFFFF'FFFFu;

  CoreLayoutDriver();
  ~CoreLayoutDriver() override;

  TypeTag type_tag() const override;
  std::unique_ptr<RetiredLayoutSession> into_retired() && override;
  void set_typography(std::shared_ptr<TextMeasurement> measurement) override;
  void open_session() override;
  bool close_session() override;
  std::optional<std::uint64_t> rollback_session() override;
  StepAnswer create_mount(CoreId node, std::optional<CoreId> parent, std::uint32_t kind,
                          const ComputedStyle& style, std::string_view text,
                          std::optional<RootSize> root_size) override;
  StepAnswer unmount(CoreId node) override;
  CoreStatus place_node(CoreId node, CoreId parent, std::optional<CoreId> next) override;
  CoreStatus mount_status(CoreId node, const ComputedStyle& style) override;
  // Answers true when it failed (mount_status answers why).
  bool mount(CoreId node, const ComputedStyle& style,
             std::shared_ptr<const ComputedStyle>* copy) override;
  StepAnswer set_text(CoreId node, std::string_view text) override;
  bool set_mount_state(CoreId node, std::uint8_t state) override;
  CoreStatus set_text_runs(CoreId node, std::optional<std::vector<AttributedRun>> runs) override;
  CoreStatus set_kind(CoreId node, std::uint32_t kind) override;
  CoreStatus set_pair(CoreId node, std::optional<std::pair<float, float>> size) override;
  CoreStatus set_content(CoreId node, std::optional<std::span<const std::uint8_t>> bytes) override;
  CoreStatus set_cell_span(CoreId node, std::uint32_t axis, bool present,
                           std::uint32_t span) override;
  FragmentRecord fragment_of(CoreId node) override;
  StepAnswer set_root_font(std::uint32_t a, std::uint32_t b) override;
  CoreStatus set_safe_area_insets(const std::int32_t insets[4]) override;
  CoreStatus set_environment(const EnvironmentMetrics& metrics) override;
  void set_side_record(CoreId node, const InsetContainerRecord& inset,
                       const SideRecord& side) override;
  CoreStatus set_membership(CoreId node, bool covered) override;
  void set_button_mode(bool on) override;
  void refresh_mounts() override;
  CoreStatus make_root(CoreId node, std::int32_t width, std::int32_t height) override;
  std::unique_ptr<FlushTask> flush_async(TypographyCell& typography, LayoutSink& sink) override;
  FlushResult flush(TypographyCell& typography, LayoutSink& sink) override;
  std::vector<std::uint8_t> inline_lines(CoreId node) override;
  std::vector<std::uint8_t> inline_lines_at(CoreId node, std::uint32_t flags) override;
  void set_typography_word(std::uint64_t word) override;
  std::pair<std::uint64_t, std::uint64_t> measure_inline(CoreId node, std::int32_t width,
                                                         std::int32_t lines) override;

  // Style functions.
  std::uint32_t intern_calc(const CalcRecord& record) override;
  std::uint32_t intern_calc_expr(CalcExpr expr) override;
  // Installs the evaluator with the root font 1024 (16 pt), replacing any
  // earlier record.
  void install_root_font(StyleEvaluator evaluator);
  support::Result<StyleFunctionAnswer, CoreStatus> evaluate_style_function(
      const StyleFunctionCall& call);
  // The node whose style is being built: style functions read its records.
  void set_current_node(std::optional<CoreId> node) { current_node_ = node; }
  std::optional<CoreId> current_node() const { return current_node_; }
  // The style code's paint hook; a new one replaces the previous.
  void set_paint_hook(PaintHook hook) { paint_hook_ = hook; }
  const PaintHook& paint_hook() const { return paint_hook_; }
  void ensure_edge_record(CoreId node);

  // Gives a measured mount a fresh measurer built from its kind, style, text
  // and state, saving the mount once per turn; the mount and its layout node
  // must exist.
  // `listed` puts the key on the re-measured list the flush publishes.
  void remeasure_mount(CoreId node, NodeKey layout, bool listed = true);
  const std::vector<CoreId>& remeasured() const { return remeasured_; }
  std::vector<CoreId> take_remeasured() { return std::exchange(remeasured_, {}); }
  // The buttons queued for a new measurer, taken by the flush.
  std::set<CoreId, CoreIdOrder> take_buttons() {
    if (in_turn_) saved_buttons_.save(buttons_);
    return std::exchange(buttons_, {});
  }
  // Mounts whose placement parent is not their mount parent's layout node;
  // saved once per turn before its first change.
  const std::set<CoreId, CoreIdOrder>& relative_set() const { return relative_; }
  std::set<CoreId, CoreIdOrder>& relative_set_mut() {
    if (in_turn_) saved_relative_.save(relative_);
    return relative_;
  }
  // One flush's share of the retired-store teardown.
  bool drain_retired_stores(LayoutBudget& budget) { return session().retired.drain(budget); }

  // Mount realization.
  struct LayoutNodes {
    std::shared_ptr<const ComputedStyle> computed;
    NodeKey node;
    std::optional<NodeKey> wrapper;
    std::shared_ptr<std::int32_t> report;  // measured kinds only
  };
  // Builds the mount's style pair and inserts its layout node under the
  // placement parent, or under a new root wrapper of the given size (1/64
  // pt) when there is none or the kind is modal content; measured kinds get
  // a measurer.
  support::Result<LayoutNodes, CoreStatus> create_layout_nodes(
      CoreId node, std::uint32_t kind, const ComputedStyle& style,
      std::shared_ptr<const TextStats> text, std::uint8_t state, std::optional<NodeKey> placement,
      std::int32_t width, std::int32_t height);
  // Gives a detached mount and, below it, its detached children their layout
  // nodes; anything else is left alone.
  CoreStatus realize_mount(CoreId node, std::optional<NodeKey> placement);
  struct MountRoot {
    CoreId root;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  // The first mount up the parent links without a parent, with its size.
  std::optional<MountRoot> mount_root(CoreId node) const;
  struct MountPosition {
    std::int32_t x = 0;  // 1/64 pt
    std::int32_t y = 0;
    friend bool operator==(const MountPosition&, const MountPosition&) = default;
  };
  // The mount's position relative to its mount parent, from its layout
  // position relative to its placement parent; (0, 0) for an unknown mount.
  // Sums saturate.
  MountPosition mount_position(CoreId node) const;
  // 0 table, 1 caption, 2 row group, 3 row, 4 cell, 255 anything else.
  std::uint8_t table_part_class(CoreId node) const;
  support::Result<std::uint32_t, CoreStatus> child_position(NodeKey parent, NodeKey child);
  support::Result<std::vector<CoreId>*, CoreStatus> child_key_list_mut(CoreId node);
  std::optional<CoreId> mount_of_layout(NodeKey layout) const;
  // Whether the mount's content is a measurer.
  bool measured_kind(std::uint32_t kind) const;
  // The enclosing non-detached button, when the button mode is on.
  void queue_enclosing_button(CoreId node);
  const std::set<CoreId, CoreIdOrder>& buttons() const { return buttons_; }
  // The table registry, made on first use; inside a turn it is saved whole
  // before its first use.
  TableRegistry& table_registry();
  const TableRegistry* table_registry_if_any() const { return tables_ ? &*tables_ : nullptr; }
  // Queues the table context that lays the node out, walking up its
  // parents, and the tables its registry entries name.
  void mark_owning_table_pending(CoreId node);
  // After a restyle: a table part, or a node the registry lays out, is
  // restyled with its table, which is queued.
  void mark_table_restyle(CoreId node);
  // Enters a table part into its parent's member list and queues its table.
  void register_table_part(CoreId node);
  using NaturalSizes = std::map<CoreId, std::pair<float, float>, CoreIdOrder>;
  using Contents = std::map<CoreId, std::shared_ptr<const std::vector<std::uint8_t>>, CoreIdOrder>;
  using Runs = std::map<CoreId, std::shared_ptr<const std::vector<AttributedRun>>, CoreIdOrder>;
  const NaturalSizes& natural_sizes() const { return natural_sizes_; }
  const Contents& contents() const { return contents_; }
  const Runs& runs() const { return runs_; }
  // Drops the node's attributed runs, saving the map once per turn.
  void forget_runs(CoreId node);

  // Text nodes: while an inline typography record is attached, a realized
  // text (kind 1) or text input (kind 4) holds its text on its layout node,
  // and a text with attributed runs has one child text node per run.
  // Brings a realized, attached text mount's node(s) up to date; StaleSlot
  // without a layout node. Nothing without the record or for other kinds.
  CoreStatus sync_text_content(CoreId node);
  // Kind 1: the text style record, the decoration tag and the transformed
  // text on the node; kind 4: tag 0 and no text. Nothing without the record.
  void set_plain_text_node(NodeKey layout, std::uint32_t kind, const ComputedStyle& style,
                           const TextStats* text);
  // Replaces the node's run children: one text node per run, in run order,
  // each with its run's record and text, the parent's text cleared; without
  // runs the text goes on the node itself.
  void set_run_children(CoreId node, NodeKey layout, std::uint32_t kind, const ComputedStyle& style,
                        const TextStats* text);
  // Removes the node's run children from the tree and the record.
  void remove_run_children(CoreId node);
  // After a restyle that needs no new measurement: the text style record
  // and decoration tag of a text node, and each run child's record.
  void restyle_text_node(CoreId node, NodeKey layout, std::uint32_t kind,
                         const ComputedStyle& style);

  // The mount table's changes, each journaled for rollback.
  void put_mount(CoreId node, MountRecord record, bool add_root);
  void change_mount(CoreId node, const MountRecord& record);
  void remove_mount(CoreId node);
  void add_root(CoreId node);
  void remove_root(CoreId node);
  void add_to_flush_set(CoreId node);
  void remove_from_flush_set(CoreId node);
  // Stores (or, with none, removes) the layout node's solver choice and
  // answers the one it replaced; a change inside a turn is journaled.
  std::optional<SolverChoice> set_solver_choice(NodeKey layout, std::optional<SolverChoice> choice);
  // Keeps the solver choice of a layout node in step with its mount kind
  // and layout style: compound-control content (kind 7) has an entry, every
  // other kind none. Called when a node is made, restyled or re-kinded.
  void update_solver_choice(NodeKey layout, std::uint32_t kind, const LayoutStyle& style);
  // A new viewport size is saved once per turn, and the environment
  // record's viewport (points) follows it.
  void set_viewport_size(Viewport viewport);
  // Sets a mount's size: its side record, its root wrapper's style, and the
  // layout style of modal content; StaleSlot for an unknown mount.
  CoreStatus set_root_size(CoreId node, std::int32_t width, std::int32_t height);
  // After the root font or the environment changed: rebuilds the layout
  // style of every realized mount whose computed style uses style functions
  // and sets it where it changed. Nothing without a root font record.
  CoreStatus reconvert_function_styles();
  struct MeasuredMount {
    CoreId node;
    NodeKey layout;
    std::uint32_t kind = 0;
  };
  // The mounts after `after` (from the first without it), in table order:
  // realized mounts whose computed style uses style functions, and
  // realized, attached mounts whose measurement follows the text
  // measurement (kinds 2, 3, 5, 27 to 34, and the text kinds 1 and 4).
  std::optional<CoreId> next_function_style_mount(std::optional<CoreId> after) const;
  std::optional<MeasuredMount> next_measured_mount(std::optional<CoreId> after) const;
  // The head of the space a fragment was laid out in: its two percentage
  // bases, which the inset pass resolves a node's margins against. An open
  // session only.
  struct SpaceHead {
    std::optional<std::int32_t> inline_basis;  // 1/64 pt
    std::optional<std::int32_t> block_basis;
  };
  SpaceHead fragment_space_head(FragmentId fragment);
  // One flush of this driver that runs in budgeted steps (`flush` runs it
  // to the end at once, `flush_async` a unit per poll).
  std::unique_ptr<FlushRun> start_flush(TypographyCell& typography, LayoutSink& sink);
  void add_layout_key(NodeKey layout, CoreId node);
  // A root wrapper's style: block, relative, of the given size (1/64 pt).
  static std::shared_ptr<const LayoutStyle> wrapper_style(std::int32_t width, std::int32_t height);

  // Reads.
  LayoutStore& store();
  const LeafTextStyle& default_text_style() const;
  SpaceId default_space() const { return session_->default_space; }
  const SolverChoiceMap& solver_choices() const;
  std::shared_ptr<ChoiceMapChooser> chooser() const { return session_->chooser; }
  const MountRecord* find_mount(CoreId node) const;
  const MountTable& mounts() const { return mounts_; }
  const std::vector<CoreId>& roots() const { return roots_; }
  const std::set<CoreId, CoreIdOrder>& flush_set() const { return flush_set_; }
  const std::set<CoreId, CoreIdOrder>& covered() const { return covered_; }
  std::size_t journal_size() const { return journal_.size(); }
  bool in_turn() const { return in_turn_; }
  Viewport viewport() const { return viewport_; }
  SafeAreaInsets safe_area_insets() const { return safe_area_; }
  const std::optional<EnvironmentMetrics>& environment() const { return environment_; }
  const RootFontRecord* root_font() const { return root_font_ ? &*root_font_ : nullptr; }
  const ObservationStore* observations() const { return observations_.get(); }
  ObservationStore& writable_observations() { return observations_.writable(); }
  bool button_mode() const { return button_mode_; }
  bool typography_attached() const { return measurer_factory_installed_; }
  std::shared_ptr<TextMeasurement> typography() const { return *typography_->borrow(); }
  // The typography cell and the host measurement counter, shared with every
  // measurer the driver builds.
  const std::shared_ptr<TypographyCell>& typography_cell() const { return typography_; }
  const std::shared_ptr<std::uint64_t>& measurement_counter() const { return counter_; }
  std::size_t retired_store_count() const { return session_->retired.size(); }
  // Hands a store the driver no longer uses to the bounded teardown.
  void retire_store(std::unique_ptr<LayoutStore> store);

  // The conversion cache; inside a turn it is saved once before its first
  // change, and a rollback puts the saved one back.
  ConversionCache& conversion_cache() { return conversion_cache_; }
  void save_conversion_cache() {
    if (in_turn_) saved_conversion_cache_.save(conversion_cache_);
  }

  // The inline typography record: none in every driver the factory makes.
  const InlineTypography* inline_typography() const { return inline_typography_.get(); }
  // The record's map from node to text-lines id, for the flush's writes:
  // saved once per turn before the first of them (none without a record).
  InlineTypography::LinesIds* lines_ids_mut() {
    if (!inline_typography_) return nullptr;
    if (in_turn_) saved_lines_ids_.save(inline_typography_->lines_ids);
    return &inline_typography_->lines_ids;
  }
  void attach_inline_typography(std::shared_ptr<InlineTypography> record) {
    inline_typography_ = std::move(record);
  }

  // What the flush takes from the refresh and inset layers.
  void set_flush_operations(FlushOperations ops) { flush_operations_ = std::move(ops); }

  // Installed by attach_typography.
  void install_measurer_factory() { measurer_factory_installed_ = true; }

  // What the driver hands on when it is retired or dropped.
  struct SessionPart {
    std::unique_ptr<LayoutStore> store;
    StoreRetirementQueue retired;
    std::shared_ptr<const LeafTextStyle> default_text_style;
    std::shared_ptr<ChoiceMapChooser> chooser;
    SpaceId default_space = 0;
  };

 private:
  SessionPart& session();
  bool close_store_units();
  bool rollback_store_units();
  void undo(MountJournalEntry entry);
  void finish_turn_drains();
  EnvironmentMetrics environment_context() const;
  // Whether a mount's text is counted for the character-count estimate.
  bool statistics_wanted(std::uint32_t kind) const;
  // Saves the inline typography record's per-node maps once per turn.
  void save_inline_maps();
  void remove_layout_nodes(const std::vector<NodeKey>& nodes);
  // Puts a layout child of a removed node under a wrapper of its own.
  void rescue_orphan(NodeKey child);

  struct UnmountProgress {
    CoreId node;
    MountRecord record;
    std::vector<NodeKey> children;
    std::size_t cursor = 0;
  };
  std::optional<UnmountProgress> unmounting_;
  CoreStatus last_mount_status_ = CoreStatus::Success;
  // Whether a text change can be placed again without a new measurement:
  // a plain single-line text of fixed size that neither flexes nor
  // aligns at a baseline, changing to another non-empty single line.
  bool text_change_absorbed(const MountRecord& mount, const TextStats* replacement);

  std::unique_ptr<SessionPart> session_;
  SharedChoiceMap choices_;
  MountTable mounts_;
  // Pages of 256 over the packed layout key (generation high).
  PagedMap<CoreId> layout_keys_;
  std::vector<CoreId> roots_;
  std::set<CoreId, CoreIdOrder> flush_set_;
  std::set<CoreId, CoreIdOrder> saved_this_turn_;
  MountJournal journal_;
  std::vector<CoreId> remeasured_;
  std::map<CoreId, TextStaging, CoreIdOrder> staging_;

  std::set<CoreId, CoreIdOrder> covered_;
  std::set<CoreId, CoreIdOrder> relative_;
  TurnSaved<std::set<CoreId, CoreIdOrder>> saved_relative_;
  std::set<CoreId, CoreIdOrder> buttons_;
  NaturalSizes natural_sizes_;
  std::optional<TableRegistry> tables_;
  TurnSaved<std::optional<TableRegistry>> saved_tables_;
  TurnSaved<NaturalSizes> saved_natural_sizes_;
  Contents contents_;
  TurnSaved<Contents> saved_contents_;
  Runs runs_;
  TurnSaved<Runs> saved_runs_;
  TurnSaved<std::set<CoreId, CoreIdOrder>> saved_buttons_;
  TurnSaved<std::set<CoreId, CoreIdOrder>> saved_covered_;
  Viewport viewport_;
  TurnSaved<Viewport> saved_viewport_;
  SafeAreaInsets safe_area_ = {0, 0, 0, 0};
  TurnSaved<SafeAreaInsets> saved_safe_area_;
  std::optional<EnvironmentMetrics> environment_;
  TurnSaved<std::optional<EnvironmentMetrics>> saved_environment_;
  std::optional<RootFontRecord> root_font_;
  SharedObservations observations_;
  std::optional<CoreId> current_node_;
  PaintHook paint_hook_;
  ConversionCache conversion_cache_;
  TurnSaved<ConversionCache> saved_conversion_cache_;

  std::shared_ptr<TypographyCell> typography_ = std::make_shared<TypographyCell>();
  std::shared_ptr<std::uint64_t> counter_ = std::make_shared<std::uint64_t>(0);
  std::shared_ptr<InlineTypography> inline_typography_;
  TurnSaved<InlineTypography::LinesIds> saved_lines_ids_;
  TurnSaved<InlineTypography::RunChildren> saved_run_children_;
  FlushOperations flush_operations_ = default_flush_operations();
  bool measurer_factory_installed_ = false;
  bool button_mode_ = false;
  bool in_turn_ = false;
  bool store_cleanup_done_ = false;
  std::optional<std::uint64_t> rollback_progress_;
};

// The retired driver: its mount records are released one per step, then
// the pages of a large layout key table one per step, then its session part
// is torn down a budget unit per step.
class RetiredCoreSession final : public RetiredLayoutSession {
 public:
  static constexpr std::uint64_t kKeyPagesDroppedAtOnce = 8;

  RetiredCoreSession(std::unique_ptr<CoreLayoutDriver::SessionPart> part, MountTable mounts,
                     PagedMap<CoreId> layout_keys)
      : part_(std::move(part)), mounts_(std::move(mounts)), layout_keys_(std::move(layout_keys)) {}
  ~RetiredCoreSession() override;
  bool step() override;
  std::size_t mounts_left() const { return mounts_.size(); }
  std::uint64_t key_pages_left() const { return layout_keys_.page_count(); }

 private:
  std::unique_ptr<CoreLayoutDriver::SessionPart> part_;
  MountTable mounts_;
  PagedMap<CoreId> layout_keys_;
};

// The factory of the application's descriptor.
std::unique_ptr<LayoutDriver> create_core_layout_driver();

// The core driver back, able to build typography-aware measurers; any other
// driver is destroyed and refused.
support::Result<std::unique_ptr<LayoutDriver>, std::string> attach_typography(
    std::unique_ptr<LayoutDriver> driver);

}  // namespace telso
