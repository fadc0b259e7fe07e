/*
 * Turns a Space into a small shared id, so that equal questions about layout can be keyed by
 * number. A caller may first mask what a node cannot observe, then hashes the space and hands both
 * to the interner. The hash picks one entry of a small direct-mapped cache, then the id table, and
 * a new arena slot is written when both miss. Hash and equality must skip the same ignored values,
 * or equal spaces would get different ids. Arena, table and cache describe the same live ids, so
 * intern and release update them together.
 */
#include "layout/tree/space_interner.h"

#include <bit>

#include "support/check.h"

namespace telso {
namespace {

constexpr std::uint64_t kSeed = 0x517cc1b727220a95ull;

constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  return (v ^ std::rotl(h, 5)) * kSeed;
}

// Goes through an unsigned 32-bit value so that a negative number is not sign-extended: -1 becomes
// 0x00000000FFFFFFFF and leaves the upper half free for the second value packed there.
std::uint64_t u32(std::int32_t v) {
  return static_cast<std::uint32_t>(v);
}

// Absent gives 0 and tag 0 gives 1, so the two differ. Each axis has two bits in the flags word,
// which hold codes up to 3, that is tags up to 2.
std::uint64_t fixed_code(const SpaceFixed& f) {
  return f.present() ? f.tag + 1u : 0u;
}

// A value that is not definite hashes as 0 because available_eq ignores it too; hashing the
// leftover number would split equal spaces.
std::uint64_t definite_or_zero(const SpaceAvailable& a) {
  return a.kind == SpaceAvailable::Kind::Definite ? u32(a.value) : 0;
}

bool available_eq(const SpaceAvailable& a, const SpaceAvailable& b) {
  return a.kind == b.kind && (a.kind != SpaceAvailable::Kind::Definite || a.value == b.value);
}

bool fixed_eq(const SpaceFixed& a, const SpaceFixed& b) {
  return a.present() == b.present() && (!a.present() || (a.value == b.value && a.tag == b.tag));
}

// Presence is mixed before the value, so an option holding 0 hashes differently from an empty one.
template <typename T>
std::uint64_t mix_option(std::uint64_t h, const std::optional<T>& v) {
  h = mix(h, v.has_value() ? 1 : 0);
  if (v) h = mix(h, *v);
  return h;
}
std::uint64_t mix_option(std::uint64_t h, const std::optional<SpacePair>& v) {
  h = mix(h, v.has_value() ? 1 : 0);
  if (v) h = mix(mix(h, v->first), v->second);
  return h;
}

constexpr char kUnknownSpace[] = "unknown space";

}  // namespace

