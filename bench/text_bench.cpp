// Markdown display text and number texts: cost per byte stays flat as inputs grow, including
// inputs built to defeat the parsers (deep nesting, long delimiter and bracket runs).
#include <benchmark/benchmark.h>

#include <string>

#include "markdown/pieces.h"
#include "num/decimal.h"
#include "num/js_number.h"

namespace {

// Appends whole units, so the result can run past `bytes`: six-byte units asked for 1024 give 171
// units, 1026 bytes. The unit must not be empty, or the loop would not end.
std::string repeat(std::string_view unit, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

void markdown_of(benchmark::State& state, std::string_view unit) {
  const std::string text = repeat(unit, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(telso::build_markdown_pieces(text));
  // Uses the real text size, so the bytes past the requested length count in the rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_MarkdownNotes(benchmark::State& state) {
  markdown_of(
      state,
      "# Notes\n- [ ] **Ship** the `build` by *Friday* [^1]\n> quoted [link](https://h)\n\n");
}
// Each mark stands before a letter and after a space or the start, so it can open emphasis but not
// close it.
void BM_MarkdownOpenDelimiters(benchmark::State& state) {
  markdown_of(state, "*a _b ");
}
void BM_MarkdownOpenBrackets(benchmark::State& state) {
  markdown_of(state, "[a](");
}
// Neighbouring units join their backticks: the runs are 2, then 3 at each seam, and 1 at the end.
// The first run therefore has no partner of equal length.
void BM_MarkdownBackticks(benchmark::State& state) {
  markdown_of(state, "``x`");
}
// The next unit's underscore follows the host directly, with no space to end the address.
void BM_MarkdownAddresses(benchmark::State& state) {
  markdown_of(state, "_http://a.b");
}

// With the library's default multiplier of 8, the sizes are 1024, 4096, 32768, 262144 and 1048576.
BENCHMARK(BM_MarkdownNotes)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_MarkdownOpenDelimiters)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_MarkdownOpenBrackets)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_MarkdownBackticks)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_MarkdownAddresses)->Range(1 << 10, 1 << 20);

void BM_ParseShortDecimal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(telso::parse_f64("1234.5678"));
}
BENCHMARK(BM_ParseShortDecimal);

void BM_ParseLongDecimal(benchmark::State& state) {
  // 14 units of nine digits pass the 120 asked for, giving 126 digits, far more than the 17 that
  // identify a double.
  const std::string text = "0." + repeat("123456789", 120) + "e-200";
  for (auto _ : state) benchmark::DoNotOptimize(telso::parse_f64(text));
}
BENCHMARK(BM_ParseLongDecimal);

void BM_JsNumberToString(benchmark::State& state) {
  double x = 0.1;
  for (auto _ : state) {
    std::string out;
    telso::js_number_to_string(out, x);
    benchmark::DoNotOptimize(out);
    x += 0.37;
  }
}
BENCHMARK(BM_JsNumberToString);

}  // namespace

BENCHMARK_MAIN();
