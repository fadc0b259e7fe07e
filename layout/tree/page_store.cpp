/*
 * Takes and gives back references on spaces and the interned values they name, and queues retired
 * child storage. A space reference carries one on its exclusions and second value; giving it back
 * queues those two for later release. Functions here that reach the state through a PageStore
 * borrow it themselves, while those given a PageState rely on the caller's borrow.
 */
#include "layout/tree/page_store.h"

#include "layout/tree/fragment_arena.h"

namespace telso {

void PageStore::release_child(FragmentId fragment) {
  release_fragment(*this, fragment);
}

void PageStore::retire_chunk(std::shared_ptr<ChildChunk> chunk, std::uint32_t length) {
  RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::ChildList, length);
  // `what` tells which pointer is filled: 1 for one chunk, 2 for a chunk array.
  r.what = 1;
  r.chunk = std::move(chunk);
  retire_push(*this, std::move(r));
}

void PageStore::retire_chunks(std::shared_ptr<ChunkArray> chunks, std::uint32_t length) {
  RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::ChildList, length);
  r.what = 2;
  r.chunks = std::move(chunks);
  retire_push(*this, std::move(r));
}

void retire_push(PageStore& store, RetiredRecord record) {
  // The borrow ends with this statement. Code already holding the state mutably pushes to
  // `retired` directly, as release_space does.
  store.borrow_mut()->retired.push(std::move(record));
}

void retain_interned_value(SharedValueInterner<ExclusionList>& interner, std::uint32_t id) {
  interner.retain(id);
}
void retain_interned_value(SharedValueInterner<SecondValue>& interner, std::uint32_t id) {
  interner.retain(id);
}

namespace {

void retain_named_values(PageState& state, const Space& space) {
  if (space.exclusions) state.exclusions.retain(*space.exclusions);
  if (space.second_value) state.second_values.retain(*space.second_value);
}

}  // namespace

SpaceId intern_space_retaining(PageStore& store, const Space& space, std::uint64_t hash) {
  auto state = store.borrow_mut();
  const SpaceId id = state->spaces.intern(space, hash);
  retain_named_values(*state, space);
  return id;
}

SpaceId intern_masked_space(PageStore& store, const Space& space, const StyleSummary& summary,
                            std::uint8_t simple_inline) {
  // Masking precedes hashing, so the hash describes the space that is stored.
  const Space masked = mask_unobserved_space(space, summary, simple_inline);
  auto state = store.borrow_mut();
  const SpaceId id = state->spaces.intern(masked, hash_space(masked));
  // Counts the values named by the stored slot, the same ones release_space reads later.
  retain_named_values(*state, state->spaces.slot(id).space);
  return id;
}

// Takes no reference on the space or its values.
std::optional<SpaceId> find_space(const PageStore& store, const Space& space, std::uint64_t hash) {
  return store.borrow()->spaces.find(space, hash);
}

void retain_space(PageState& state, SpaceId id) {
  SpaceSlot& slot = state.spaces.slot(id);
  ++slot.references;
  retain_named_values(state, slot.space);
}

void release_space(PageState& state, SpaceId id) {
  const Space& space = state.spaces.slot(id).space;
  // Copied out first: `space` refers into the slot, which the release may vacate.
  const std::optional<std::uint32_t> exclusions = space.exclusions;
  const std::optional<std::uint32_t> second = space.second_value;
  state.spaces.release(id);
  if (exclusions)
    state.retired.push(RetiredRecord::of(RetiredRecord::Kind::Exclusions, *exclusions));
  if (second) state.retired.push(RetiredRecord::of(RetiredRecord::Kind::SecondValue, *second));
}

Space space_read(const PageStore& store, SpaceId id) {
  // Returns a copy, since the borrow ends here.
  return store.borrow()->spaces.slot(id).space;
}

ExclusionList exclusions_read(const PageStore& store, std::uint32_t id) {
  return store.borrow()->exclusions.read(id, "unknown exclusions");
}

}  // namespace telso
