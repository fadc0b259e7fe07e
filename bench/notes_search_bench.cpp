// The notes search over data directories of 500, 2,000 and 8,000 generated
// meetings, side by side with SQLite FTS5 over the same chunks: each query
// shape, the cold refresh against building the FTS5 table, a fresh
// process's first answer, and peak memory (measured in child processes).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/notes/notes_index.h"
#include "data/notes/notes_library.h"
#include "data/notes/terms.h"
#include "platform/language_services.h"
#include "support/check.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinesPerMeeting = 300;
constexpr int kNotesLines = 14;

// Each query shape as `search_notes` gets it and as FTS5 is asked it.
struct Shape {
  const char* name;
  const char* query;
  const char* fts;
};
constexpr Shape kShapes[] = {
    {"common", "budget forecast", "budget OR forecast"},
    {"rare", "zeppelin", "zeppelin"},
    {"phrase", "review pricing", "\"review pricing\""},
    {"absent", "nowhere", "nowhere"},
};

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
    words_[3900] = "zeppelin";  // about one chunk in a thousand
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

// Meetings/ of `meetings` generated meetings, or of one meeting with
// `huge_lines` transcript lines.
class Corpus {
 public:
  explicit Corpus(int meetings, int huge_lines = 0) {
    char pattern[] = "/tmp/notes_search_bench_XXXXXX";
    support::expect(mkdtemp(pattern) != nullptr, "temporary folder made");
    root_ = pattern;
    fs::create_directories(root_ / "Meetings");
    std::mt19937 random(20260314);
    Words words(random);
    const char* people[] = {"Ann", "Dana", "James", "Mehmet", "Priya", "Sam", "Lee", "Noor"};
    std::uniform_int_distribution<int> person(0, 7), length(6, 18);
    for (int i = 0; i < meetings; ++i) {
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
      const int lines = huge_lines > 0 ? huge_lines : kLinesPerMeeting;
      for (int l = 0; l < lines; ++l) {
        m.lines.push_back({l % 2 == 0 ? sonvale::Speaker::Me : sonvale::Speaker::Others, 6.0 * l,
                           words.sentence(length(random)), std::nullopt});
      }
      std::string json = *sonvale::write_meeting(m);
      json_bytes_ += json.size();
      std::ofstream(root_ / "Meetings" / (m.id.as_upper_string() + ".json")) << json;
    }
  }
  ~Corpus() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }
  double json_mib() const { return static_cast<double>(json_bytes_) / (1024.0 * 1024.0); }

 private:
  fs::path root_;
  uint64_t json_bytes_ = 0;
};

Corpus& corpus(int meetings) {
  static std::map<int, std::unique_ptr<Corpus>> made;
  auto& slot = made[meetings];
  if (!slot) slot = std::make_unique<Corpus>(meetings);
  return *slot;
}

sonvale::NotesLibrary& warm_library(int meetings) {
  static std::map<int, std::unique_ptr<sonvale::NotesLibrary>> made;
  auto& slot = made[meetings];
  if (!slot) {
    slot = std::make_unique<sonvale::NotesLibrary>(corpus(meetings).root(),
                                                   platform::default_language_services());
    support::expect(slot->list({}).ok(), "corpus loads");
  }
  return *slot;
}

sonvale::ToolArguments lexical(const char* query) {
  sonvale::ToolArguments args;
  args.query = query;
  args.mode = sonvale::SearchMode::Lexical;
  return args;
}

