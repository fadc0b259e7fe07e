/*
 * Stands in for a layout driver by recording calls and returning preset answers, with no layout
 * done. Operations that answer a status go through `status`, which records the operation and looks
 * up its scripted result; those that answer a step wrap the same call through `step`. The
 * remaining ones record directly and return fixed, preset or counted-down values. Of the incoming
 * data, only the accepted content bytes and the typography are kept. The second half measures text
 * by arithmetic on byte counts and font size, with `fixed_lines` turning line lengths and counts
 * into a measure.
 */
#include "engine/skeleton/fakes/recording_layout_driver.h"

#include <algorithm>
#include <cstdint>

namespace telso::fakes {

TypeTag RecordingLayoutDriver::type_tag() const {
  // `calls` is mutable so that this const query can be recorded too.
  calls.push_back(Op::TypeId);
  return TypeTag::of<RecordingLayoutDriver>();
}

namespace {

// Nothing to tear down: the first step finishes.
class FinishedRetiredSession final : public RetiredLayoutSession {
 public:
  bool step() override { return true; }
};

}  // namespace

std::unique_ptr<RetiredLayoutSession> RecordingLayoutDriver::into_retired() && {
  // The session returned holds nothing of this driver, whose recorded calls stay readable
  // afterwards.
  calls.push_back(Op::IntoRetired);
  return std::make_unique<FinishedRetiredSession>();
}

void RecordingLayoutDriver::set_typography(std::shared_ptr<TextMeasurement> m) {
  calls.push_back(Op::SetTypography);
  typography = std::move(m);
}

void RecordingLayoutDriver::open_session() {
  calls.push_back(Op::OpenSession);
}

bool RecordingLayoutDriver::close_session() {
  calls.push_back(Op::CloseSession);
  // Counts the close down: set to 3, `close_steps` yields false, false, then true. It isn't
  // refilled, so later closes finish at once until it is set again.
  return --close_steps <= 0;
}

std::optional<std::uint64_t> RecordingLayoutDriver::rollback_session() {
  calls.push_back(Op::RollbackSession);
  // The empty optional means more steps remain; with `rollback_steps` at 2 the first call returns
  // it and the second returns 0.
  if (--rollback_steps > 0) return std::nullopt;
  return 0;
}

StepAnswer RecordingLayoutDriver::create_mount(CoreId, std::optional<CoreId>, std::uint32_t,
                                               const ComputedStyle&, std::string_view,
                                               std::optional<RootSize>) {
  return step(Op::CreateMount);
}

StepAnswer RecordingLayoutDriver::unmount(CoreId) {
  return step(Op::Unmount);
}

CoreStatus RecordingLayoutDriver::place_node(CoreId, CoreId, std::optional<CoreId>) {
  return status(Op::PlaceNode);
}

CoreStatus RecordingLayoutDriver::mount_status(CoreId, const ComputedStyle&) {
  return status(Op::MountStatus);
}

bool RecordingLayoutDriver::mount(CoreId, const ComputedStyle&,
                                  std::shared_ptr<const ComputedStyle>*) {
  // True here means failure, the reverse of a success flag; the style pointer is left unwritten.
  return !is_success(status(Op::Mount));
}

StepAnswer RecordingLayoutDriver::set_text(CoreId, std::string_view) {
  return step(Op::SetText);
}

bool RecordingLayoutDriver::set_mount_state(CoreId, std::uint8_t) {
  calls.push_back(Op::SetMountState);
  return false;
}

CoreStatus RecordingLayoutDriver::set_text_runs(CoreId, std::optional<std::vector<AttributedRun>>) {
  return status(Op::SetTextRuns);
}

CoreStatus RecordingLayoutDriver::set_kind(CoreId, std::uint32_t) {
  return status(Op::SetKind);
}

CoreStatus RecordingLayoutDriver::set_pair(CoreId, std::optional<std::pair<float, float>>) {
  return status(Op::SetPair);
}

CoreStatus RecordingLayoutDriver::set_content(CoreId node,
                                              std::optional<std::span<const std::uint8_t>> bytes) {
  const CoreStatus answer = status(Op::SetContent);
  if (is_success(answer)) {
    // Reached on success only, so a refused write leaves the earlier bytes in place. An absent
    // value is stored as such, distinct from zero bytes, which become an empty string.
    contents[node.identity_key()] =
        bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
              : std::nullopt;
  }
  return answer;
}

CoreStatus RecordingLayoutDriver::set_cell_span(CoreId, std::uint32_t, bool, std::uint32_t) {
  return status(Op::SetCellSpan);
}

FragmentRecord RecordingLayoutDriver::fragment_of(CoreId) {
  calls.push_back(Op::FragmentOf);
  return {};
}

StepAnswer RecordingLayoutDriver::set_root_font(std::uint32_t, std::uint32_t) {
  return step(Op::SetRootFont);
}

CoreStatus RecordingLayoutDriver::set_safe_area_insets(const std::int32_t*) {
  return status(Op::SetSafeAreaInsets);
}

CoreStatus RecordingLayoutDriver::set_environment(const EnvironmentMetrics&) {
  return status(Op::SetEnvironment);
}

void RecordingLayoutDriver::set_side_record(CoreId, const InsetContainerRecord&,
                                            const SideRecord&) {
  calls.push_back(Op::SetSideRecord);
}

CoreStatus RecordingLayoutDriver::set_membership(CoreId, bool) {
  return status(Op::SetMembership);
}

void RecordingLayoutDriver::set_button_mode(bool) {
  calls.push_back(Op::SetButtonMode);
}

void RecordingLayoutDriver::refresh_mounts() {
  calls.push_back(Op::RefreshMounts);
}

CoreStatus RecordingLayoutDriver::make_root(CoreId, std::int32_t, std::int32_t) {
  return status(Op::MakeRoot);
}

std::unique_ptr<FlushTask> RecordingLayoutDriver::flush_async(TypographyCell&, LayoutSink&) {
  calls.push_back(Op::FlushAsync);
  return nullptr;
}

FlushResult RecordingLayoutDriver::flush(TypographyCell&, LayoutSink& sink) {
  calls.push_back(Op::Flush);
  for (const NodeLayoutRecord& r : flush_reports) {
    // The first record the sink refuses ends the flush: the records after it go unreported and
    // `flush_result` isn't used.
    if (!is_success(sink.report(r))) return {1, static_cast<std::uint8_t>(CoreStatus::OutOfBounds)};
  }
  return flush_result;
}

std::vector<std::uint8_t> RecordingLayoutDriver::inline_lines(CoreId) {
  calls.push_back(Op::InlineLines);
  return {};
}

std::vector<std::uint8_t> RecordingLayoutDriver::inline_lines_at(CoreId, std::uint32_t) {
  calls.push_back(Op::InlineLinesAt);
  return {};
}

void RecordingLayoutDriver::set_typography_word(std::uint64_t) {
  calls.push_back(Op::SetTypographyWord);
}

std::pair<std::uint64_t, std::uint64_t> RecordingLayoutDriver::measure_inline(CoreId, std::int32_t,
                                                                              std::int32_t) {
  calls.push_back(Op::MeasureInline);
  return {0, 0};
}

CoreStatus RecordingLayoutDriver::status(Op op) {
  calls.push_back(op);
  auto it = statuses.find(op);
  return it == statuses.end() ? CoreStatus::Success : it->second;
}

StepAnswer RecordingLayoutDriver::step(Op op) {
  return {!is_success(status(op)), true};
}

namespace {

TextMeasure fixed_lines(std::int64_t longest_bytes, std::int64_t lines,
                        const TextStyleRecord& style) {
  // Halves and quarters round down: at size 15 a byte is 7 wide and the baseline is 15 - 3 = 12.
  const std::int64_t f = style.font_size;
  TextMeasure m;
  m.width = static_cast<std::int32_t>(longest_bytes * (f / 2));
  m.height = static_cast<std::int32_t>(lines * f);
  m.baseline = static_cast<std::int32_t>(f - f / 4);
  return m;
}

}  // namespace

TextMeasure FixedAdvanceMeasurer::measure_at_width(std::string_view text,
                                                   const TextStyleRecord& style,
                                                   std::int32_t limit) {
  ++calls;
  if (fail) return {0, 0, 0, TextMeasure::Status::Failed};
  // Kept at 1 or more, since a size of 0 or 1 would make the next division one by zero.
  const std::int64_t advance = std::max<std::int64_t>(style.font_size / 2, 1);
  // A limit narrower than one byte still fits one per line, which also keeps the divisor below
  // from being zero.
  const std::int64_t per_line = std::max<std::int64_t>(limit / advance, 1);
  const auto bytes = static_cast<std::int64_t>(text.size());
  // Rounds up to whole lines, and empty text still takes one. At size 16 and limit 40, a byte is 8
  // wide and 5 fit, so 12 bytes make 3 lines, 40 wide and 48 high.
  const std::int64_t lines = std::max<std::int64_t>((bytes + per_line - 1) / per_line, 1);
  return fixed_lines(std::min(bytes, per_line), lines, style);
}

TextMeasure FixedAdvanceMeasurer::measure_sample(bool two_lines, const TextStyleRecord& style,
                                                 std::int32_t) {
  ++calls;
  if (fail) return {0, 0, 0, TextMeasure::Status::Failed};
  // The limit has no effect; a second line doubles the height and leaves the width alone.
  return fixed_lines(static_cast<std::int64_t>(kMeasureSampleLine.size()), two_lines ? 2 : 1,
                     style);
}

TextMeasure FixedAdvanceMeasurer::measure_unconstrained(std::string_view text,
                                                        const TextStyleRecord& style) {
  ++calls;
  if (fail) return {0, 0, 0, TextMeasure::Status::Failed};
  return fixed_lines(static_cast<std::int64_t>(text.size()), 1, style);
}

MinContentMeasure FixedAdvanceMeasurer::measure_min_content(std::string_view text,
                                                            const TextStyleRecord& style) {
  ++calls;
  if (fail) return {true, 1, 0, 0, 0};
  std::int64_t longest = 0, run = 0;
  for (char c : text) {
    // Only a space ends a run, so tabs and newlines count as part of a word. The text "a long
    // word" gives 4, which at size 16 is 32 wide.
    run = c == ' ' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  const TextMeasure m = fixed_lines(longest, 1, style);
  return {false, 0, m.width, m.height, m.baseline};
}

}  // namespace telso::fakes
