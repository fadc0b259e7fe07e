// The layout driver's flush: mounting and flushing trees of nested flex rows
// with text leaves measured by the character-count estimate, then relaying out
// after one text leaf's font size changes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// The session's typography cell, empty: texts are estimated.
TypographyCell& no_cell() {
  static TypographyCell cell;
  return cell;
}

struct NullSink final : LayoutSink {
  CoreStatus report(const NodeLayoutRecord&) override { return CoreStatus::Success; }
};

ComputedStyle row_style() {
  ComputedStyle s = default_computed_style();
  const StyleValue flex{static_cast<std::uint8_t>(StyleKind::DisplayKeyword), 1, 0, 0, 0};
  (void)set_computed_property(s, 6, flex, 16.0f);
  return s;
}

// A tree of ten children per box: node i (from 2) hangs under node
// (i - 2) / 10 + 1, `nodes` nodes in all; text leaves at the ends, flex rows
// holding them, block boxes above. (Rows of rows would let one leaf's new
// width shrink every item of every row, so that every box changes.)
void mount_tree(CoreLayoutDriver& d, std::uint32_t nodes) {
  const ComputedStyle plain = default_computed_style();
  const ComputedStyle row = row_style();
  d.open_session();
  (void)d.create_mount({1, 1}, std::nullopt, 0, plain, "",
                       LayoutDriver::RootSize{800 * 64, 600 * 64});
  for (std::uint32_t i = 2; i <= nodes; ++i) {
    const CoreId parent{(i - 2) / 10 + 1, 1};
    auto first_child = [](std::uint64_t n) { return 10 * (n - 1) + 2; };
    const bool leaf = first_child(i) > nodes;
    const bool holds_leaves = !leaf && first_child(first_child(i)) > nodes;
    (void)d.create_mount({i, 1}, parent, leaf ? 1 : 0, holds_leaves ? row : plain,
                         leaf ? "word" : "", std::nullopt);
  }
}

void finish(CoreLayoutDriver& d) {
  while (!d.close_session()) {
  }
}

void BM_MountAndFlush(benchmark::State& state) {
  const auto nodes = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    CoreLayoutDriver d;
    NullSink sink;
    mount_tree(d, nodes);
    benchmark::DoNotOptimize(d.flush(no_cell(), sink));
    finish(d);
  }
  state.counters["nodes_per_second"] =
      benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MountAndFlush)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A laid-out tree whose last leaf's text style grows and shrinks turn by
// turn (a text replacement alone is only staged until its restyle).
void restyle_turns(benchmark::State& state, bool with_flush) {
  const auto nodes = static_cast<std::uint32_t>(state.range(0));
  CoreLayoutDriver d;
  NullSink sink;
  mount_tree(d, nodes);
  (void)d.flush(no_cell(), sink);
  finish(d);
  ComputedStyle small = default_computed_style(), large = small;
  (void)set_font_size_points(small, 16, false);
  (void)set_font_size_points(large, 24, false);
  bool grow = false;
  for (auto _ : state) {
    d.open_session();
    grow = !grow;
    (void)d.mount({nodes, 1}, grow ? large : small, nullptr);
    if (with_flush) {
      const FlushResult r = d.flush(no_cell(), sink);
      state.counters["records"] = static_cast<double>(r.counters[3]);
    }
    finish(d);
  }
}

void BM_RelayoutAfterOneTextChange(benchmark::State& state) {
  restyle_turns(state, true);
}
BENCHMARK(BM_RelayoutAfterOneTextChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The same turn without its flush: what the driver's turn costs around it.
void BM_RestyleTurnWithoutFlush(benchmark::State& state) {
  restyle_turns(state, false);
}
BENCHMARK(BM_RestyleTurnWithoutFlush)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
