// Every notes tool call refreshes the library, so a refresh over unchanged
// files must cost little more than one metadata read per file, far below
// reading and indexing them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/notes/notes_library.h"
#include "platform/testing/fake_language_services.h"

namespace {

namespace fs = std::filesystem;

// Times NotesLibrary::refresh over a temporary folder of generated meetings, once with the library
// already loaded and once with a new library for each iteration. Both benchmarks declare the
// folder before the library, so the files outlive the library that reads them. Each runs at 100
// and 1000 meetings, from which the benchmark library fits how the cost grows.
class MeetingsFolder {
 public:
  explicit MeetingsFolder(int meetings) {
    char pattern[] = "/tmp/notes_bench_XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "Meetings");
    for (int i = 0; i < meetings; ++i) {
      sonvale::Meeting m;
      m.id = sonvale::UpperUuid::new_random();
      m.title = "Weekly sync " + std::to_string(i);
      m.platform = "Zoom";
      m.started_at = sonvale::CfDate{1000.0 * i};
      m.summary = "# Notes\n- [ ] Ann: send the budget\nThe inbox redesign ships next week\n";
      for (int l = 0; l < 60; ++l) {
        m.lines.push_back({sonvale::Speaker::Others, 5.0 * l,
                           "we talked about the quarterly numbers and the hiring plan", "Ann"});
      }
      // The temporary stream closes at the end of the statement, so the file is fully written
      // before a refresh looks at it.
      std::ofstream(root_ / "Meetings" / (m.id.as_upper_string() + ".json"))
          << *sonvale::write_meeting(m);
    }
  }
  ~MeetingsFolder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// The refresh before the loop does the loading, so the timed ones find the files as they were.
void BM_RefreshUnchanged(benchmark::State& state) {
  MeetingsFolder folder(static_cast<int>(state.range(0)));
  platform::FakeLanguageServices services;
  sonvale::NotesLibrary library(folder.root(), services);
  (void)library.refresh();
  for (auto _ : state) benchmark::DoNotOptimize(library.refresh());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RefreshUnchanged)->Arg(100)->Arg(1000)->Complexity();

void BM_FirstRefresh(benchmark::State& state) {
  MeetingsFolder folder(static_cast<int>(state.range(0)));
  platform::FakeLanguageServices services;
  for (auto _ : state) {
    // Built inside the loop so that no refresh can reuse an earlier one's work; making and
    // destroying the library is therefore timed too.
    sonvale::NotesLibrary library(folder.root(), services);
    benchmark::DoNotOptimize(library.refresh());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstRefresh)->Arg(100)->Arg(1000)->Complexity();

}  // namespace