// A field may enter the hash only under conditions where space_eq compares it. A new field needs a
// place in both functions, and in the extended block if has_extended_part covers it.
std::uint64_t space_hash(const Space& s, std::uint64_t state) {
  const bool extended = s.has_extended_part();
  const std::uint64_t flags =
      static_cast<std::uint64_t>(s.inline_available.kind) |
      (static_cast<std::uint64_t>(s.block_available.kind) << 2) |
      (fixed_code(s.fixed_inline) << 4) | (fixed_code(s.fixed_block) << 6) |
      (std::uint64_t{s.inline_basis.has_value()} << 8) |
      (std::uint64_t{s.block_basis.has_value()} << 9) |
      (std::uint64_t{s.ignore_preferred_inline} << 10) |
      (std::uint64_t{s.ignore_preferred_block} << 11) |
      (std::uint64_t{s.ignore_inline_limits} << 12) | (std::uint64_t{s.ignore_block_limits} << 13) |
      (std::uint64_t{s.root_marker} << 14) | (std::uint64_t{s.leaves_drop_fragmentation} << 15) |
      (std::uint64_t{s.writing_mode} << 16) | (std::uint64_t{s.direction} << 18) |
      (std::uint64_t{extended} << 19);
  // The flags fill bits 0 to 19, so rotating measure_key by 20 places its low 44 bits above them;
  // its top 20 bits wrap round and are XORed with the flags.
  std::uint64_t h = (std::rotl(state, 5) ^ std::rotl(s.measure_key, 20) ^ flags) * kSeed;
  // Packs both axes into one round: a definite block size of 50 and inline size of 100 give (50 <<
  // 32) | 100.
  h = mix(h, (definite_or_zero(s.block_available) << 32) | definite_or_zero(s.inline_available));
  if (s.fixed_inline.present() || s.fixed_block.present()) {
    h = mix(h, ((s.fixed_block.present() ? u32(s.fixed_block.value) : 0) << 32) |
                   (s.fixed_inline.present() ? u32(s.fixed_inline.value) : 0));
  }
  // An absent basis is packed as 0 here; bits 8 and 9 of the flags already tell it from a basis
  // that is really 0.
  if (s.inline_basis || s.block_basis) {
    h = mix(h, (u32(s.block_basis.value_or(0)) << 32) | u32(s.inline_basis.value_or(0)));
  }
  if (extended) {
    h = mix(h, u32(s.fragmentation_offset));
    h = mix(h, u32(s.fragmentation_extent));
    h = mix_option(h, s.fragmentation_range);
    h = mix_option(h, s.fragmentation_marker);
    h = mix_option(h, s.exclusions);
    h = mix_option(h, s.clearance_floor);
    h = mix_option(h, s.inline_range);
    h = mix_option(h, s.second_value);
  }
  return h;
}

bool space_eq(const Space& a, const Space& b) {
  if (!available_eq(a.inline_available, b.inline_available) ||
      !available_eq(a.block_available, b.block_available) ||
      !fixed_eq(a.fixed_inline, b.fixed_inline) || !fixed_eq(a.fixed_block, b.fixed_block) ||
      a.inline_basis != b.inline_basis || a.block_basis != b.block_basis ||
      a.measure_key != b.measure_key || a.ignore_preferred_inline != b.ignore_preferred_inline ||
      a.ignore_preferred_block != b.ignore_preferred_block ||
      a.ignore_inline_limits != b.ignore_inline_limits ||
      a.ignore_block_limits != b.ignore_block_limits || a.direction != b.direction ||
      a.writing_mode != b.writing_mode || a.root_marker != b.root_marker ||
      a.leaves_drop_fragmentation != b.leaves_drop_fragmentation) {
    return false;
  }
  // The remaining fields matter only if at least one side has an extended part. When just one side
  // has it, the comparison still runs field by field.
  if (!a.has_extended_part() && !b.has_extended_part()) return true;
  return a.fragmentation_offset == b.fragmentation_offset &&
         a.fragmentation_extent == b.fragmentation_extent &&
         a.fragmentation_range == b.fragmentation_range &&
         a.fragmentation_marker == b.fragmentation_marker && a.exclusions == b.exclusions &&
         a.clearance_floor == b.clearance_floor && a.inline_range == b.inline_range &&
         a.second_value == b.second_value;
}

// The conditions read the original `s` while the changes go to `m`, so clearing one field cannot
// influence a later test.
Space mask_unobserved_space(const Space& s, const StyleSummary& c, std::uint8_t simple_inline) {
  Space m = s;
  const bool simple = (simple_inline & 1) != 0;
  const bool fixed_width = (simple_inline & 2) != 0;
  // With no inline percentage or calc counted, nothing resolves against the inline basis.
  // Otherwise a simple box still drops it if its width is settled, either by the asker's fixed
  // size or by its own fixed width that is not being ignored.
  if (c[StyleSummary::kInlinePercent] == 0 && c[StyleSummary::kInlineCalc] == 0) {
    m.inline_basis.reset();
  } else if (simple && (s.fixed_inline.present() || (fixed_width && !s.ignore_preferred_inline)) &&
             !s.inline_range && s.writing_mode == 0) {
    m.inline_basis.reset();
  }
  if (c[StyleSummary::kBlockPercent] == 0 && c[StyleSummary::kBlockCalc] == 0) {
    m.block_basis.reset();
  }
  // A box with its own fixed width does not depend on the offered inline size. Only the kind is
  // changed; the old number stays in the field, but hash and equality read it for Definite alone.
  if (fixed_width && s.inline_available.kind == SpaceAvailable::Kind::Definite &&
      !s.fixed_inline.present() && s.writing_mode == 0 && !s.inline_range && !s.exclusions &&
      !s.ignore_preferred_inline) {
    m.inline_available.kind = SpaceAvailable::Kind::MaxContent;
  }
  // style_summary also raises kMeasured for block percentages and calcs, so a style with these
  // keeps its available block size.
  if (c[StyleSummary::kMeasured] == 0) m.block_available.kind = SpaceAvailable::Kind::MaxContent;
  if (!s.exclusions && c[StyleSummary::kFlagged] == 0 && !s.fragmentation_marker) {
    m.fragmentation_range.reset();
  }
  return m;
}