// The same chunks in an FTS5 table, queried with its bm25() ranking, best
// ten first.
class Fts5 {
 public:
  explicit Fts5(const std::vector<sonvale::NotesDocument>& docs) {
    support::expect(sqlite3_open(":memory:", &db_) == SQLITE_OK, "in-memory database opens");
    exec("CREATE VIRTUAL TABLE chunks USING fts5(meeting UNINDEXED, body)");
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO chunks(meeting, body) VALUES (?, ?)", -1, &insert,
                       nullptr);
    for (const sonvale::NotesDocument& doc : docs) {
      std::string id = doc.meeting.id.as_upper_string();
      for (const sonvale::Chunk& chunk : doc.chunks) {
        std::string text = doc.text_of(chunk);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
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

const std::vector<sonvale::NotesDocument>& documents(int meetings) {
  static std::map<int, std::vector<sonvale::NotesDocument>> made;
  auto found = made.find(meetings);
  if (found == made.end()) {
    auto docs = warm_library(meetings).refresh();
    support::expect(docs.ok(), "corpus loads");
    found = made.emplace(meetings, std::move(*docs)).first;
  }
  return found->second;
}

Fts5& fts(int meetings) {
  static std::map<int, std::unique_ptr<Fts5>> made;
  auto& slot = made[meetings];
  if (!slot) slot = std::make_unique<Fts5>(documents(meetings));
  return *slot;
}

// CPU seconds used so far by every thread of this process.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A new library's first refresh: every file read, parsed, chunked, indexed.
// "all_threads_cpu_s" is the CPU time of every thread per refresh, which a
// loaded machine does not inflate as it does the wall time.
void BM_ColdRefresh(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  corpus(meetings);
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    sonvale::NotesLibrary library(corpus(meetings).root(), platform::default_language_services());
    sonvale::ToolArguments args;
    args.limit = 1;
    benchmark::DoNotOptimize(library.list(args));
    cpu += process_cpu_seconds() - before;
  }
  state.counters["json_MiB"] = corpus(meetings).json_mib();
  state.counters["all_threads_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// A fresh process's first answer: a new library, its first search.
void BM_FirstAnswer(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  corpus(meetings);
  for (auto _ : state) {
    sonvale::NotesLibrary library(corpus(meetings).root(), platform::default_language_services());
    auto page = library.search(lexical(kShapes[0].query));
    support::expect(page.ok(), "first search answers");
    benchmark::DoNotOptimize(page);
  }
}

void BM_Fts5Build(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  const auto& docs = documents(meetings);
  for (auto _ : state) {
    Fts5 table(docs);
    benchmark::DoNotOptimize(table.rows());
  }
}

void BM_Search(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  const Shape& shape = kShapes[state.range(1)];
  sonvale::NotesLibrary& library = warm_library(meetings);
  sonvale::ToolArguments args = lexical(shape.query);
  for (auto _ : state) {
    auto page = library.search(args);
    support::expect(page.ok(), "search answers");
    benchmark::DoNotOptimize(page);
  }
  state.SetLabel(shape.name);
}

// The index's ranking alone, without the tool call's refresh by file
// stamps, page and snippets: the part that FTS5's query does, the best ten
// in order and how many there are.
void BM_IndexRank(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  const Shape& shape = kShapes[state.range(1)];
  static std::map<int, std::unique_ptr<sonvale::NotesIndex>> made;
  auto& index = made[meetings];
  const auto& docs = documents(meetings);
  std::vector<const sonvale::NotesDocument*> pointers;
  for (const sonvale::NotesDocument& doc : docs) pointers.push_back(&doc);
  if (!index) {
    index = std::make_unique<sonvale::NotesIndex>();
    for (const sonvale::NotesDocument& doc : docs) index->add(doc);
  }
  std::vector<std::string> terms = sonvale::Terms::query(shape.query);
  for (auto _ : state) {
    benchmark::DoNotOptimize(index->rank_best(pointers, terms, shape.query, 10));
  }
  state.SetLabel(shape.name);
}

void BM_Fts5Query(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  const Shape& shape = kShapes[state.range(1)];
  Fts5& table = fts(meetings);
  for (auto _ : state) benchmark::DoNotOptimize(table.query(shape.fts));
  state.SetLabel(shape.name);
  state.counters["chunks"] = static_cast<double>(table.rows());
}

void BM_SearchFused(benchmark::State& state) {
  sonvale::NotesLibrary& library = warm_library(2000);
  sonvale::ToolArguments args;
  args.query = kShapes[0].query;
  (void)library.search(args);  // the first fused search embeds every meeting
  for (auto _ : state) {
    auto page = library.search(args);
    support::expect(page.ok() && !page->items.empty(), "fused search finds meetings");
    benchmark::DoNotOptimize(page);
  }
}

void BM_ListMeetings(benchmark::State& state) {
  sonvale::NotesLibrary& library = warm_library(2000);
  for (auto _ : state) benchmark::DoNotOptimize(library.list({}));
}

constexpr int kSizes[] = {500, 2000, 8000};

void register_benchmarks() {
  for (int n : kSizes) {
    benchmark::RegisterBenchmark("BM_ColdRefresh", BM_ColdRefresh)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("BM_Fts5Build", BM_Fts5Build)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("BM_FirstAnswer", BM_FirstAnswer)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    for (int s = 0; s < static_cast<int>(std::size(kShapes)); ++s) {
      benchmark::RegisterBenchmark("BM_Search", BM_Search)
          ->Args({n, s})
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_IndexRank", BM_IndexRank)
          ->Args({n, s})
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_Fts5Query", BM_Fts5Query)
          ->Args({n, s})
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("BM_SearchFused", BM_SearchFused)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ListMeetings", BM_ListMeetings)->Unit(benchmark::kMillisecond);
}

// Keeps the mean time per iteration of each run so that the ratios can be
// printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      auto& [sum, count] = seconds[run.benchmark_name()];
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

// Peak memory is measured in a child process of this program, so that one
// measure is not the high-water mark left by another.
constexpr const char* kMemoryFlag = "--measure-memory";

// A figure of /proc/self/status in MiB: "VmHWM:" the peak resident memory,
// "VmRSS:" the resident memory now.
double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

// In the child: `what` is "base" (nothing), "search" or "list" over the
// data directory `dir`; prints the peak resident MiB, and the resident MiB
// after the call while the library still holds everything it loaded.
int measure_memory(const char* what, const char* dir) {
  std::string task = what;
  double held = 0;
  if (task != "base") {
    sonvale::NotesLibrary library(dir, platform::default_language_services());
    if (task == "search") {
      support::expect(library.search(lexical(kShapes[0].query)).ok(), "search answers");
    } else {
      support::expect(library.list({}).ok(), "listing answers");
    }
    held = status_mib("VmRSS:");
  } else {
    held = status_mib("VmRSS:");
  }
  std::printf("%.1f %.1f\n", status_mib("VmHWM:"), held);
  return 0;
}

struct ChildMemory {
  double peak = 0;
  double held = 0;
};

ChildMemory child_memory(const char* what, const fs::path& dir) {
  std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe " + kMemoryFlag +
                        " " + what + " '" + dir.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  support::expect(out != nullptr, "memory child starts");
  ChildMemory mib;
  if (std::fscanf(out, "%lf %lf", &mib.peak, &mib.held) != 2) mib = {};
  pclose(out);
  return mib;
}

void print_memory() {
  const ChildMemory base = child_memory("base", corpus(500).root());
  std::printf(
      "\nmemory of one call in a fresh process, above the program's own %.0f MiB: the peak,"
      " and what is held after the call\n",
      base.peak);
  const auto line = [&](const std::string& what, double json_mib, const ChildMemory& used) {
    const double peak = used.peak - base.peak;
    const double held = used.held - base.held;
    std::printf("  %s, %6.1f MiB of JSON: peak %6.1f MiB = %.2f x, held %6.1f MiB = %.2f x\n",
                what.c_str(), json_mib, peak, peak / json_mib, held, held / json_mib);
  };
  for (int n : kSizes) {
    line(std::to_string(n) + " meetings, search", corpus(n).json_mib(),
         child_memory("search", corpus(n).root()));
  }
  // One meeting of about 16 MB, searched, and one of about 100 MB, listed.
  for (auto [lines, what] : {std::pair{160000, "search"}, std::pair{1000000, "list"}}) {
    Corpus huge(1, lines);
    line(std::string("one meeting, ") + what, huge.json_mib(), child_memory(what, huge.root()));
  }
}

// A fresh process's first answer, measured from outside: "--first-answer N"
// makes N meetings and times, a few times over, a child process of this
// program that opens a new library on them and answers its first search
// ("--first-answer-child DIR"), from its start to its exit. Run under
// `taskset -c 0-7` for the time on eight cores; the child keeps the mask.
constexpr const char* kFirstAnswerFlag = "--first-answer";
constexpr const char* kFirstAnswerChildFlag = "--first-answer-child";

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int first_answer_child(const char* dir, double started) {
  sonvale::NotesLibrary library(dir, platform::default_language_services());
  auto page = library.search(lexical(kShapes[0].query));
  support::expect(page.ok() && !page->items.empty(), "first search answers");
  std::printf("%.1f %.1f\n", (seconds_now() - started) * 1e3, process_cpu_seconds() * 1e3);
  return 0;
}

int first_answer(int meetings) {
  const fs::path& root = corpus(meetings).root();
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("%d meetings, %.1f MiB of JSON, %d cores allowed, load %.1f\n", meetings,
              corpus(meetings).json_mib(), cores, [] {
                double load[1] = {0};
                return getloadavg(load, 1) == 1 ? load[0] : 0.0;
              }());
  const std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe " +
                              kFirstAnswerChildFlag + " '" + root.string() + "'";
  std::vector<double> walls;
  for (int run = 0; run < 5; ++run) {
    const double before = seconds_now();
    FILE* out = popen(command.c_str(), "r");
    support::expect(out != nullptr, "first answer child starts");
    double inside = 0, cpu = 0;
    if (std::fscanf(out, "%lf %lf", &inside, &cpu) != 2) inside = -1;
    support::expect(pclose(out) == 0 && inside >= 0, "first answer child answers");
    walls.push_back((seconds_now() - before) * 1e3);
    std::printf("  run %d: first answer %.0f ms from the process's start to its exit (%.0f ms in"
                " main, %.0f ms CPU over all threads)\n",
                run + 1, walls.back(), inside, cpu);
  }
  std::sort(walls.begin(), walls.end());
  std::printf("  median %.0f ms, least %.0f ms\n", walls[walls.size() / 2], walls.front());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double started = seconds_now();
  if (argc == 4 && std::string(argv[1]) == kMemoryFlag) return measure_memory(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == kFirstAnswerChildFlag) {
    return first_answer_child(argv[2], started);
  }
  if (argc == 3 && std::string(argv[1]) == kFirstAnswerFlag) return first_answer(std::atoi(argv[2]));
  // "--no-memory" leaves out the memory children, for a run of some timings.
  bool memory = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--no-memory") continue;
    memory = false;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_benchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios to SQLite FTS5 (at or below 1 meets the aim):\n");
  for (int n : kSizes) {
    const std::string size = "/" + std::to_string(n);
    double cold = reporter.mean("BM_ColdRefresh" + size + "/iterations:2");
    double build = reporter.mean("BM_Fts5Build" + size + "/iterations:2");
    if (cold > 0 && build > 0) {
      std::printf("  %5d meetings: cold refresh / FTS5 build %.2f\n", n, cold / build);
    }
    for (int s = 0; s < static_cast<int>(std::size(kShapes)); ++s) {
      const std::string args = size + "/" + std::to_string(s);
      double ours = reporter.mean("BM_Search" + args);
      double rank = reporter.mean("BM_IndexRank" + args);
      double theirs = reporter.mean("BM_Fts5Query" + args);
      if (ours > 0 && theirs > 0) {
        std::printf("  %5d meetings: %-6s search_notes %.2f, its ranking alone %.2f\n", n,
                    kShapes[s].name, ours / theirs, rank / theirs);
      }
    }
    double first = reporter.mean("BM_FirstAnswer" + size + "/iterations:2");
    if (first > 0)
      std::printf("  %5d meetings: a fresh process's first answer %.0f ms\n", n, first);
  }
  if (memory) print_memory();
  benchmark::Shutdown();
  return 0;
}
