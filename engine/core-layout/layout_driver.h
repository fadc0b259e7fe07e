// LayoutDriver: the engine core's one door to layout: mounts of engine
// nodes, their content and environment, layout turns and flushes. Also the
// records that travel with it (the result sink, the flush result, the node
// fragment record) and the retired session it leaves behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core-layout/attributed_run.h"
#include "engine/core-layout/environment_metrics.h"
#include "engine/core-layout/observation_records.h"
#include "engine/core/borrow_cell.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/type_tag.h"

namespace telso {

struct ComputedStyle;
struct TypographyCell;

class TextMeasurement;

// Node-changing operations that work in bounded steps answer both flags.
struct StepAnswer {
  bool failed = false;
  bool done = true;
};

struct FlushResult {
  std::uint8_t failed = 0;    // 1 on failure
  std::uint8_t status = 255;  // a refusal reason or core status byte
  std::uint64_t counters[6] = {0, 0, 0, 0, 0, 0};
};

struct FragmentRecord {
  std::int32_t lengths[4] = {0, 0, 0, 0};  // 1/64 pt
  std::optional<std::int32_t> insets[4];
};

// Where a flush reports each node's layout; both report slots have the same
// effect.
class LayoutSink {
 public:
  virtual ~LayoutSink() = default;
  virtual CoreStatus report(const NodeLayoutRecord& result) = 0;
};

// Kept alive after the driver goes so its store can be torn down in bounded
// steps.
class RetiredLayoutSession {
 public:
  virtual ~RetiredLayoutSession() = default;
  virtual bool step() = 0;  // true when finished
  // One step, then the rest of the teardown at once; answers the first
  // step's answer.
  bool finish() {
    const bool first = step();
    if (!first) {
      while (!step()) {
      }
    }
    return first;
  }
};

// The poller's wake-up: a task that answers pending wakes it first, so the
// poller knows to poll again.
class FlushWaker {
 public:
  virtual ~FlushWaker() = default;
  virtual void wake() = 0;
};

// An asynchronous flush, polled until it answers a result.
class FlushTask {
 public:
  virtual ~FlushTask() = default;
  virtual std::optional<FlushResult> poll(FlushWaker& waker) = 0;
};

// Statuses: 255 success, 0..14 a layout refusal, 15 and up a core status.
// Operation numbers are 1-based in table order.
class LayoutDriver : public Typed {
 public:
  enum class Op : std::uint8_t {
    TypeId = 1,
    IntoRetired = 2,
    SetTypography = 3,
    OpenSession = 4,
    CloseSession = 5,
    RollbackSession = 6,
    CreateMount = 7,
    Unmount = 8,
    PlaceNode = 9,
    MountStatus = 10,
    Mount = 11,
    SetText = 12,
    SetMountState = 13,
    SetTextRuns = 14,
    SetKind = 15,
    SetPair = 16,
    SetContent = 17,
    SetCellSpan = 18,
    FragmentOf = 19,
    SetRootFont = 20,
    SetSafeAreaInsets = 21,
    SetEnvironment = 22,
    SetSideRecord = 23,
    SetMembership = 24,
    SetButtonMode = 25,
    RefreshMounts = 26,
    MakeRoot = 27,
    FlushAsync = 28,
    Flush = 29,
    InlineLines = 30,
    InlineLinesAt = 31,
    SetTypographyWord = 32,
    MeasureInline = 33,
  };
  static constexpr int kOperationCount = 33;

  struct RootSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
  };

