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
  const bool lexical_only = args.mode.value_or(SearchMode::Hybrid) == SearchMode::Lexical;

  // The page of `total` hits, without its items.
  PageWindow window;
  const auto page_of = [&](uint64_t total, std::string semantic) {
    window = PageWindow::of(total, args.offset, args.limit, kDefaultPage, kLargestPage);
    Page<SearchHit> page;
    page.total = total;
    page.offset = window.offset;
    page.next_offset = window.next_offset;
    page.unreadable_files = unreadable_files();
    page.semantic = std::move(semantic);
    return page;
  };
  const auto lexical_item = [&](const NotesDocument& doc, const RankHit& lex, bool neighbour) {
    SearchHit hit{MeetingSummary::from_doc(doc), neighbour ? "both" : "lexical", {}};
    hit.snippets.reserve(std::min(lex.chunks.size(), kSnippets));
    for (size_t i = 0; i < lex.chunks.size() && i < kSnippets; ++i) {
      hit.snippets.push_back(doc.snippet(*lex.chunks[i], terms));
    }
    return hit;
  };

  // Ranked by keywords alone, where every meeting id is held by one
  // document, the fused order is the keyword order (each rank's share is
  // less than the one before it) and each hit stands for its own document:
  // only the hits up to the page's end need ordering.
  if (lexical_only && ids_unique_ && !rank_by_walking_) {
    const uint64_t end =
        PageWindow::of(UINT64_MAX, args.offset, args.limit, kDefaultPage, kLargestPage).end;
    NotesIndex::Ranking ranking = index_.rank_best(
        documents, terms, query, static_cast<size_t>(std::min<uint64_t>(end, SIZE_MAX)));
    Page<SearchHit> page = page_of(ranking.total, "off");
    page.items.reserve(window.end - window.offset);
    for (uint64_t at = window.offset; at < window.end; ++at) {
      const RankHit& lex = ranking.best[at];
      page.items.push_back(lexical_item(*lex.document, lex, false));
    }
    return page;
  }

  std::vector<RankHit> lexical = rank_by_walking_ ? Ranker::rank(documents, terms, query)
                                                  : index_.rank(documents, terms, query);
  SemanticIndex::Nearest nearest{{}, "off"};
  if (!lexical_only) nearest = semantic_.nearest(services_, query, documents, kNeighbours);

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
  Page<SearchHit> page = page_of(order.size(), std::move(nearest.status));
  for (uint64_t at = window.offset; at < window.end; ++at) {
    const NotesDocument& doc = *order[at].doc;
    if (const RankHit* lex = lexical_of(&doc)) {
      page.items.push_back(lexical_item(doc, *lex, neighbours.count(doc.meeting.id) > 0));
    } else {
      page.items.push_back(SearchHit{
          MeetingSummary::from_doc(doc),
          "semantic",
          {{ChunkField::Notes, Terms::excerpt(doc.semantic_text, {}, NotesDocument::kSnippetWidth),
            std::nullopt, std::nullopt}}});
    }
  }
  return page;
}

}  // namespace sonvale
