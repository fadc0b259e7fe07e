#include "data/notes/notes_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <unordered_set>

#include "data/model/fold_unicode.h"
#include "data/model/total_order.h"
#include "data/notes/terms.h"
#include "support/check.h"
#include "support/named_thread.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

inline uint64_t get_varint(const uint8_t*& at) {
  // Most numbers of the postings fit one byte.
  if (*at < 0x80) return *at++;
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    uint8_t byte = *at++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// One document's block in a term's postings.
struct Block {
  uint32_t slot;
  uint64_t chunks;  // how many of its chunks hold the term
  // Bounds over those chunks: the largest count, the least length and the
  // fields (a bit each), so that a query can bound the document's score.
  uint64_t most_count;
  uint64_t least_length;
  uint64_t fields;
  const uint8_t* body;  // (chunk distance, count) pairs
  const uint8_t* end;
};

[[gnu::always_inline]] inline Block read_block(const uint8_t*& at) {
  Block block{};
  block.slot = static_cast<uint32_t>(get_varint(at));
  block.chunks = get_varint(at);
  block.most_count = get_varint(at);
  block.least_length = get_varint(at);
  block.fields = get_varint(at);
  uint64_t bytes = get_varint(at);
  block.body = at;
  block.end = at + bytes;
  at = block.end;
  return block;
}

// The words of a folded phrase made of ASCII letters and digits between
// runs of spaces; none for any other phrase.
std::optional<std::vector<std::string_view>> plain_words(std::string_view phrase) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < phrase.size()) {
    if (phrase[at] == ' ') {
      ++at;
      continue;
    }
    const size_t begin = at;
    while (at < phrase.size() && phrase[at] != ' ') {
      const char c = phrase[at];
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
      ++at;
    }
    words.push_back(phrase.substr(begin, at - begin));
  }
  return words;
}

// The weights a score bound takes from a block's header: the heaviest
// weight of each set of fields, and the sum of the first c chunk weights
// (1, 1/2, 1/4, ...).
struct BoundWeights {
  static constexpr size_t kFields = std::size(Ranker::kFieldWeights);
  static_assert(static_cast<size_t>(ChunkField::Transcript) + 1 == kFields, "a weight per field");
  std::array<double, size_t{1} << kFields> heaviest{};
  std::array<double, Ranker::kBestChunks + 1> first_weights{};
  constexpr BoundWeights() {
    for (size_t mask = 0; mask < heaviest.size(); ++mask) {
      for (size_t f = 0; f < kFields; ++f) {
        if ((mask >> f) & 1) heaviest[mask] = std::max(heaviest[mask], Ranker::kFieldWeights[f]);
      }
    }
    double weight = 1;
    for (size_t c = 1; c < first_weights.size(); ++c, weight /= 2) {
      first_weights[c] = first_weights[c - 1] + weight;
    }
  }
};
constexpr BoundWeights kBoundWeights;

}  // namespace

void NotesIndex::Prepared::add_chunk(const Chunk& shape, const TermCounts& counts) {
  support::expect(!sealed_, "postings are added to before they are sealed");
  const auto chunk = static_cast<uint32_t>(chunks_++);
  chunk_shapes_.emplace_back(shape.field, shape.length);
  const auto text_of = [&](uint32_t n) -> const std::string& { return terms_[n].text; };
  for (const auto& [term, count] : counts) {
    const auto [number, added] = numbers_.find_or_add(term, text_of);
    if (added) terms_.push_back(Term{term});
    ++terms_[number].chunks;
    entries_.push_back(Entry{number, chunk, count});
  }
}

