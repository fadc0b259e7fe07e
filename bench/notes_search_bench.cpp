// The notes search over a data directory of 2,000 generated meetings: the
// first refresh, warm searches and listings, peak memory, and the same
// keyword query answered by SQLite FTS5 over the same chunks as a yardstick.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/notes/notes_library.h"
#include "platform/language_services.h"
#include "support/check.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMeetings = 2000;
constexpr int kLinesPerMeeting = 300;
constexpr int kNotesLines = 14;
constexpr const char* kQuery = "budget forecast";
constexpr const char* kFtsQuery = "budget OR forecast";

// Words drawn with Zipf-like frequencies from made-up syllable words, with a
// few meeting words among them at fixed ranks so that the query terms are
// neither everywhere nor nowhere.
class Words {
 public:
  explicit Words(std::mt19937& random) : random_(random) {
    const char* syllables[] = {"ka", "lo",  "mi",  "ne",  "ru",  "sa",  "ti",  "vo",  "ze",
                               "pa", "qui", "bel", "dor", "fen", "gal", "hus", "jor", "mal"};
    std::uniform_int_distribution<int> pick(0, 17);
    for (int i = 0; i < 4000; ++i) {
      std::string word;
      for (int s = 0; s < 2 + i % 3; ++s) word += syllables[pick(random_)];
      words_.push_back(word);
    }
    const char* meeting_words[] = {"budget",   "forecast", "hiring", "roadmap", "launch",
                                   "customer", "design",   "review", "pricing", "contract"};
    for (int i = 0; i < 10; ++i) words_[40 + i * 37] = meeting_words[i];
    std::vector<double> weights;
    for (size_t i = 0; i < words_.size(); ++i) weights.push_back(1.0 / (1.0 + i));
    zipf_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }
  std::string sentence(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      out += words_[zipf_(random_)];
    }
    return out;
  }

 private:
  std::mt19937& random_;
  std::vector<std::string> words_;
  std::discrete_distribution<size_t> zipf_;
};