SpaceSlot& SpaceInterner::slot(SpaceId id) {
  SpaceSlot* slot = arena_.find(id);
  support::expect(slot != nullptr, kUnknownSpace);
  return *slot;
}

const SpaceSlot& SpaceInterner::slot(SpaceId id) const {
  const SpaceSlot* slot = arena_.find(id);
  support::expect(slot != nullptr, kUnknownSpace);
  return *slot;
}

// The low six bits of the hash choose the entry, which requires a power of two for kCacheSize:
// hashes 5 and 69 share entry 5 and replace each other. The kNoId test is needed because an empty
// entry has hash 0, which a real space could also have.
const SpaceSlot* SpaceInterner::cached(const Space& space, std::uint64_t hash) const {
  const CacheEntry& c = cache_[hash & (kCacheSize - 1)];
  if (c.hash != hash || c.id == kNoId) return nullptr;
  const SpaceSlot* slot = arena_.find(c.id);
  return slot && space_eq(slot->space, space) ? slot : nullptr;
}

// Different spaces can share a 64-bit hash, so a match counts only once the stored space compares
// equal.
std::optional<SpaceId> SpaceInterner::probe(const Space& space, std::uint64_t hash) const {
  return table_.find(hash, [&](SpaceId id) { return space_eq(slot(id).space, space); });
}

// `hash` must be the one computed for `space`; the interner does not recompute it, and another
// value would miss the existing slot and create a duplicate.
SpaceId SpaceInterner::intern(const Space& space, std::uint64_t hash) {
  CacheEntry& c = cache_[hash & (kCacheSize - 1)];
  if (cached(space, hash) != nullptr) {
    ++slot(c.id).references;
    return c.id;
  }
  if (const auto found = probe(space, hash)) {
    ++slot(*found).references;
    c = {hash, *found};
    return *found;
  }
  // Ids count upwards and are not handed out again after release. kNoId is reserved for empty
  // cache entries, so 0xFFFFFFFE is the last id that can be given.
  support::expect(next_ != kNoId, "interner exhausted");
  const SpaceId id = next_++;
  arena_.write(id, SpaceSlot{space, hash, 1});
  table_.insert(hash, id);
  c = {hash, id};
  return id;
}

std::optional<SpaceId> SpaceInterner::find(const Space& space, std::uint64_t hash) const {
  if (cached(space, hash) != nullptr) return cache_[hash & (kCacheSize - 1)].id;
  return probe(space, hash);
}

bool SpaceInterner::release(SpaceId id) {
  SpaceSlot& s = slot(id);
  if (s.references > 1) {
    --s.references;
    return false;
  }
  // The hash is copied first because `s` refers into the slot that take vacates, and both the
  // cache and the table still need it.
  const std::uint64_t hash = s.hash;
  arena_.take(id);
  CacheEntry& c = cache_[hash & (kCacheSize - 1)];
  // Another space with the same low hash bits may have taken over this entry, which must then
  // stay.
  if (c.id == id) c = {};
  table_.erase(hash, id);
  return true;
}

}  // namespace telso