void NotesIndex::Prepared::seal() {
  if (sealed_) return;
  sealed_ = true;
  // The entries placed term by term, each term's in chunk order as they came.
  std::vector<size_t> next(terms_.size());
  size_t at = 0;
  for (size_t n = 0; n < terms_.size(); ++n) {
    next[n] = at;
    at += terms_[n].chunks;
  }
  std::vector<Entry> by_term(entries_.size());
  for (const Entry& entry : entries_) by_term[next[entry.term]++] = entry;
  entries_ = {};
  numbers_ = {};
  chunk_shapes_ = {};
  for (size_t from = 0; from < by_term.size();) {
    Term& term = terms_[by_term[from].term];
    term.begin = body_.size();
    uint32_t last_chunk = 0;
    term.least_length = UINT32_MAX;
    for (size_t k = from; k < from + term.chunks; ++k) {
      static_assert(static_cast<int>(ChunkField::Transcript) < 8, "a field fits three bits");
      const auto [field, length] = chunk_shapes_[by_term[k].chunk];
      term.most_count = std::max<uint64_t>(term.most_count, by_term[k].count);
      term.least_length = std::min<uint64_t>(term.least_length, length);
      term.fields |= uint64_t{1} << static_cast<unsigned>(field);
      put_varint(body_, by_term[k].chunk - last_chunk);
      put_varint(body_, uint64_t{by_term[k].count} << 3 | static_cast<uint64_t>(field));
      put_varint(body_, length);
      last_chunk = by_term[k].chunk;
    }
    term.size = body_.size() - term.begin;
    from += term.chunks;
  }
  std::vector<uint8_t> shard(terms_.size());
  shard_begin_.fill(0);
  for (size_t n = 0; n < terms_.size(); ++n) {
    shard[n] = static_cast<uint8_t>(shard_of(terms_[n].text));
    ++shard_begin_[shard[n] + 1];
  }
  for (size_t s = 0; s < kShards; ++s) shard_begin_[s + 1] += shard_begin_[s];
  std::array<uint32_t, kShards> next_of = {};
  std::copy(shard_begin_.begin(), shard_begin_.end() - 1, next_of.begin());
  by_shard_.resize(terms_.size());
  for (size_t n = 0; n < terms_.size(); ++n)
    by_shard_[next_of[shard[n]]++] = static_cast<uint32_t>(n);
}

void NotesIndex::add(const NotesDocument& doc) {
  Prepared prepared;
  for (const Chunk& chunk : doc.chunks) prepared.add_chunk(chunk, doc.term_counts(chunk));
  add(doc, std::move(prepared));
}

void NotesIndex::add(const NotesDocument& doc, Prepared prepared) {
  const Added one{&doc, &prepared};
  add_all(std::span(&one, 1), 1);
}

void NotesIndex::add_all(std::span<const Added> docs, size_t threads) {
  std::vector<uint32_t> slot_of_doc;
  slot_of_doc.reserve(docs.size());
  for (const auto& [doc, prepared] : docs) {
    support::expect(prepared->chunk_count() == doc->chunks.size(),
                    "postings prepared for the document");
    support::expect(slot_of_.find(doc) == DocumentSlots::kNone,
                    "document added to the notes index once");
    uint32_t slot;
    if (!free_slots_.empty()) {
      slot = free_slots_.back();
      free_slots_.pop_back();
    } else {
      slot = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    uint64_t total_length = 0;
    for (const Chunk& chunk : doc->chunks) total_length += chunk.length;
    slots_[slot] = Slot{doc, total_length, doc->chunks.size()};
    slot_of_.insert(doc, slot);
    slot_of_doc.push_back(slot);
    prepared->seal();
  }

  // Each shard takes the documents in the given order, so that every
  // term's blocks lie as one thread would have laid them.
  std::array<std::vector<std::pair<const std::string*, const Postings*>>, kShards> new_terms;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s; (s = next.fetch_add(1)) < kShards;) {
      Shard& shard = postings_[s];
      for (size_t d = 0; d < docs.size(); ++d) {
        const Prepared& prepared = *docs[d].second;
        for (uint32_t k = prepared.shard_begin_[s]; k < prepared.shard_begin_[s + 1]; ++k) {
          const Prepared::Term& term = prepared.terms_[prepared.by_shard_[k]];
          auto [at, added] = shard.try_emplace(term.text);
          if (added) new_terms[s].emplace_back(&at->first, &at->second);
          std::vector<uint8_t>& out = at->second;
          put_varint(out, slot_of_doc[d]);
          put_varint(out, term.chunks);
          put_varint(out, term.most_count);
          put_varint(out, term.least_length);
          put_varint(out, term.fields);
          put_varint(out, term.size);
          const auto body = prepared.body_.begin() + static_cast<std::ptrdiff_t>(term.begin);
          out.insert(out.end(), body, body + static_cast<std::ptrdiff_t>(term.size));
        }
      }
    }
  };
  // A thread the system will not start leaves its share to the others.
  std::vector<std::thread> pool;
  for (size_t t = 1; t < std::min(threads, kShards); ++t) {
    auto started = support::start_named_thread("notes index", work);
    if (!started.ok()) break;
    pool.push_back(std::move(*started));
  }
  work();
  for (std::thread& thread : pool) thread.join();
  for (const auto& shard_terms : new_terms) {
    for (const auto& [term, list] : shard_terms) {
      by_term_.emplace(*term, list);
      by_reversed_term_.emplace(std::string(term->rbegin(), term->rend()), list);
    }
  }
}