class Corpus {
 public:
  Corpus() {
    char pattern[] = "/tmp/notes_search_bench_XXXXXX";
    support::expect(mkdtemp(pattern) != nullptr, "temporary folder made");
    root_ = pattern;
    fs::create_directories(root_ / "Meetings");
    std::mt19937 random(20260314);
    Words words(random);
    const char* people[] = {"Ann", "Dana", "James", "Mehmet", "Priya", "Sam", "Lee", "Noor"};
    std::uniform_int_distribution<int> person(0, 7), length(6, 18);
    for (int i = 0; i < kMeetings; ++i) {
      sonvale::Meeting m;
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      m.id = *sonvale::UpperUuid::parse(id);
      m.title = words.sentence(3);
      m.platform = "Zoom";
      m.started_at = sonvale::CfDate{795198600.0 - 3600.0 * i};
      m.ended_at = sonvale::CfDate{795198600.0 - 3600.0 * i + 1800};
      m.participants = std::vector<std::string>{people[person(random)], people[person(random)]};
      std::string notes = "# " + m.title + "\n";
      for (int l = 0; l < kNotesLines; ++l) {
        notes += l % 4 == 0 ? "- [ ] " + std::string(people[person(random)]) + ": " : "- ";
        notes += words.sentence(length(random)) + "\n";
      }
      m.summary = notes;
      for (int l = 0; l < kLinesPerMeeting; ++l) {
        m.lines.push_back({l % 2 == 0 ? sonvale::Speaker::Me : sonvale::Speaker::Others, 6.0 * l,
                           words.sentence(length(random)), std::nullopt});
      }
      std::ofstream(root_ / "Meetings" / (m.id.as_upper_string() + ".json"))
          << *sonvale::write_meeting(m);
    }
  }
  ~Corpus() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

sonvale::NotesLibrary& warm_library() {
  static sonvale::NotesLibrary library(corpus().root(), platform::default_language_services());
  static bool loaded = [] {
    support::expect(library.list({}).ok(), "corpus loads");
    return true;
  }();
  (void)loaded;
  return library;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ColdRefresh(benchmark::State& state) {
  corpus();
  for (auto _ : state) {
    sonvale::NotesLibrary library(corpus().root(), platform::default_language_services());
    sonvale::ToolArguments args;
    args.limit = 1;
    benchmark::DoNotOptimize(library.list(args));
  }
  state.counters["meetings"] = kMeetings;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ColdRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchKeyword(benchmark::State& state) {
  sonvale::NotesLibrary& library = warm_library();
  sonvale::ToolArguments args;
  args.query = kQuery;
  args.mode = sonvale::SearchMode::Lexical;
  for (auto _ : state) {
    auto page = library.search(args);
    support::expect(page.ok() && !page->items.empty(), "keyword search finds meetings");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_SearchKeyword)->Unit(benchmark::kMillisecond);

void BM_SearchFused(benchmark::State& state) {
  sonvale::NotesLibrary& library = warm_library();
  sonvale::ToolArguments args;
  args.query = kQuery;
  (void)library.search(args);  // the first fused search embeds every meeting
  for (auto _ : state) {
    auto page = library.search(args);
    support::expect(page.ok() && !page->items.empty(), "fused search finds meetings");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_SearchFused)->Unit(benchmark::kMillisecond);

void BM_ListMeetings(benchmark::State& state) {
  sonvale::NotesLibrary& library = warm_library();
  for (auto _ : state) benchmark::DoNotOptimize(library.list({}));
}
BENCHMARK(BM_ListMeetings)->Unit(benchmark::kMillisecond);

// The same chunks in an FTS5 table, queried for the same terms with its
// bm25() ranking, best ten first.
class Fts5 {
 public:
  Fts5() {
    support::expect(sqlite3_open(":memory:", &db_) == SQLITE_OK, "in-memory database opens");
    exec("CREATE VIRTUAL TABLE chunks USING fts5(meeting UNINDEXED, body)");
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO chunks(meeting, body) VALUES (?, ?)", -1, &insert,
                       nullptr);
    auto docs = warm_library().refresh();
    support::expect(docs.ok(), "corpus loads");
    for (const sonvale::NotesDocument& doc : *docs) {
      std::string id = doc.meeting.id.as_upper_string();
      for (const sonvale::Chunk& chunk : doc.chunks) {
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        std::string text = doc.text_of(chunk);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        support::expect(sqlite3_step(insert) == SQLITE_DONE, "chunk inserted");
        sqlite3_reset(insert);
        ++rows_;
      }
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
    sqlite3_prepare_v2(db_,
                       "SELECT meeting, bm25(chunks) FROM chunks WHERE chunks MATCH ? "
                       "ORDER BY rank LIMIT 10",
                       -1, &query_, nullptr);
  }
  ~Fts5() {
    sqlite3_finalize(query_);
    sqlite3_close(db_);
  }
  int query(const char* match) {
    sqlite3_bind_text(query_, 1, match, -1, SQLITE_STATIC);
    int found = 0;
    while (sqlite3_step(query_) == SQLITE_ROW) ++found;
    sqlite3_reset(query_);
    return found;
  }
  long rows() const { return rows_; }

 private:
  void exec(const char* sql) {
    support::expect(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK,
                    "statement runs");
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
  long rows_ = 0;
};

void BM_Fts5Query(benchmark::State& state) {
  static Fts5 fts;
  for (auto _ : state) {
    int found = fts.query(kFtsQuery);
    support::expect(found > 0, "FTS5 finds chunks");
    benchmark::DoNotOptimize(found);
  }
  state.counters["chunks"] = static_cast<double>(fts.rows());
}
BENCHMARK(BM_Fts5Query)->Unit(benchmark::kMillisecond);

// Keeps the mean time per iteration of each benchmark over its repetitions
// so that the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      auto& [sum, count] = seconds[run.run_name.function_name];
      sum += run.GetAdjustedRealTime();
      ++count;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double mean(const std::string& name) const {
    auto it = seconds.find(name);
    return it == seconds.end() ? 0 : it->second.first / it->second.second;
  }
  std::map<std::string, std::pair<double, int>> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.mean("BM_SearchKeyword"), fts = reporter.mean("BM_Fts5Query");
  if (ours > 0 && fts > 0) {
    std::printf("warm keyword search / FTS5 bm25 query: %.2f\n", ours / fts);
  }
  std::printf("peak resident memory: %.0f MiB\n", peak_rss_mib());
  benchmark::Shutdown();
  return 0;
}
