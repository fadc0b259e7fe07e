// The search of the notes library: keyword ranking fused with the meetings
// nearest in meaning.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "data/model/total_order.h"
#include "data/notes/notes_library.h"
#include "data/notes/ranker.h"
#include "data/notes/terms.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr uint64_t kDefaultPage = 10;
constexpr uint64_t kLargestPage = 50;
constexpr size_t kNeighbours = 5;
constexpr size_t kSnippets = 3;
// Reciprocal-rank fusion: a rank r adds weight / (kFusionOffset + r).
constexpr double kFusionOffset = 60;
constexpr double kLexicalWeight = 1.0;
constexpr double kSemanticWeight = 0.5;

}  // namespace

support::Result<Page<SearchHit>, std::string> NotesLibrary::search(const ToolArguments& args) {
  std::string_view query = args.query ? support::trim_white_space(*args.query) : "";
  if (query.empty()) return support::Err{std::string("`query` is required.")};
  std::vector<std::string> terms = Terms::query(query);
  if (terms.empty()) return support::Err{std::string("`query` has no searchable words.")};
  SUPPORT_TRY(auto documents, filtered_documents(args));

  std::vector<RankHit> lexical = rank_by_walking_ ? Ranker::rank(documents, terms, query)
                                                  : index_.rank(documents, terms, query);
  SemanticIndex::Nearest nearest{{}, "off"};
  if (args.mode.value_or(SearchMode::Hybrid) != SearchMode::Lexical) {
    nearest = semantic_.nearest(services_, query, documents, kNeighbours);
  }

  std::map<UpperUuid, double> fused;
  std::unordered_map<const NotesDocument*, const RankHit*> lexical_of;
  for (size_t r = 0; r < lexical.size(); ++r) {
    fused[lexical[r].document->meeting.id] +=
        kLexicalWeight / (kFusionOffset + static_cast<double>(r + 1));
    lexical_of.emplace(lexical[r].document, &lexical[r]);
  }
  std::set<UpperUuid> neighbours;
  for (size_t r = 0; r < nearest.ids.size(); ++r) {
    fused[nearest.ids[r]] += kSemanticWeight / (kFusionOffset + static_cast<double>(r + 1));
    neighbours.insert(nearest.ids[r]);
  }
  // The first document in library order of each id that scored; a query
  // that matched nothing looks at none.
  std::map<UpperUuid, const NotesDocument*> by_id;
  if (!fused.empty()) {
    for (const NotesDocument* doc : documents) {
      if (fused.count(doc->meeting.id) > 0) by_id.emplace(doc->meeting.id, doc);
    }
  }
  struct Scored {
    std::string id;
    double score;
    const NotesDocument* doc;
  };
  std::vector<Scored> order;
  order.reserve(fused.size());
  for (const auto& [id, score] : fused) {
    auto found = by_id.find(id);
    if (found != by_id.end()) order.push_back({id.as_upper_string(), score, found->second});
  }
  std::sort(order.begin(), order.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return total_less(b.score, a.score);
    return a.id < b.id;
  });

  // Only the hits of the page are worth their summaries and snippets.
  PageWindow window =
      PageWindow::of(order.size(), args.offset, args.limit, kDefaultPage, kLargestPage);
  Page<SearchHit> page;
  page.total = order.size();
  page.offset = window.offset;
  page.next_offset = window.next_offset;
  page.unreadable_files = unreadable_files();
  page.semantic = std::move(nearest.status);
  for (uint64_t at = window.offset; at < window.end; ++at) {
    const NotesDocument& doc = *order[at].doc;
    SearchHit hit{MeetingSummary::from_doc(doc), "", {}};
    if (auto lex = lexical_of.find(&doc); lex != lexical_of.end()) {
      const std::vector<const Chunk*>& chunks = lex->second->chunks;
      for (size_t i = 0; i < chunks.size() && i < kSnippets; ++i) {
        hit.snippets.push_back(doc.snippet(*chunks[i], terms));
      }
      hit.match = neighbours.count(doc.meeting.id) > 0 ? "both" : "lexical";
    } else {
      hit.snippets.push_back({ChunkField::Notes,
                              Terms::excerpt(doc.semantic_text, {}, NotesDocument::kSnippetWidth),
                              std::nullopt, std::nullopt});
      hit.match = "semantic";
    }
    page.items.push_back(std::move(hit));
  }
  return page;
}

}  // namespace sonvale
