/*
 * Builds and edits child lists that grow from a few inline entries to one chunk and then to an
 * array of 32-entry chunks. An inline list holds its own reference on each fragment, while a bound
 * chunk holds one reference per entry on behalf of all its holders. Appending takes over a
 * reference the caller already has and needs unshared storage; writing and shifting bind an unheld
 * list first, then copy what is shared. Prefixes and reused placements start from existing
 * storage, so most of the care here goes into keeping holder counts and fragment references in
 * step.
 */
#include "layout/tree/child_lists.h"

#include <algorithm>
#include <limits>

#include "layout/tree/fragment_arena.h"
#include "support/check.h"

namespace telso {

// The representation of a list, for the operations in this file.
struct ChildListAccess {
  using Kind = ChildList::Kind;
  ChildList& l;
  Kind& kind() { return l.kind_; }
  std::uint8_t& count() { return l.count_; }
  bool& holding() { return l.holding_; }
  std::uint16_t& expected() { return l.expected_; }
  std::array<ChildEntry, ChildList::kInlineCapacity>& inline_entries() { return l.inline_; }
  std::weak_ptr<ChildStore>& store() { return l.store_; }
  std::shared_ptr<ChildChunk>& chunk() { return l.chunk_; }
  std::shared_ptr<ChunkArray>& chunks() { return l.chunks_; }
  std::uint32_t& length() { return l.length_; }
};

namespace {

using Kind = ChildList::Kind;
constexpr char kWrittenAlone[] = "a list written alone";
constexpr char kChildsChunk[] = "a child's chunk";

// Compares ownership rather than locking, so the answer holds even when the store behind the weak
// pointer is already gone.
bool same_store(const std::weak_ptr<ChildStore>& a, const std::shared_ptr<PageStore>& b) {
  const std::weak_ptr<ChildStore> w = b;
  return !a.owner_before(w) && !w.owner_before(a);
}

void retain_one(PageStore& store, FragmentId id) {
  retain_fragment(*store.borrow_mut(), id);
}

// The chunk starts with one holder but retains nothing: the references for the entries put into it
// must come from the caller.
std::shared_ptr<ChildChunk> new_bound_chunk(const std::shared_ptr<PageStore>& store,
                                            std::size_t capacity) {
  auto chunk = std::make_shared<ChildChunk>();
  chunk->entries.reserve(capacity);
  chunk->store = store;
  chunk->holders = 1;
  return chunk;
}

// Copy on write: a chunk shared with another list is replaced by a copy
// bound to this store; the old chunk loses this list as a holder, and when
// that was its last holder its fragments are released later, through the
// queue.
void own_chunk(std::shared_ptr<ChildChunk>& chunk, const std::shared_ptr<PageStore>& store) {
  // The pointer's use count decides, not the holder count, because a retired record or an unheld
  // copy can point at the chunk without being counted as a holder.
  if (chunk.use_count() > 1) {
    auto copy = std::make_shared<ChildChunk>();
    copy->entries = chunk->entries;
    // The copy has no holder yet, so binding it retains every fragment. This happens before the
    // old chunk can be retired, so no fragment loses its last reference in between.
    child_chunk_bind(store, *copy);
    std::shared_ptr<ChildChunk> old = std::exchange(chunk, std::move(copy));
    if (old->holders > 0 && --old->holders == 0) {
      RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::Chunk, 0);
      r.chunk = std::move(old);
      retire_push(*store, std::move(r));
    }
  }
  support::expect(chunk.use_count() == 1, kWrittenAlone);
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void shift_entries(std::vector<ChildEntry>& entries, std::size_t from, std::int32_t delta) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    entries[i].y = saturating_add(entries[i].y, delta);
  }
}

}  // namespace

// The first holder retains the fragments and later ones are just counted. Three lists sharing a
// full chunk therefore make 3 holders but 32 references, which fall due when the holder count
// reaches 0.
void child_chunk_bind(const std::shared_ptr<PageStore>& store, ChildChunk& chunk) {
  if (chunk.holders > 0) {
    ++chunk.holders;
    return;
  }
  chunk.store = store;
  chunk.holders = 1;
  auto state = store->borrow_mut();
  for (const ChildEntry& e : chunk.entries) retain_fragment(*state, e.fragment);
}

