// Host environment records and fold records of any bytes: a refused record
// changes nothing and logs nothing, and every accepted value is finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "engine/core/layout_session/environment_checks.h"
#include "engine/core/layout_session/layout_handlers.h"
#include "engine/core/layout_session/text_measure.h"
#include "engine/core/store/core_store.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace {

using namespace telso;

// Aborts by itself rather than through `assert`, so the checks also hold in builds with NDEBUG.
void require(bool fact) {
  if (!fact) std::abort();
}

bool finite(std::span<const float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

void check_accepted(const EnvironmentMetrics& m) {
  require(finite(m.safe_area) && std::isfinite(m.viewport_width) &&
          std::isfinite(m.viewport_height) && std::isfinite(m.keyboard_gap) &&
          std::isfinite(m.keyboard_height) && finite(m.fold_hinge));
  // From here on the checks follow the conditions of `validate_environment`: a part it skips, such
  // as a region whose flag bit is clear, may hold NaN in an accepted record and must not be
  // required finite.
  if (m.region_flag & 1) require(finite(m.region));
  if (m.window_insets.tag != 2) {
    if (m.window_insets.tag == 1) require(finite(m.window_insets.values));
    if (m.screen_insets.tag == 1) require(finite(m.screen_insets.values));
  }
  const unsigned cells = unsigned{m.fold_columns} * m.fold_rows;
  for (unsigned s = 0; s < (cells == 1 ? 0 : cells); ++s) {
    const MetricsRect& r = m.fold_segments[s];
    // Views the rectangle as four floats in a row starting at `x`, so this depends on the member
    // layout of `MetricsRect`.
    require(finite(std::span<const float>{&r.x, 4}));
  }
}

void check_fold(std::span<const std::uint8_t> bytes) {
  const auto fold = viewport_fold_from_bytes(bytes);
  // A fold that is too short or breaks a rule ends the check; only accepted folds have promises to
  // keep.
  if (!fold || validate_viewport_fold(*fold)) return;
  require(finite(fold->hinge));
  require(fold->columns >= 1 && fold->rows >= 1 && fold->columns * fold->rows <= 4);
  // The raw count can serve as the bound because validation has tied it to the grid: 0 for 1 x 1,
  // otherwise columns times rows, at most 4.
  for (unsigned s = 0; s < fold->segment_count; ++s) {
    require(finite(std::span<const float>{&fold->segments[s].x, 4}));
  }
}

// Answers the fuzzer's three floats.
struct ScriptedHost final : HostTextMeasurer {
  TelsoTextMetrics answer{0, 0, 0};
  TelsoTextMetrics measure(const MeasureInput&) override { return answer; }
  TelsoTextMetrics measure_variant(const MeasureInput&) override { return answer; }
  TelsoTextMetrics measure_repeat(const MeasureInput&) override { return answer; }
};

// Host measurement answers of any bit patterns: accepted ones are in range.
void check_measurement(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return;
  ScriptedHost host;
  // Three floats fill the 12 bytes, so NaN, infinities and negative numbers all reach the
  // measuring code as host answers.
  std::memcpy(&host.answer, bytes.data(), 12);
  MeasureParagraph paragraph;
  paragraph.runs = {{" a  b ", WhiteSpace::Normal, {}}};
  // The low bit of byte 0 picks the last argument and is also part of the first float.
  const MeasureResult r = measure_runs(host, paragraph, 100, bytes[0] & 1);
  if (!r.ok) {
    // A refused answer may fail with this status only; another one counts as a bug.
    require(r.status == CoreStatus::OutOfBounds);
    return;
  }
  require(r.width >= 0 && r.height >= 0 && r.baseline >= 0 && r.height >= r.baseline);
}

}  // namespace

// Input is one metrics record, one byte whose low bit turns viewport tracking on, then the rest.
// Anything shorter goes straight to the fold and measurement checks, so small inputs still do
// work.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kRecord = sizeof(EnvironmentMetrics);
  if (size < kRecord + 1) {
    check_fold({data, size});
    check_measurement({data, size});
    return 0;
  }
  CoreState core;
  core.store = std::make_shared<CoreStoreParts>();
  core.layout.driver = std::make_unique<fakes::RecordingLayoutDriver>();
  core.seam.environment.emplace();
  core.seam.environment->dependants = std::make_shared<fakes::FakeEnvironmentDependants>();
  core.seam.environment->tracks_viewport = data[kRecord] & 1;
  std::span<const std::uint8_t> rest{data + kRecord + 1, size - kRecord - 1};
  // The first record, then a second one when the bytes hold it.
  for (const std::uint8_t* at : {data, rest.size() >= kRecord ? rest.data() : nullptr}) {
    if (!at) break;
    EnvironmentMetrics record;
    std::memcpy(&record, at, kRecord);
    const EnvironmentRecord before = *core.seam.environment;
    // Taken before the call, so that a refused record can be shown to have added no undo entry.
    const std::size_t undo = core.demand.delta_log.undo.size();
    CoreCallContext ctx{core, {}};
    if (core_set_environment(ctx, record) == CoreStatus::Success) {
      if (core.seam.environment->block) check_accepted(*core.seam.environment->block);
      require(finite(core.seam.environment->safe_area));
      require(finite(core.seam.environment->viewport));
    } else {
      const EnvironmentRecord& after = *core.seam.environment;
      require(core.demand.delta_log.undo.size() == undo);
      // Compared as bytes, which also tells 0.0 from -0.0.
      require(std::memcmp(&after.safe_area, &before.safe_area, sizeof before.safe_area) == 0);
      require(std::memcmp(&after.viewport, &before.viewport, sizeof before.viewport) == 0);
      require(after.block.has_value() == before.block.has_value());
      require(!before.block || std::memcmp(&*after.block, &*before.block, kRecord) == 0);
    }
  }
  // Skips the second record when there was one; otherwise the whole rest feeds the two checks
  // below.
  if (rest.size() >= kRecord) rest = rest.subspan(kRecord);
  check_fold(rest);
  check_measurement(rest);
  return 0;
}
