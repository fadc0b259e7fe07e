// NotesIndex: the inverted index of the notes library's chunks, so that a
// query touches only the chunks that hold its terms.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/notes/document_slots.h"
#include "data/notes/notes_document.h"
#include "data/notes/ranker.h"
#include "data/notes/term_slots.h"

namespace sonvale {

// For each term, the chunks that hold it with its count there, in compact
// postings: per document one block (its slot, the number of its chunks that
// hold the term, their largest count of it, their least length, their fields
// as bits, the block's byte length), then for each of those chunks in
// order the distance from the previous chunk index, the count times eight
// plus the chunk's field and the chunk's length, all as variable-length
// integers: a query then reads no chunk to score it. A document is added once when it is read and
// removed before it is dropped or replaced, touching only its own terms.
class NotesIndex {
  // The terms are kept in shards by their hash, so that documents can be
  // added to the shards side by side.
  static constexpr size_t kShards = 16;

 public:
  // A document's postings, encoded apart from the index (on any thread)
  // from the term counts of its chunks, given in chunk order as the
  // document's constructor makes them.
  class Prepared {
   public:
    void add_chunk(const Chunk& chunk, const TermCounts& counts);
    // Encodes what was added, so that `add` only copies it; `add` seals
    // postings that are not sealed yet.
    void seal();
    size_t chunk_count() const { return chunks_; }

   private:
    friend class NotesIndex;
    struct Term {
      std::string text;
      uint64_t chunks = 0;  // how many chunks hold it
      uint64_t most_count = 0;    // the largest count of it in a chunk
      uint64_t least_length = 0;  // the least length of a chunk holding it
      uint64_t fields = 0;        // the fields of those chunks, a bit each
      size_t begin = 0;     // its (distance, count) pairs in `body_`, once sealed
      size_t size = 0;
    };
    // Once sealed: the numbers of the terms of each shard of the index,
    // shard by shard; shard s's are [shard_begin_[s], shard_begin_[s + 1]).
    // One term of one chunk, in the order the chunks came.
    struct Entry {
      uint32_t term;
      uint32_t chunk;
      uint32_t count;
    };
    std::vector<Term> terms_;  // in order of first sight
    TermSlots numbers_;        // of `terms_`
    std::vector<Entry> entries_;
    // Each chunk's field and length, by chunk index.
    std::vector<std::pair<ChunkField, uint32_t>> chunk_shapes_;
    std::vector<uint32_t> by_shard_;
    std::array<uint32_t, kShards + 1> shard_begin_{};
    std::vector<uint8_t> body_;
    size_t chunks_ = 0;
    bool sealed_ = false;
  };

  NotesIndex() = default;
  // The term tables below point into `postings_`, which a copy would not
  // carry over; a move keeps its nodes where they are.
  NotesIndex(const NotesIndex&) = delete;
  NotesIndex& operator=(const NotesIndex&) = delete;
  NotesIndex(NotesIndex&&) = default;
  NotesIndex& operator=(NotesIndex&&) = default;

  // `doc` must stay where it is until `remove(doc)`. Without its prepared
  // postings they are made here.
  void add(const NotesDocument& doc, Prepared prepared);
  void add(const NotesDocument& doc);
  // Adds the documents as `add` would one after the other, each with its
  // prepared postings, filling the terms' postings on up to `threads`
  // threads, each thread a share of the terms.
  using Added = std::pair<const NotesDocument*, Prepared*>;
  void add_all(std::span<const Added> docs, size_t threads);
  void remove(const NotesDocument& doc);
  void clear();
  bool holds(const NotesDocument& doc) const { return slot_of_.find(&doc) != DocumentSlots::kNone; }

  // The same hits as `Ranker::rank` over the same documents, which must all
  // be in the index, found through the postings of the terms alone.
  std::vector<RankHit> rank(std::span<const NotesDocument* const> documents,
                            std::span<const std::string> terms, std::string_view query) const;
  // The first `best` of those hits, in the same order, and how many hits
  // there are: only the best are ordered and given their chunk lists.
  struct Ranking {
    std::vector<RankHit> best;
    size_t total = 0;
  };
  Ranking rank_best(std::span<const NotesDocument* const> documents,
                    std::span<const std::string> terms, std::string_view query, size_t best) const;

  // Bytes held by the postings (the terms' texts included).
  size_t postings_bytes() const;

 private:
  struct Slot {
    const NotesDocument* doc = nullptr;
    uint64_t total_length = 0;  // the sum of its chunks' lengths
    uint64_t chunks = 0;        // how many chunks it has
  };
  using Postings = std::vector<uint8_t>;
  using Shard = std::unordered_map<std::string, Postings>;
  static size_t shard_of(std::string_view term);
  const Postings* find(const std::string& term) const;
  // One bit per chunk of the ranked documents (numbered as `rank` numbers
  // them): whether it can hold `phrase`; none when every chunk must be read.
  std::optional<std::vector<uint64_t>> phrase_candidates(
      std::string_view phrase, const std::vector<int64_t>& position,
      const std::vector<uint64_t>& first_chunk) const;
  void erase_term(Shard& shard, Shard::iterator term);

  std::array<Shard, kShards> postings_;
  // The terms of `postings_` in byte order, and spelt backwards in byte
  // order, so that a phrase finds the terms starting or ending with a word
  // as a range.
  std::map<std::string_view, const Postings*> by_term_;
  std::map<std::string, const Postings*> by_reversed_term_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_slots_;
  DocumentSlots slot_of_;
};

}  // namespace sonvale
