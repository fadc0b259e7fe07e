// Number texts beside the standard library on the same inputs: shortest digits and the
// ECMAScript number text against std::to_chars, the decimal reader against std::from_chars,
// over random doubles of all exponents and over [0, 1).
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "num/decimal.h"
#include "num/js_number.h"
#include "num/shortest.h"

namespace {

constexpr size_t kCount = 4096;

// Finite random doubles: every exponent (random bit patterns), or uniform in [0, 1).
std::vector<double> inputs(bool all_exponents) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> out;
  while (out.size() < kCount) {
    const double x = all_exponents ? std::bit_cast<double>(random()) : unit(random);
    if (std::isfinite(x) && x != 0) out.push_back(x);
  }
  return out;
}

std::vector<std::string> texts(bool all_exponents) {
  std::vector<std::string> out;
  for (double x : inputs(all_exponents)) {
    char buffer[32];
    out.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
  }
  return out;
}

template <typename F>
void over_values(benchmark::State& state, F f) {
  const std::vector<double> values = inputs(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    f(values[i]);
    i = (i + 1) % values.size();
  }
}

void BM_ToChars(benchmark::State& state) {
  over_values(state, [](double x) {
    char buffer[32];
    benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, x));
  });
}
void BM_ShortestDigits(benchmark::State& state) {
  over_values(state, [](double x) { benchmark::DoNotOptimize(telso::shortest_digits(x)); });
}
void BM_JsNumberToString(benchmark::State& state) {
  std::string out;  // the text is appended to a buffer the caller keeps
  over_values(state, [&out](double x) {
    out.clear();
    telso::js_number_to_string(out, x);
    benchmark::DoNotOptimize(out);
  });
}
template <typename F>
void over_texts(benchmark::State& state, F f) {
  const std::vector<std::string> values = texts(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    f(values[i]);
    i = (i + 1) % values.size();
  }
}

void BM_FromChars(benchmark::State& state) {
  over_texts(state, [](const std::string& text) {
    double x;
    benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), x));
    benchmark::DoNotOptimize(x);
  });
}
void BM_ParseF64(benchmark::State& state) {
  over_texts(state,
             [](const std::string& text) { benchmark::DoNotOptimize(telso::parse_f64(text)); });
}
void BM_ParseDecimalFloatExact(benchmark::State& state) {
  over_texts(state, [](const std::string& text) {
    benchmark::DoNotOptimize(telso::parse_decimal_float(text, telso::kFloat64Format));
  });
}

// Argument 1: all exponents; 0: [0, 1).
BENCHMARK(BM_ToChars)->Arg(1)->Arg(0);
BENCHMARK(BM_ShortestDigits)->Arg(1)->Arg(0);
BENCHMARK(BM_JsNumberToString)->Arg(1)->Arg(0);
BENCHMARK(BM_FromChars)->Arg(1)->Arg(0);
BENCHMARK(BM_ParseF64)->Arg(1)->Arg(0);
BENCHMARK(BM_ParseDecimalFloatExact)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
