// The host facts JSON reader on host-sized activities texts (1 KB, 64 KB,
// 1 MB), beside RapidJSON's DOM parse of the same texts.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

#include "engine/core-data/src/host_facts/host_json.h"

namespace {

// Builds one JSON text before timing starts and has each benchmark parse all of it on every
// iteration, so the two parsers' byte rates compare directly. The parsed value is made and
// destroyed inside the loop, so freeing it counts too.
std::string activities_text(std::size_t bytes) {
  std::string out = "{\"frequentPushesEnabled\":false,\"activities\":[";
  // The size is tested before an object is added, so the text is never shorter than `bytes` and
  // passes it by at most one object, its comma and the closing brackets.
  for (int i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += "{\"id\":\"activity-" + std::to_string(i) +
           "\",\"title\":\"Weekly planning \\u00e9\",\"startedAt\":1735286400.25,"
           "\"live\":true,\"speakers\":[\"Ada\",\"Grace\"],\"progress\":0.5}";
  }
  out += "]}";
  return out;
}

void BM_ParseHostJson(benchmark::State& state) {
  const std::string text = activities_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto json = telso::parse_host_json(text);
    benchmark::DoNotOptimize(json);
  }
  // Counts the text's real length, because it runs a little past the requested size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonDom(benchmark::State& state) {
  const std::string text = activities_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ParseHostJson)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RapidJsonDom)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