// Copies the array of pointers, not the chunks. Each chunk then has one more pointer to it, which
// makes own_chunk copy it before a write, while the holder counts stay as they were.
void make_chunk_list_unique(std::shared_ptr<ChunkArray>& chunks) {
  if (chunks.use_count() == 1) return;
  chunks = std::make_shared<ChunkArray>(*chunks);
}

// The list must not be holding already, or its references would be taken twice. An empty list has
// nothing to retain and is left not holding.
void child_list_bind(ChildList& list, const std::shared_ptr<PageStore>& store) {
  ChildListAccess a{list};
  switch (a.kind()) {
    case Kind::Empty:
      return;
    case Kind::Inline:
      for (std::uint8_t i = 0; i < a.count(); ++i)
        retain_one(*store, a.inline_entries()[i].fragment);
      a.store() = store;
      a.holding() = true;
      return;
    case Kind::Chunk:
    case Kind::Chunks:
      break;
  }
  // A chunk names a single store, so one held for another store cannot take a holder from this
  // one. It is replaced by a copy without holders, which the bind below then binds here.
  const auto foreign = [&](const std::shared_ptr<ChildChunk>& c) {
    return c->holders > 0 && !same_store(c->store, store);
  };
  const auto unbound_copy = [](const std::shared_ptr<ChildChunk>& c) {
    auto copy = std::make_shared<ChildChunk>();
    copy->entries = c->entries;
    return copy;
  };
  if (a.kind() == Kind::Chunk) {
    if (foreign(a.chunk())) a.chunk() = unbound_copy(a.chunk());
    child_chunk_bind(store, *a.chunk());
  } else {
    if (std::any_of(a.chunks()->begin(), a.chunks()->end(), foreign)) {
      // The array is made unique before its pointers are replaced, since other lists sharing it
      // must keep their own chunks.
      make_chunk_list_unique(a.chunks());
      for (auto& c : *a.chunks()) {
        if (foreign(c)) c = unbound_copy(c);
      }
    }
    for (auto& c : *a.chunks()) child_chunk_bind(store, *c);
  }
  a.holding() = true;
}

// No reference is released here. A chunk keeps its store and holder count, as those live in the
// chunk and not in the list.
void child_list_release_to_slot(ChildList& list) {
  ChildListAccess a{list};
  a.holding() = false;
  if (a.kind() == Kind::Inline) a.store().reset();
}

void queue_slot_children(RetirementQueue& queue, ChildList& list) {
  ChildListAccess a{list};
  switch (a.kind()) {
    case Kind::Empty:
      return;
    case Kind::Inline:
      for (std::uint8_t i = 0; i < a.count(); ++i)
        queue.push(RetiredRecord::of(RetiredRecord::Kind::Fragment, a.inline_entries()[i].fragment));
      return;
    // The record shares the chunk pointer and the holder count is left alone, so giving up this
    // hold is left to whoever processes the record.
    case Kind::Chunk: {
      RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::ChildList, a.chunk()->entries.size());
      r.what = 1;
      r.chunk = a.chunk();
      queue.push(std::move(r));
      return;
    }
    case Kind::Chunks: {
      RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::ChildList, a.length());
      r.what = 2;
      r.chunks = a.chunks();
      queue.push(std::move(r));
      return;
    }
  }
}

void child_list_expect(ChildList& list, std::uint16_t expected) {
  ChildListAccess{list}.expected() = expected;
}

