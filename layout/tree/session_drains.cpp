/*
 * Frees retired passes and records in bounded units, and ends sessions on top of that.
 * drain_retired_jobs tears down passes first and spends the rest of its budget on the retirement
 * queue, where one record may queue further ones. Closing and rolling back are called again until
 * they answer true: the session's own steps come first while the store is recording, then the
 * drains. session_phase is shared between them and shows which of the two has begun.
 */
#include "layout/tree/session_drains.h"

#include <utility>

#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"
#include "support/check.h"

namespace telso {

namespace {

// One unit of the front pass's teardown; true when the pass is gone.
void teardown_unit(LayoutStore& store) {
  // Each call drops one frame or one idle solver; the last one releases the remaining fragments
  // and removes the pass. A pass with 3 frames and 2 idle solvers takes 6 units.
  LayoutPass& pass = *store.retired_passes.front();
  pass.pending.reset();
  if (!pass.frames.empty()) {
    PassFrame& frame = pass.frames.back();
    if (const auto* held = std::get_if<HeldSpace>(&frame.key))
      release_space(*store.pages->borrow_mut(), held->space);
    pass.frames.pop_back();
    return;
  }
  for (auto& idle : pass.idle) {
    if (!idle.empty()) {
      idle.pop_back();
      return;
    }
  }
  // An answer made of sizes holds no fragment reference.
  if (pass.answer.present() && !pass.answer.sizes)
    release_fragment(*store.pages, pass.answer.fragment);
  pass.answer = {};
  if (pass.held_fragment) release_fragment(*store.pages, *std::exchange(pass.held_fragment, {}));
  store.retired_passes.pop_front();
}

// Drains one record of the retirement queue by its kind.
void drain_record(PageStore& pages, RetiredRecord record) {
  using K = RetiredRecord::Kind;
  switch (record.kind) {
    case K::Object:
      // The object's step runs with the arena not borrowed, so that it may
      // use it.
      if (record.object->step()) retire_push(pages, std::move(record));
      return;
    case K::Fragment: {
      std::optional<FragmentSlot> taken;
      {
        auto state = pages.borrow_mut();
        FragmentSlot* slot = state->fragments.find(record.id);
        support::expect(slot != nullptr, "unknown fragment");
        // Other holders remain, so this unit only lowers the count.
        if (slot->references > 1) {
          --slot->references;
          return;
        }
        // What the fragment refers to is queued, not released on the spot, so a deep tree is freed
        // over many units and without recursion.
        taken = state->fragments.take(record.id);
        const Fragment& f = taken->fragment;
        state->retired.push(RetiredRecord::of(K::Space, f.space));
        if (f.exclusions) state->retired.push(RetiredRecord::of(K::Exclusions, *f.exclusions));
        if (f.second_value) state->retired.push(RetiredRecord::of(K::SecondValue, *f.second_value));
        if (f.external_item)
          state->retired.push(RetiredRecord::of(K::ExternalItem, *f.external_item));
        queue_slot_children(state->retired, taken->fragment.children);
      }
      // The fragment is destroyed only after the arena's borrow has ended.
      taken.reset();
      return;
    }
    case K::ChildList: {
      std::shared_ptr<ChildChunk> chunk;
      std::uint64_t before = 0;
      if (record.what == 1) {
        chunk = record.chunk;
      } else if (record.what == 2 && record.id > 0) {
        // Chunks go from last to first, one per unit. If the capacity were 32, a list of 70
        // entries would visit index 2, requeue with 64, visit 1, requeue with 32, visit 0 and
        // stop.
        const std::uint64_t index = (record.id - 1) / ChildChunk::kCapacity;
        chunk = (*record.chunks)[index];
        before = index * ChildChunk::kCapacity;
      }
      // A chunk still held elsewhere merely loses a holder; the last holder queues its entries for
      // release.
      if (chunk && chunk->holders > 0 && --chunk->holders == 0) {
        RetiredRecord r = RetiredRecord::of(K::Chunk, 0);
        r.chunk = std::move(chunk);
        retire_push(pages, std::move(r));
      }
      if (before > 0) {
        record.id = before;
        retire_push(pages, std::move(record));
      }
      return;
    }
    case K::ChunkRest:
      if (!record.rest.empty()) record.rest.pop_back();
      if (!record.rest.empty()) retire_push(pages, std::move(record));
      return;
    case K::Space:
      release_space(*pages.borrow_mut(), static_cast<SpaceId>(record.id));
      return;
    case K::Exclusions:
      pages.borrow_mut()->exclusions.release(static_cast<std::uint32_t>(record.id));
      return;
    case K::SecondValue:
      pages.borrow_mut()->second_values.release(static_cast<std::uint32_t>(record.id));
      return;
    case K::ExternalItem: {
      auto state = pages.borrow_mut();
      if (state->item_hook) state->item_hook->release_item(static_cast<std::uint32_t>(record.id));
      return;
    }
    case K::Chunk: {
      // One entry is released per unit, and the record returns to the queue with the next
      // position.
      const std::size_t position = record.id;
      if (position < record.chunk->entries.size())
        release_fragment(pages, record.chunk->entries[position].fragment);
      if (position + 1 < record.chunk->entries.size()) {
        record.id = position + 1;
        retire_push(pages, std::move(record));
      }
      return;
    }
  }
}

constexpr std::uint32_t kFinalDrain = 256;
constexpr std::uint32_t kRetirementDrain = 32;

template <typename T>
void keep_small(std::vector<T>& v) {
  // Swapping with an empty vector gives a large buffer back, whereas clear alone would keep its
  // capacity.
  if (v.capacity() > 64) {
    std::vector<T>().swap(v);
  } else {
    v.clear();
  }
}

// The drains that end a close or a rollback: while a drain of 256 finds
// work the call answers false; then the scratch is reset, the spare pass
// retired and a last drain of 32 run.
bool finish_with_drains(LayoutStore& store) {
  if (drain_retired_jobs(store, kFinalDrain) != 0) return false;
  reset_session_scratch(store);
  // Retired only after a drain has found nothing, so the spare pass cannot hold this call at
  // false; what the last drain leaves waits for later ones.
  retire_job(store, std::move(store.spare_pass));
  drain_retired_jobs(store, kRetirementDrain);
  return true;
}

}  // namespace

std::uint32_t drain_retired_jobs(LayoutStore& store, std::uint32_t budget) {
  // Both loops share the budget: with 32 units, 5 spent on passes leave 27 for records.
  std::uint32_t used = 0;
  while (used < budget && !store.retired_passes.empty()) {
    teardown_unit(store);
    ++used;
  }
  while (used < budget) {
    // The borrow ends with this statement, since draining the record borrows the arena again.
    std::optional<RetiredRecord> record = store.pages->borrow_mut()->retired.pop();
    if (!record) break;
    drain_record(*store.pages, std::move(*record));
    ++used;
  }
  return used;
}

std::unique_ptr<LayoutPass> take_suspended_job(LayoutStore& store) {
  return std::move(store.current_pass);
}

void reset_session_scratch(LayoutStore& store) {
  store.session_phase = 2;
  keep_small(store.heap_storage);
  keep_small(store.removed_this_session);
  if (store.table.measurers) store.table.measurers->truncate_saved(64);
}

void open_session(LayoutStore& store) {
  // A pass still suspended from before is retired and counted before the new session opens.
  if (std::unique_ptr<LayoutPass> pass = take_suspended_job(store)) {
    retire_job(store, std::move(pass));
    store.retired_pass_count = saturating_add<std::uint64_t>(store.retired_pass_count, 1);
  }
  open_layout_session(store);
}

bool close_session_step(LayoutStore& store) {
  if (store.session_phase != 0 && store.recording) {
    store.session_phase = 0;
  }
  if (store.recording) {
    // The commit's own steps run 32 to a call.
    if (!commit_session_step(store)) return false;
  }
  return finish_with_drains(store);
}

bool rollback_session_drain_step(LayoutStore& store) {
  if (store.recording) {
    // Phase 1 marks that the suspended pass has been retired, so repeated calls go straight on to
    // the rollback steps.
    if (store.session_phase != 1) {
      store.session_phase = 1;
      retire_job(store, take_suspended_job(store));
    }
    if (!rollback_session_step(store)) return false;
  }
  return finish_with_drains(store);
}

}  // namespace telso
