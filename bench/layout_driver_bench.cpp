// The layout driver's input layer: conversions of a computed style (a
// cache hit, the inset-only fast path, a full conversion), and scanning
// and staging texts of 1 KB to 16 MB against a plain copy of the bytes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/leaf/text_staging.h"
#include "engine/core-layout/leaf/text_stats.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace {

using namespace telso;

// Three benchmarks time turning one sample style into its layout form: converted directly, asked
// for again unchanged, and asked for with one inset altered on a mounted node. The others work on
// a generated text for each size, where a plain copy gives the byte rate to hold scanning and
// staging against. Builds and mounts that later calls depend on are done before the timed loop.
constexpr CoreId kNode{1, 1};

ComputedStyle sample_style() {
  ComputedStyle s = default_computed_style();
  s.display = 1;
  s.position = 2;
  s.keys_1_2_11_48[0] = percent_value(5000);
  s.keys_1_2_11_48[1] = length_value(64 * 120);
  for (auto& p : s.keys_28_31) p = length_value(512);
  for (auto& i : s.keys_19_22) i = length_value(64);
  s.border_styles[0] = 2;
  s.border_widths[0] = 1.5f;
  s.key_46 = 2;
  return s;
}

void BM_ConvertFull(benchmark::State& state) {
  CoreLayoutDriver driver;
  driver.set_current_node(kNode);
  const ComputedStyle s = sample_style();
  for (auto _ : state) benchmark::DoNotOptimize(convert_layout_style(driver, 0, s));
}
BENCHMARK(BM_ConvertFull);

// The untimed build fills the cache. The timed calls repeat its node, style and other arguments
// exactly, so there is an earlier answer to find.
void BM_BuildCacheHit(benchmark::State& state) {
  CoreLayoutDriver driver;
  const ComputedStyle s = sample_style();
  (void)build_mount_style(driver, kNode, 1, s, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(build_mount_style(driver, kNode, 1, s, 0, 0));
}
BENCHMARK(BM_BuildCacheHit);

// The fast path needs an earlier layout to start from, so the style is built, its layout inserted
// in the store, and both the node key and the computed style put in the mount record before
// timing.
void BM_BuildInsetFastPath(benchmark::State& state) {
  CoreLayoutDriver driver;
  ComputedStyle s = sample_style();
  auto built = build_mount_style(driver, kNode, 0, s, 0, 0);
  const NodeKey layout = insert_node(driver.store(), std::nullopt, built.value().layout);
  MountRecord record;
  record.layout = layout;
  record.style = built.value().computed;
  driver.put_mount(kNode, record, false);
  std::int32_t top = 0;
  for (auto _ : state) {
    // The mask cycles the inset through 1 to 1023 and then 0, so it changes on every iteration.
    // The mount record stays as it was, so the style differs from the mounted one in this inset at
    // most.
    s.keys_19_22[0] = length_value(++top & 1023);
    benchmark::DoNotOptimize(build_mount_style(driver, kNode, 0, s, 0, 0));
  }
}
BENCHMARK(BM_BuildInsetFastPath);

// Returns exactly `bytes` bytes of valid UTF-8. Whole lines alone are repeated, so no multi-byte
// character is cut at the end.
std::string text_of(std::int64_t bytes) {
  const std::string line =
      "The quick brown fox jumps over the lazy dog, \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n";
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes));
  while (text.size() + line.size() <= static_cast<std::size_t>(bytes)) text += line;
  // Fills what is left with one-byte characters: for 1024 bytes, 18 lines of 55 bytes make 990,
  // and 34 x's follow.
  text.append(static_cast<std::size_t>(bytes) - text.size(), 'x');
  return text;
}

void BM_CopyText(benchmark::State& state) {
  const std::string text = text_of(state.range(0));
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The library takes powers of 16 between the two ends, not multiples of the first: 1 KB, 4 KB, 64
// KB, 1 MB and 16 MB.
BENCHMARK(BM_CopyText)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);

void BM_ScanTextStats(benchmark::State& state) {
  const std::string text = text_of(state.range(0));
  for (auto _ : state) {
    // The scanner carries its position from one scan call to the next, so each iteration needs a
    // new one, and finish comes after scan has returned true.
    TextScanner scanner(true);
    while (!scanner.scan(text)) {
    }
    benchmark::DoNotOptimize(scanner.finish());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanTextStats)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);

// Stages `text` against `current` until done, as a flush would step it.
void stage_against(benchmark::State& state, const std::shared_ptr<const TextStats>& current,
                   const std::string& text) {
  for (auto _ : state) {
    TextStaging progress;
    StagedText staged;
    do {
      staged = stage_text(progress, text, current, false);
    } while (staged.kind == StagedText::Kind::More);
    benchmark::DoNotOptimize(staged.text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StageNewText(benchmark::State& state) {
  // Generated texts start with another letter than "old" and are far longer, so the two differ
  // from the first byte.
  stage_against(state, std::make_shared<const TextStats>(TextStats{"old", {}, 0}),
                text_of(state.range(0)));
}
BENCHMARK(BM_StageNewText)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);

void BM_StageSameText(benchmark::State& state) {
  const std::string text = text_of(state.range(0));
  // The current text has the same contents, so staging meets no difference however far it reads.
  stage_against(state, std::make_shared<const TextStats>(TextStats{text, {}, 0}), text);
}
BENCHMARK(BM_StageSameText)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);

}  // namespace

BENCHMARK_MAIN();