void NotesIndex::remove(const NotesDocument& doc) {
  const uint32_t slot = slot_of_.find(&doc);
  if (slot == DocumentSlots::kNone) return;
  std::unordered_set<std::string> held;
  for (const Chunk& chunk : doc.chunks) {
    Terms::each(doc.text_of(chunk), [&](std::string_view term) { held.emplace(term); });
  }
  for (const std::string& term : held) {
    Shard& shard = postings_[shard_of(term)];
    auto list = shard.find(term);
    if (list == shard.end()) continue;
    std::vector<uint8_t>& bytes = list->second;
    const uint8_t* at = bytes.data();
    const uint8_t* end = at + bytes.size();
    while (at < end) {
      const uint8_t* start = at;
      Block block = read_block(at);
      if (block.slot != slot) continue;
      bytes.erase(bytes.begin() + (start - bytes.data()), bytes.begin() + (at - bytes.data()));
      break;
    }
    if (bytes.empty()) erase_term(shard, list);
  }
  slots_[slot] = Slot{};
  free_slots_.push_back(slot);
  slot_of_.erase(&doc);
}

size_t NotesIndex::shard_of(std::string_view term) {
  return std::hash<std::string_view>{}(term) % kShards;
}

const NotesIndex::Postings* NotesIndex::find(const std::string& term) const {
  const Shard& shard = postings_[shard_of(term)];
  auto found = shard.find(term);
  return found == shard.end() ? nullptr : &found->second;
}

void NotesIndex::erase_term(Shard& shard, Shard::iterator term) {
  by_term_.erase(term->first);
  by_reversed_term_.erase(std::string(term->first.rbegin(), term->first.rend()));
  shard.erase(term);
}

void NotesIndex::clear() {
  by_term_.clear();
  by_reversed_term_.clear();
  for (Shard& shard : postings_) shard.clear();
  slots_.clear();
  free_slots_.clear();
  slot_of_.clear();
}

size_t NotesIndex::postings_bytes() const {
  size_t bytes = 0;
  for (const Shard& shard : postings_) {
    for (const auto& [term, list] : shard) bytes += term.size() + list.capacity();
  }
  return bytes;
}

std::vector<RankHit> NotesIndex::rank(std::span<const NotesDocument* const> documents,
                                      std::span<const std::string> terms,
                                      std::string_view query) const {
  return rank_best(documents, terms, query, SIZE_MAX).best;
}