void child_list_push(ChildList& list, const std::shared_ptr<PageStore>& store, ChildEntry e) {
  ChildListAccess a{list};
  switch (a.kind()) {
    case Kind::Inline: {
      if (a.count() < ChildList::kInlineCapacity) {
        a.inline_entries()[a.count()++] = e;
        return;
      }
      // Room for at least 5 entries, the four moved ones and the new one; an expected count of 10
      // reserves 10, and one of 100 reserves 32. The inline references pass to the chunk with the
      // entries, so nothing is retained or released.
      auto chunk = new_bound_chunk(
          store,
          std::min<std::size_t>(std::max<std::size_t>(a.expected(), 5), ChildChunk::kCapacity));
      chunk->entries.assign(a.inline_entries().begin(), a.inline_entries().end());
      chunk->entries.push_back(e);
      a.store().reset();
      a.count() = 0;
      a.chunk() = std::move(chunk);
      a.kind() = Kind::Chunk;
      a.holding() = true;
      return;
    }
    case Kind::Empty: {
      a.chunk() = new_bound_chunk(store, 1);
      a.chunk()->entries.push_back(e);
      a.kind() = Kind::Chunk;
      a.holding() = true;
      // Dropping the expected count means later chunks of this list reserve one entry and grow as
      // needed.
      a.expected() = 0;
      return;
    }
    case Kind::Chunk:
    case Kind::Chunks:
      break;
  }
  const std::uint32_t length = list.size();
  // The last chunk still has room. At length 40 it is chunk 40 >> 5 = 1. The checks matter because
  // this path does not copy: a shared chunk would show the new entry to its other lists.
  if (length % ChildChunk::kCapacity != 0) {
    std::shared_ptr<ChildChunk>* chunk = &a.chunk();
    if (a.kind() == Kind::Chunks) {
      support::expect(a.chunks().use_count() == 1, kWrittenAlone);
      chunk = &(*a.chunks())[length >> 5];
    }
    support::expect(chunk->use_count() == 1, kWrittenAlone);
    (*chunk)->entries.push_back(e);
    if (a.kind() == Kind::Chunks) ++a.length();
    return;
  }
  // The last chunk is full, so a new one is sized by what is still expected: at length 32 with 50
  // expected, it reserves 18.
  const std::size_t capacity =
      length >= a.expected() ? 1
                             : std::min<std::size_t>(a.expected() - length, ChildChunk::kCapacity);
  auto fresh = new_bound_chunk(store, capacity);
  if (a.kind() == Kind::Chunk) {
    a.chunks() = std::make_shared<ChunkArray>(ChunkArray{std::move(a.chunk()), std::move(fresh)});
    a.chunk().reset();
    // Just the array form keeps a separate length; it starts at the 32 entries already present and
    // is raised below for the new one.
    a.length() = length;
    a.kind() = Kind::Chunks;
  } else {
    support::expect(a.chunks().use_count() == 1, kWrittenAlone);
    a.chunks()->push_back(std::move(fresh));
  }
  (*a.chunks())[length >> 5]->entries.push_back(e);
  ++a.length();
}

void child_list_append(ChildList& list, const std::shared_ptr<PageStore>& store, ChildEntry e) {
  ChildListAccess a{list};
  if (a.kind() == Kind::Empty) {
    a.kind() = Kind::Inline;
    a.count() = 0;
    a.holding() = true;
    a.store() = store;
  }
  child_list_push(list, store, e);
}

void child_list_write(ChildList& list, const std::shared_ptr<PageStore>& store, std::uint32_t i,
                      ChildEntry e) {
  ChildListAccess a{list};
  support::expect(a.kind() != Kind::Empty, kChildsChunk);
  if (a.kind() == Kind::Chunks) {
    support::expect((i >> 5) < a.chunks()->size(), kChildsChunk);
  }
  const ChildEntry old = list.at(i);
  // Writing an equal entry ends here, before any binding or copying, so shared chunks stay shared.
  if (old == e) return;
  // Binding gives the list its own hold on the old fragment, which the release at the end gives
  // back. It also gives own_chunk a holder to subtract.
  if (!list.holding()) child_list_bind(list, store);
  switch (a.kind()) {
    case Kind::Inline:
      a.inline_entries()[i] = e;
      break;
    case Kind::Chunk:
      own_chunk(a.chunk(), store);
      a.chunk()->entries.at(i) = e;
      break;
    case Kind::Chunks:
      make_chunk_list_unique(a.chunks());
      support::expect(a.chunks().use_count() == 1, kChildsChunk);
      own_chunk((*a.chunks())[i >> 5], store);
      (*a.chunks())[i >> 5]->entries.at(i & 31) = e;
      break;
    case Kind::Empty:
      break;
  }
  // A write that changes just the offset leaves the references alone. Otherwise the new fragment
  // is retained first, so anything reachable from both fragments keeps a reference throughout.
  if (old.fragment != e.fragment) {
    retain_one(*store, e.fragment);
    release_fragment(*store, old.fragment);
  }
}

