// RecordingLayoutDriver: records every operation by number and answers each
// status from a script (success by default).
#pragma once

#include <map>
#include <vector>

#include "engine/core-layout/layout_driver.h"

namespace telso::fakes {

class RecordingLayoutDriver final : public LayoutDriver {
 public:
  using Op = LayoutDriver::Op;
  mutable std::vector<Op> calls;
  std::map<Op, CoreStatus> statuses;
  FlushResult flush_result;
  // Steps close_session and rollback_session take before they finish.
  int close_steps = 1;
  int rollback_steps = 1;

  TypeTag type_tag() const override {
    calls.push_back(Op::TypeId);
    return TypeTag::of<RecordingLayoutDriver>();
  }
  std::unique_ptr<RetiredLayoutSession> into_retired() && override {
    calls.push_back(Op::IntoRetired);
    return nullptr;
  }
  void set_typography(std::shared_ptr<TextMeasurement> m) override {
    calls.push_back(Op::SetTypography);
    typography = std::move(m);
  }
  void open_session() override { calls.push_back(Op::OpenSession); }
  bool close_session() override {
    calls.push_back(Op::CloseSession);
    return --close_steps <= 0;
  }
  std::optional<std::uint64_t> rollback_session() override {
    calls.push_back(Op::RollbackSession);
    if (--rollback_steps > 0) return std::nullopt;
    return 0;
  }
  StepAnswer create_mount(CoreId, std::optional<CoreId>, std::uint32_t, const ComputedStyle&,
                          std::string_view, std::optional<RootSize>) override {
    return step(Op::CreateMount);
  }
  StepAnswer unmount(CoreId) override { return step(Op::Unmount); }
  CoreStatus place_node(CoreId, CoreId, std::optional<CoreId>) override {
    return status(Op::PlaceNode);
  }
  CoreStatus mount_status(CoreId, const ComputedStyle&) override { return status(Op::MountStatus); }
  bool mount(CoreId, const ComputedStyle&, std::shared_ptr<const ComputedStyle>*) override {
    return !is_success(status(Op::Mount));
  }
  StepAnswer set_text(CoreId, std::string_view) override { return step(Op::SetText); }
  bool set_mount_state(CoreId, std::uint8_t) override {
    calls.push_back(Op::SetMountState);
    return false;
  }
  CoreStatus set_text_runs(CoreId, std::optional<std::vector<AttributedRun>>) override {
    return status(Op::SetTextRuns);
  }
  CoreStatus set_kind(CoreId, std::uint32_t) override { return status(Op::SetKind); }
  CoreStatus set_pair(CoreId, std::optional<std::pair<float, float>>) override {
    return status(Op::SetPair);
  }
  CoreStatus set_content(CoreId, std::optional<std::span<const std::uint8_t>>) override {
    return status(Op::SetContent);
  }
  CoreStatus set_cell_span(CoreId, std::uint32_t, bool, std::uint32_t) override {
    return status(Op::SetCellSpan);
  }
  FragmentRecord fragment_of(CoreId) override {
    calls.push_back(Op::FragmentOf);
    return {};
  }
  StepAnswer set_root_font(std::uint32_t, std::uint32_t) override { return step(Op::SetRootFont); }
  CoreStatus set_safe_area_insets(const std::int32_t*) override {
    return status(Op::SetSafeAreaInsets);
  }
  CoreStatus set_environment(const EnvironmentMetrics&) override {
    return status(Op::SetEnvironment);
  }
  void set_side_record(CoreId, const InsetContainerRecord&, const SideRecord&) override {
    calls.push_back(Op::SetSideRecord);
  }
  CoreStatus set_membership(CoreId, bool) override { return status(Op::SetMembership); }
  void set_button_mode(bool) override { calls.push_back(Op::SetButtonMode); }
  void refresh_mounts() override { calls.push_back(Op::RefreshMounts); }
  CoreStatus make_root(CoreId, std::int32_t, std::int32_t) override { return status(Op::MakeRoot); }
  std::unique_ptr<FlushTask> flush_async(TypographyCell&, LayoutSink&) override {
    calls.push_back(Op::FlushAsync);
    return nullptr;
  }
  FlushResult flush(TypographyCell&, LayoutSink&) override {
    calls.push_back(Op::Flush);
    return flush_result;
  }
  std::vector<std::uint8_t> inline_lines(CoreId) override {
    calls.push_back(Op::InlineLines);
    return {};
  }
  std::vector<std::uint8_t> inline_lines_at(CoreId, std::uint32_t) override {
    calls.push_back(Op::InlineLinesAt);
    return {};
  }
  void set_typography_word(std::uint64_t) override { calls.push_back(Op::SetTypographyWord); }
  std::pair<std::uint64_t, std::uint64_t> measure_inline(CoreId, std::int32_t,
                                                         std::int32_t) override {
    calls.push_back(Op::MeasureInline);
    return {0, 0};
  }

  std::shared_ptr<TextMeasurement> typography;

 private:
  CoreStatus status(Op op) {
    calls.push_back(op);
    auto it = statuses.find(op);
    return it == statuses.end() ? CoreStatus::Success : it->second;
  }
  StepAnswer step(Op op) { return {!is_success(status(op)), true}; }
};

// Measures every character as half the text size wide, one line high.
class FixedAdvanceMeasurer final : public TextMeasurement {
 public:
  explicit FixedAdvanceMeasurer(float size = 16) : size_(size) {}
  Size measure_at_width(std::string_view text, float width) override {
    const float full = advance(text);
    if (width <= 0 || full <= width) return {full, size_};
    const float lines = static_cast<float>(static_cast<int>((full + width - 1) / width));
    return {width, size_ * lines};
  }
  Size measure_sample(std::string_view text) override { return {advance(text), size_}; }
  Size measure_unconstrained(std::string_view text) override { return {advance(text), size_}; }
  float measure_min_content(std::string_view text) override {
    std::size_t longest = 0, run = 0;
    for (char c : text) {
      run = c == ' ' ? 0 : run + 1;
      if (run > longest) longest = run;
    }
    return 0.5f * size_ * static_cast<float>(longest);
  }
  bool fields_are_native() override { return false; }

 private:
  float advance(std::string_view text) const {
    return 0.5f * size_ * static_cast<float>(text.size());
  }
  float size_;
};

}  // namespace telso::fakes