NotesIndex::Ranking NotesIndex::rank_best(std::span<const NotesDocument* const> documents,
                                          std::span<const std::string> terms,
                                          std::string_view query, size_t best) const {
  const size_t t = terms.size();
  std::vector<const Postings*> lists(t, nullptr);
  bool listed_any = false;
  for (size_t i = 0; i < t; ++i) {
    lists[i] = find(terms[i]);
    listed_any |= lists[i] != nullptr;
  }
  // No chunk of any document holds a term: nothing to place or count.
  if (!listed_any) return Ranking{};

  // The documents' places in the given order, their chunks numbered one
  // after the other from `first_chunk`.
  std::vector<int64_t> position(slots_.size(), -1);
  std::vector<uint64_t> first_chunk(documents.size() + 1, 0);
  uint64_t total_length = 0;
  for (size_t i = 0; i < documents.size(); ++i) {
    const uint32_t slot = slot_of_.find(documents[i]);
    support::expect(slot != DocumentSlots::kNone, "ranked document is in the notes index");
    position[slot] = static_cast<int64_t>(i);
    first_chunk[i + 1] = first_chunk[i] + slots_[slot].chunks;
    total_length += slots_[slot].total_length;
  }
  const uint64_t n = first_chunk[documents.size()];
  if (n == 0) return Ranking{};

  // Each touched document's block of each term, found in one pass over the
  // postings that also counts the chunks holding each term.
  struct Span {
    const uint8_t* body = nullptr;  // none: the document lacks the term
    const uint8_t* end = nullptr;
    uint64_t chunks = 0;
    uint64_t most_count = 0;
    uint64_t least_length = 0;
    uint64_t fields = 0;
  };
  std::vector<int32_t> touched(documents.size(), -1);  // into `spans`, by t
  std::vector<Span> spans;
  spans.reserve(documents.size() * t);
  std::vector<uint64_t> df(t, 0);
  for (size_t i = 0; i < t; ++i) {
    if (lists[i] == nullptr) continue;
    const uint8_t* at = lists[i]->data();
    const uint8_t* end = at + lists[i]->size();
    while (at < end) {
      Block block = read_block(at);
      if (position[block.slot] < 0) continue;
      df[i] += block.chunks;
      int32_t& k = touched[static_cast<size_t>(position[block.slot])];
      if (k < 0) {
        k = static_cast<int32_t>(spans.size() / t);
        spans.resize(spans.size() + t);
      }
      Span& span = spans[static_cast<size_t>(k) * t + i];
      span.body = block.body;
      span.end = block.end;
      span.chunks = block.chunks;
      span.most_count = block.most_count;
      span.least_length = block.least_length;
      span.fields = block.fields;
    }
  }
  const double avgdl = std::max(1.0, static_cast<double>(total_length) / static_cast<double>(n));
  std::vector<std::optional<double>> idf(t);
  bool found_any = false;
  for (size_t i = 0; i < t; ++i) {
    if (df[i] == 0) continue;
    double d = static_cast<double>(df[i]);
    idf[i] = std::log((static_cast<double>(n) - d + 0.5) / (d + 0.5) + 1.0);
    found_any = true;
  }
  if (!found_any) return Ranking{};
  std::optional<std::string> phrase;
  if (t >= 2) phrase = fold_unicode(support::trim_white_space(query));
  const std::optional<std::vector<uint64_t>> may_hold =
      phrase ? phrase_candidates(*phrase, position, first_chunk) : std::nullopt;

  // Per document, its blocks are walked side by side in chunk order; each
  // chunk's sum is taken term by term in query order, from zero, as the
  // plain walk takes it, so that it comes out the same.
  struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    uint64_t chunk;
    uint64_t tf;
    size_t field;
    uint64_t length;
    bool live;
    void next() {
      live = at < end;
      if (!live) return;
      chunk += get_varint(at);
      const uint64_t count_and_field = get_varint(at);
      tf = count_and_field >> 3;
      field = static_cast<size_t>(count_and_field & 7);
      length = get_varint(at);
    }
  };
  std::vector<Cursor> cursors(t);
  // A term's share of a chunk's sum depends only on its count and the
  // chunk's length: the shares of small counts and lengths are worked out
  // once per query, with the same arithmetic.
  constexpr uint64_t kKeptCounts = 4, kKeptLengths = 256;
  std::vector<double> shares(t * kKeptCounts * kKeptLengths, -1.0);
  const auto share = [&](size_t i, uint64_t count, uint64_t length) {
    const auto work_out = [&] {
      const double norm =
          Ranker::kK1 * (1.0 - Ranker::kB + Ranker::kB * static_cast<double>(length) / avgdl);
      const double tf = static_cast<double>(count);
      return *idf[i] * tf * (Ranker::kK1 + 1.0) / (norm + tf);
    };
    if (count >= kKeptCounts || length >= kKeptLengths) return work_out();
    double& kept = shares[(i * kKeptCounts + count) * kKeptLengths + length];
    if (kept < 0) kept = work_out();
    return kept;
  };
  // A bound above any score a document can have, from its blocks' bounds
  // alone. A chunk's score is a sum over the terms of the term's share
  // weighed by the chunk's field and phrase factor; weighing the best three
  // chunks 1, 1/2, 1/4 is at most weighing each term's own best three
  // weighed shares so (the weights fall, so sorting the shares of one term
  // can only raise its weighed sum). Each weighed share of a term is at most
  // its share at its largest count and least length times the heaviest of
  // its fields and the phrase factor where a chunk of the document can hold
  // the phrase; a term in c chunks counts its first c weights alone. It is
  // raised a little above the arithmetic, so that rounding cannot take a
  // score past it.
  const auto score_bound = [&](size_t p) {
    const Span* doc_spans = spans.data() + static_cast<size_t>(touched[p]) * t;
    double sum = 0;
    size_t held = 0;
    for (size_t i = 0; i < t; ++i) {
      const Span& span = doc_spans[i];
      if (span.body == nullptr) continue;
      ++held;
      sum += share(i, span.most_count, span.least_length) * kBoundWeights.heaviest[span.fields] *
             kBoundWeights.first_weights[std::min<uint64_t>(span.chunks, Ranker::kBestChunks)];
    }
    bool phrase_may = phrase.has_value();
    if (phrase_may && may_hold) {
      phrase_may = false;
      const uint64_t from = first_chunk[p], to = first_chunk[p + 1];
      for (uint64_t w = from / 64; w <= (to - 1) / 64 && !phrase_may; ++w) {
        uint64_t bits = (*may_hold)[w];
        if (w == from / 64) bits &= ~uint64_t{0} << (from % 64);
        if (w == (to - 1) / 64 && to % 64 != 0) bits &= ~uint64_t{0} >> (64 - to % 64);
        phrase_may = bits != 0;
      }
    }
    const double base = sum * (phrase_may ? Ranker::kPhraseFactor : 1.0);
    const double coverage = static_cast<double>(held) / static_cast<double>(t == 0 ? 1 : t);
    return base * (Ranker::kCoverageWeight + Ranker::kCoverageWeight * coverage) * (1 + 1e-9);
  };
  // Each scoring document's score and its matching chunks, best first, in
  // `chunk_lists`; `place` is its place in the given order.
  struct Scored {
    double score;
    const NotesDocument* doc;
    size_t place;
    size_t begin;
    size_t end;
  };
  std::vector<const Chunk*> chunk_lists;
  std::vector<std::pair<double, const Chunk*>> matching;
  const auto score_document = [&](size_t p) -> std::optional<Scored> {
    const NotesDocument& doc = *documents[p];
    const Span* doc_spans = spans.data() + static_cast<size_t>(touched[p]) * t;
    size_t held = 0;
    for (size_t i = 0; i < t; ++i) {
      cursors[i] = Cursor{doc_spans[i].body, doc_spans[i].end, 0, 0, 0, 0, false};
      if (doc_spans[i].body == nullptr) continue;
      ++held;
      cursors[i].next();
    }
    matching.clear();
    for (;;) {
      const Cursor* least = nullptr;
      for (const Cursor& cursor : cursors) {
        if (cursor.live && (least == nullptr || cursor.chunk < least->chunk)) least = &cursor;
      }
      if (least == nullptr) break;
      const uint64_t c = least->chunk;
      const size_t field = least->field;
      const uint64_t length = least->length;
      const Chunk* chunk = doc.chunks.data() + c;
      double s = 0;
      for (size_t i = 0; i < t; ++i) {
        Cursor& cursor = cursors[i];
        if (!cursor.live || cursor.chunk != c) continue;
        s += share(i, cursor.tf, length);
        cursor.next();
      }
      if (!(s > 0)) continue;
      const uint64_t at = first_chunk[p] + c;
      if (phrase && (!may_hold || (((*may_hold)[at / 64] >> (at % 64)) & 1) != 0) &&
          doc.holds_phrase(*chunk, *phrase)) {
        s *= Ranker::kPhraseFactor;
      }
      matching.emplace_back(s * Ranker::kFieldWeights[field], chunk);
    }
    if (matching.empty()) return std::nullopt;
    // Best first, equal scores in chunk order: an insertion sort, as a
    // document holds few matching chunks.
    for (size_t k = 1; k < matching.size(); ++k) {
      const auto m = matching[k];
      size_t j = k;
      for (; j > 0 && total_less(matching[j - 1].first, m.first); --j) {
        matching[j] = matching[j - 1];
      }
      matching[j] = m;
    }
    double base = 0, weight = 1;
    for (size_t k = 0; k < matching.size() && k < Ranker::kBestChunks; ++k, weight /= 2) {
      base += matching[k].first * weight;
    }
    double coverage = static_cast<double>(held) / static_cast<double>(t == 0 ? 1 : t);
    const size_t begin = chunk_lists.size();
    for (const auto& m : matching) chunk_lists.push_back(m.second);
    return Scored{base * (Ranker::kCoverageWeight + Ranker::kCoverageWeight * coverage), &doc, p,
                  begin, chunk_lists.size()};
  };
  // Best first, equal scores in document order.
  const auto by_order = [](const Scored& a, const Scored& b) {
    if (total_less(b.score, a.score)) return true;
    if (total_less(a.score, b.score)) return false;
    return a.place < b.place;
  };

  // Every touched document scores: each of its chunks in a block holds a
  // term at least once, and every term with a block has a positive weight.
  std::vector<size_t> places;
  for (size_t p = 0; p < documents.size(); ++p) {
    if (touched[p] >= 0) places.push_back(p);
  }
  std::vector<Scored> scored;
  Ranking ranking;
  if (best >= places.size()) {
    for (size_t p : places) {
      if (std::optional<Scored> one = score_document(p)) scored.push_back(*one);
    }
    ranking.total = scored.size();
  } else {
    // Only the best can be on the page: documents are scored from the
    // highest bound on their score down, and once a bound is below the
    // least of the best scored so far, no document left can enter them.
    ranking.total = places.size();
    std::vector<std::pair<double, size_t>> bounds;
    bounds.reserve(places.size());
    for (size_t p : places) bounds.emplace_back(score_bound(p), p);
    // Taken highest first from a heap, as only the first are usually taken.
    const auto by_bound = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::make_heap(bounds.begin(), bounds.end(), by_bound);
    // A heap of the best so far, the least of them on top.
    for (auto top = bounds.end(); top != bounds.begin(); --top) {
      std::pop_heap(bounds.begin(), top, by_bound);
      const auto [bound, p] = *(top - 1);
      if (best == 0 || (scored.size() == best && bound < scored.front().score)) break;
      std::optional<Scored> one = score_document(p);
      if (!one) continue;
      if (scored.size() < best) {
        scored.push_back(*one);
        std::push_heap(scored.begin(), scored.end(), by_order);
      } else if (by_order(*one, scored.front())) {
        std::pop_heap(scored.begin(), scored.end(), by_order);
        scored.back() = *one;
        std::push_heap(scored.begin(), scored.end(), by_order);
      }
    }
  }
  const size_t kept = std::min(best, scored.size());
  if (kept == scored.size()) {
    std::sort(scored.begin(), scored.end(), by_order);
  } else {
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept),
                      scored.end(), by_order);
  }
  ranking.best.reserve(kept);
  for (size_t k = 0; k < kept; ++k) {
    const Scored& hit = scored[k];
    ranking.best.push_back(RankHit{
        hit.doc,
        std::vector<const Chunk*>(chunk_lists.begin() + static_cast<std::ptrdiff_t>(hit.begin),
                                  chunk_lists.begin() + static_cast<std::ptrdiff_t>(hit.end)),
        hit.score});
  }
  return ranking;
}