ChildList child_list_prefix(const ChildList& source, const std::shared_ptr<PageStore>& store,
                            std::uint32_t n) {
  ChildList out;
  if (n == 0) return out;
  support::expect(source.size() >= n, "a child");
  ChildListAccess src{const_cast<ChildList&>(source)};
  ChildListAccess a{out};
  std::uint32_t from = 0;
  if (n > ChildList::kInlineCapacity) {
    // For n = 70, two whole chunks are shared and entries 64 to 69 are appended one by one. For n
    // = 20 nothing is shared and all 20 are appended.
    const std::uint32_t g = n >> 5;
    if (g == 1) {
      a.kind() = Kind::Chunk;
      // A single shared chunk is kept without an array. It is full, so the next append starts a
      // new chunk and never writes into the shared one.
      a.chunk() = src.kind() == Kind::Chunk ? src.chunk() : src.chunks()->front();
    } else if (g > 1) {
      a.kind() = Kind::Chunks;
      a.chunks() = std::make_shared<ChunkArray>(src.chunks()->begin(), src.chunks()->begin() + g);
      a.length() = g * 32;
    }
    child_list_bind(out, store);
    from = g * 32;
  }
  for (std::uint32_t i = from; i < n; ++i) {
    const ChildEntry e = source.at(i);
    // Appending takes over a reference, so one has to be taken for each entry first.
    retain_one(*store, e.fragment);
    child_list_append(out, store, e);
  }
  return out;
}

void child_list_shift_from(ChildList& list, const std::shared_ptr<PageStore>& store,
                           std::uint32_t p, std::int32_t delta) {
  if (p >= list.size()) return;
  // own_chunk gives up this list's hold on a shared chunk, so an unheld list has to take that hold
  // first.
  if (!list.holding()) child_list_bind(list, store);
  ChildListAccess a{list};
  switch (a.kind()) {
    case Kind::Inline:
      for (std::uint32_t i = p; i < a.count(); ++i) {
        a.inline_entries()[i].y = saturating_add(a.inline_entries()[i].y, delta);
      }
      return;
    case Kind::Chunk:
      own_chunk(a.chunk(), store);
      shift_entries(a.chunk()->entries, p, delta);
      return;
    case Kind::Chunks:
      make_chunk_list_unique(a.chunks());
      // From position 40, chunk 1 is shifted from its entry 8 and later chunks from entry 0.
      // Chunks before it are not touched and stay shared.
      for (std::size_t c = p >> 5; c < a.chunks()->size(); ++c) {
        own_chunk((*a.chunks())[c], store);
        shift_entries((*a.chunks())[c]->entries, c == (p >> 5) ? (p & 31) : 0, delta);
      }
      return;
    case Kind::Empty:
      return;
  }
}

std::optional<ReusedPlacements> reuse_child_placements(const PageStore& store, FragmentId previous,
                                                       TreeView& tree, NodeKey node,
                                                       SpaceId question) {
  const auto state = store.borrow();
  const FragmentSlot* slot = state->fragments.find(previous);
  support::expect(slot != nullptr, "unknown fragment");
  const Fragment& f = slot->fragment;
  if (tree.node_changed_turn(node) != f.changed_turn || f.unshaped.flag == 1 ||
      tree.node_children(node).size() != f.children.size()) {
    return std::nullopt;
  }
  // A copy, so the adjustments below do not reach the stored space. Definite block availabilities
  // of 500 and 600 are made to agree, but a definite one against another kind still differs and
  // refuses the reuse.
  Space before = state->spaces.slot(f.space).space;
  const Space& asked = state->spaces.slot(question).space;
  if (before.block_available.kind == SpaceAvailable::Kind::Definite &&
      asked.block_available.kind == SpaceAvailable::Kind::Definite) {
    before.block_available.value = asked.block_available.value;
  }
  before.fixed_block = asked.fixed_block;
  if (!space_eq(before, asked)) return std::nullopt;
  // The unheld copy takes no references, so until it is bound its entries rely on those of the
  // previous fragment.
  return ReusedPlacements{node, question, f.children.unheld_copy()};
}

}  // namespace telso