  // Operation 1 is Typed::type_tag.
  virtual std::unique_ptr<RetiredLayoutSession> into_retired() && = 0;
  virtual void set_typography(std::shared_ptr<TextMeasurement> measurement) = 0;
  virtual void open_session() = 0;
  virtual bool close_session() = 0;
  virtual std::optional<std::uint64_t> rollback_session() = 0;
  virtual StepAnswer create_mount(CoreId node, std::optional<CoreId> parent, std::uint32_t kind,
                                  const ComputedStyle& style, std::string_view text,
                                  std::optional<RootSize> root_size) = 0;
  virtual StepAnswer unmount(CoreId node) = 0;
  virtual CoreStatus place_node(CoreId node, CoreId parent, std::optional<CoreId> next) = 0;
  virtual CoreStatus mount_status(CoreId node, const ComputedStyle& style) = 0;
  virtual bool mount(CoreId node, const ComputedStyle& style,
                     std::shared_ptr<const ComputedStyle>* copy) = 0;
  virtual StepAnswer set_text(CoreId node, std::string_view text) = 0;
  virtual bool set_mount_state(CoreId node, std::uint8_t state) = 0;  // changed
  virtual CoreStatus set_text_runs(CoreId node, std::optional<std::vector<AttributedRun>> runs) = 0;
  virtual CoreStatus set_kind(CoreId node, std::uint32_t kind) = 0;
  virtual CoreStatus set_pair(CoreId node, std::optional<std::pair<float, float>> size) = 0;
  virtual CoreStatus set_content(CoreId node,
                                 std::optional<std::span<const std::uint8_t>> bytes) = 0;
  virtual CoreStatus set_cell_span(CoreId node, std::uint32_t axis, bool present,
                                   std::uint32_t span) = 0;
  virtual FragmentRecord fragment_of(CoreId node) = 0;
  virtual StepAnswer set_root_font(std::uint32_t a, std::uint32_t b) = 0;
  virtual CoreStatus set_safe_area_insets(const std::int32_t insets[4]) = 0;
  virtual CoreStatus set_environment(const EnvironmentMetrics& metrics) = 0;
  virtual void set_side_record(CoreId node, const InsetContainerRecord& inset,
                               const SideRecord& side) = 0;
  virtual CoreStatus set_membership(CoreId node, bool covered) = 0;
  virtual void set_button_mode(bool on) = 0;
  virtual void refresh_mounts() = 0;
  virtual CoreStatus make_root(CoreId node, std::int32_t width, std::int32_t height) = 0;
  virtual std::unique_ptr<FlushTask> flush_async(TypographyCell& typography, LayoutSink& sink) = 0;
  virtual FlushResult flush(TypographyCell& typography, LayoutSink& sink) = 0;
  virtual std::vector<std::uint8_t> inline_lines(CoreId node) = 0;
  virtual std::vector<std::uint8_t> inline_lines_at(CoreId node, std::uint32_t flags) = 0;
  virtual void set_typography_word(std::uint64_t word) = 0;
  // A first word of 0 means no measurement.
  virtual std::pair<std::uint64_t, std::uint64_t> measure_inline(CoreId node, std::int32_t width,
                                                                 std::int32_t lines) = 0;
};
static_assert(static_cast<int>(LayoutDriver::Op::MeasureInline) == LayoutDriver::kOperationCount);

// The font and paragraph attributes a text is measured with: the text font
// record of the line-height resolution, handed to the measurement object
// unchanged.
struct TextStyleRecord {
  std::int32_t font_size = 1024;  // 1/64 pt
  float font_size_points = 16.0f;
  std::uint32_t line_height_bits = 0xFFFFFFFF;  // f32 points; all ones for normal
  std::uint32_t font_family = 0;
  std::uint16_t font_weight = 400;
  std::uint8_t style_bytes[2] = {0, 0};
  std::uint8_t flags = 0;  // bit 6: the mount's state flag
  std::uint8_t direction = 0;
  std::uint8_t reserved[2] = {0, 0};
};
static_assert(sizeof(TextStyleRecord) == 24);

// One measurement in 1/64 pt; with status Precise the f32 point values are
// exact and raise the integer ones after rounding up.
struct TextMeasure {
  enum class Status : std::uint8_t { Measured = 0, Precise = 1, Failed = 2 };
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t baseline = 0;
  Status status = Status::Measured;
  float precise_width = 0;
  float precise_height = 0;
  float precise_baseline = 0;
};

struct MinContentMeasure {
  bool failed = false;
  std::uint8_t code = 0;
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  std::int32_t baseline = 0;
};

// The sample that text inputs are measured with, one line or two.
inline constexpr std::string_view kMeasureSampleLine = "00000000000000000000";

// The shared text measurement object that the driver keeps in its
// typography cell; widths are limits in 1/64 pt.
class TextMeasurement {
 public:
  virtual ~TextMeasurement() = default;
  virtual TextMeasure measure_at_width(std::string_view text, const TextStyleRecord& style,
                                       std::int32_t limit) = 0;
  virtual TextMeasure measure_sample(bool two_lines, const TextStyleRecord& style,
                                     std::int32_t limit) = 0;
  virtual TextMeasure measure_unconstrained(std::string_view text,
                                            const TextStyleRecord& style) = 0;
  virtual MinContentMeasure measure_min_content(std::string_view text,
                                                const TextStyleRecord& style) = 0;
  virtual bool fields_are_native() = 0;
  // True for the engine's adapter over the host's text-measure callback,
  // whose answers follow the host's typography; an object a host installs
  // itself answers false.
  virtual bool forwards_to_host() const { return false; }
};

// The typography cell: the optional shared text measurement object, borrowed
// for one measurement at a time. The session keeps one and hands it to every
// flush; the driver keeps its own, shared with every measurer it builds, and
// a flush installs the session's object into it (as set_typography does).
struct TypographyCell : BorrowCell<std::shared_ptr<TextMeasurement>> {
  using BorrowCell::BorrowCell;
};

}  // namespace telso