// A chunk whose folded text holds a phrase of plain words w1 .. wk has, at
// each place the phrase is found, runs of word characters that the
// tokeniser makes into terms: w2 .. wk-1 exactly, as spaces bound them;
// one that starts with the term of wk, which only a space bounds before (a
// cut "s" or "'s" comes off the end of the run, never off wk); and, when
// w1 is longer than one character and does not end in "s", one that ends
// with w1, which only a space bounds after (no cut can then touch its
// end). So only chunks holding a term of every one of these groups can hold
// the phrase; the others are never read. Empty for a phrase of other
// characters, which every scored chunk is checked for.
std::optional<std::vector<uint64_t>> NotesIndex::phrase_candidates(
    std::string_view phrase, const std::vector<int64_t>& position,
    const std::vector<uint64_t>& first_chunk) const {
  std::optional<std::vector<std::string_view>> words = plain_words(phrase);
  if (!words || words->size() < 2) return std::nullopt;
  const std::string_view first = words->front();
  const std::vector<std::string> last = Terms::of(words->back());
  if (last.size() != 1) return std::nullopt;

  std::vector<std::vector<const Postings*>> groups;
  for (size_t w = 1; w + 1 < words->size(); ++w) {
    const std::vector<std::string> term = Terms::of((*words)[w]);
    if (term.size() != 1) return std::nullopt;
    groups.push_back({});
    if (const Postings* found = find(term[0])) groups.back().push_back(found);
  }
  groups.push_back({});
  const std::string_view start = last[0];
  for (auto it = by_term_.lower_bound(start); it != by_term_.end() && it->first.starts_with(start);
       ++it) {
    groups.back().push_back(it->second);
  }
  if (first.size() >= 2 && first.back() != 's') {
    groups.push_back({});
    const std::string end(first.rbegin(), first.rend());
    for (auto it = by_reversed_term_.lower_bound(end);
         it != by_reversed_term_.end() && it->first.starts_with(end); ++it) {
      groups.back().push_back(it->second);
    }
  }

  // The chunks of every group, one bit each: a group's chunks are marked in
  // `met`, which then narrows `pass`.
  const size_t words_of_bits = static_cast<size_t>(first_chunk.back() / 64 + 1);
  std::vector<uint64_t> pass(words_of_bits, ~uint64_t{0});
  std::vector<uint64_t> met(words_of_bits);
  for (const std::vector<const Postings*>& group : groups) {
    std::fill(met.begin(), met.end(), 0);
    for (const Postings* list : group) {
      const uint8_t* at = list->data();
      const uint8_t* end = at + list->size();
      while (at < end) {
        Block block = read_block(at);
        if (position[block.slot] < 0) continue;
        const uint64_t base = first_chunk[static_cast<size_t>(position[block.slot])];
        uint64_t chunk = 0;
        for (const uint8_t* entry = block.body; entry < block.end;) {
          chunk += get_varint(entry);
          (void)get_varint(entry);
          (void)get_varint(entry);
          met[(base + chunk) / 64] |= uint64_t{1} << ((base + chunk) % 64);
        }
      }
    }
    for (size_t w = 0; w < words_of_bits; ++w) pass[w] &= met[w];
  }
  return pass;
}

}  // namespace sonvale
