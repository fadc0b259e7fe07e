// RecordingLayoutDriver: records every operation by number and answers each
// status from a script (success by default).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-layout/layout_driver.h"

namespace telso::fakes {

class RecordingLayoutDriver final : public LayoutDriver {
 public:
  using Op = LayoutDriver::Op;
  mutable std::vector<Op> calls;
  std::map<Op, CoreStatus> statuses;
  // The content bytes set_content accepted, by node identity key.
  std::map<std::uint64_t, std::optional<std::string>> contents;
  FlushResult flush_result;
  // Reported through the sink by every flush, before it answers.
  std::vector<NodeLayoutRecord> flush_reports;
  // Steps close_session and rollback_session take before they finish.
  int close_steps = 1;
  int rollback_steps = 1;

  TypeTag type_tag() const override;
  std::unique_ptr<RetiredLayoutSession> into_retired() && override;
  void set_typography(std::shared_ptr<TextMeasurement> m) override;
  void open_session() override;
  bool close_session() override;
  std::optional<std::uint64_t> rollback_session() override;
  StepAnswer create_mount(CoreId, std::optional<CoreId>, std::uint32_t, const ComputedStyle&,
                          std::string_view, std::optional<RootSize>) override;
  StepAnswer unmount(CoreId) override;
  CoreStatus place_node(CoreId, CoreId, std::optional<CoreId>) override;
  CoreStatus mount_status(CoreId, const ComputedStyle&) override;
  bool mount(CoreId, const ComputedStyle&, std::shared_ptr<const ComputedStyle>*) override;
  StepAnswer set_text(CoreId, std::string_view) override;
  bool set_mount_state(CoreId, std::uint8_t) override;
  CoreStatus set_text_runs(CoreId, std::optional<std::vector<AttributedRun>>) override;
  CoreStatus set_kind(CoreId, std::uint32_t) override;
  CoreStatus set_pair(CoreId, std::optional<std::pair<float, float>>) override;
  CoreStatus set_content(CoreId, std::optional<std::span<const std::uint8_t>>) override;
  CoreStatus set_cell_span(CoreId, std::uint32_t, bool, std::uint32_t) override;
  FragmentRecord fragment_of(CoreId) override;
  StepAnswer set_root_font(std::uint32_t, std::uint32_t) override;
  CoreStatus set_safe_area_insets(const std::int32_t*) override;
  CoreStatus set_environment(const EnvironmentMetrics&) override;
  void set_side_record(CoreId, const InsetContainerRecord&, const SideRecord&) override;
  CoreStatus set_membership(CoreId, bool) override;
  void set_button_mode(bool) override;
  void refresh_mounts() override;
  CoreStatus make_root(CoreId, std::int32_t, std::int32_t) override;
  std::unique_ptr<FlushTask> flush_async(TypographyCell&, LayoutSink&) override;
  FlushResult flush(TypographyCell&, LayoutSink&) override;
  std::vector<std::uint8_t> inline_lines(CoreId) override;
  std::vector<std::uint8_t> inline_lines_at(CoreId, std::uint32_t) override;
  void set_typography_word(std::uint64_t) override;
  std::pair<std::uint64_t, std::uint64_t> measure_inline(CoreId, std::int32_t,
                                                         std::int32_t) override;

  std::shared_ptr<TextMeasurement> typography;

 private:
  CoreStatus status(Op op);
  StepAnswer step(Op op);
};

// Measures every byte as half the font size wide and every line one font
// size high, wrapping at the limit; the baseline is three quarters of the
// size. `fail` makes every answer a failure.
class FixedAdvanceMeasurer final : public TextMeasurement {
 public:
  TextMeasure measure_at_width(std::string_view text, const TextStyleRecord& style,
                               std::int32_t limit) override;
  TextMeasure measure_sample(bool two_lines, const TextStyleRecord& style,
                             std::int32_t limit) override;
  TextMeasure measure_unconstrained(std::string_view text, const TextStyleRecord& style) override;
  MinContentMeasure measure_min_content(std::string_view text,
                                        const TextStyleRecord& style) override;
  bool fields_are_native() override { return native_fields; }
  bool forwards_to_host() const override { return host; }

  bool native_fields = false;
  bool host = false;
  bool fail = false;
  std::uint64_t calls = 0;
};

}  // namespace telso::fakes
