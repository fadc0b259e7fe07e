// The search of the notes library: keyword ranking fused with the meetings
// nearest in meaning.
#include <algorithm>
#include <set>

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

  // Each id's fused score: its lexical and then its semantic shares, added
  // in that order from zero.
  std::vector<std::pair<UpperUuid, double>> shares;
  shares.reserve(lexical.size() + nearest.ids.size());
  for (size_t r = 0; r < lexical.size(); ++r) {
    shares.emplace_back(lexical[r].document->meeting.id,
                        kLexicalWeight / (kFusionOffset + static_cast<double>(r + 1)));
  }
  std::set<UpperUuid> neighbours;
  for (size_t r = 0; r < nearest.ids.size(); ++r) {
    shares.emplace_back(nearest.ids[r],
                        kSemanticWeight / (kFusionOffset + static_cast<double>(r + 1)));
    neighbours.insert(nearest.ids[r]);
  }
  std::stable_sort(shares.begin(), shares.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  struct Scored {
    UpperUuid id;
    double score;
    const NotesDocument* doc;
  };
  std::vector<Scored> fused;
  for (const auto& [id, share] : shares) {
    if (fused.empty() || fused.back().id != id) fused.push_back({id, 0.0, nullptr});
    fused.back().score += share;
  }
  // Each id stands for the first document in library order that has it; an
  // id no filtered document has (a semantic neighbour filtered out) is
  // dropped.
  for (const NotesDocument* doc : documents) {
    auto found = std::lower_bound(fused.begin(), fused.end(), doc->meeting.id,
                                  [](const Scored& s, const UpperUuid& id) { return s.id < id; });
    if (found != fused.end() && found->id == doc->meeting.id && found->doc == nullptr) {
      found->doc = doc;
    }
  }
  std::vector<Scored> order;
  order.reserve(fused.size());
  for (const Scored& scored : fused) {
    if (scored.doc != nullptr) order.push_back(scored);
  }
  // Ids in byte order are ids in the order of their upper-case text.
  std::sort(order.begin(), order.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return total_less(b.score, a.score);
    return a.id < b.id;
  });
  const auto lexical_of = [&](const NotesDocument* doc) -> const RankHit* {
    for (const RankHit& hit : lexical) {
      if (hit.document == doc) return &hit;
    }
    return nullptr;
  };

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
    if (const RankHit* lex = lexical_of(&doc)) {
      const std::vector<const Chunk*>& chunks = lex->chunks;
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
