/*
 * Decides whether two side rows, node records or held nodes carry the same values. Side rows are
 * raw bytes, so a table of float offsets, built once on first use, tells the row comparison which
 * four-byte words to compare as floats; the rest are compared as bytes. That comparison walks the
 * record and the offsets together, so each offset list has to be ascending. Node records are typed
 * structs and are compared field by field, and held nodes add their children list.
 */
#include "scene/row_equality.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "scene/records.h"
#include "scene/revision_io.h"
#include "support/check.h"

namespace telso {
namespace {

using scene_row::TextPair;
namespace row = scene_row;

// The byte offsets of the float words of every side table's record; every
// other word is compared as an integer, which for a 64-bit field is the
// same as comparing its two halves.
using FloatWords = std::array<std::vector<std::size_t>, kLastSideTable + 1>;

// Tables not named here keep an empty list, so all their words are compared as bytes. A float
// field left out would make 0 and -0 differ.
FloatWords make_float_words() {
  FloatWords w;
  auto at = [&w](SceneTable t) -> std::vector<std::size_t>& {
    return w[static_cast<std::uint32_t>(t)];
  };
  // Appends `count` consecutive word offsets: from 8 with count 3 gives 8, 12, 16.
  auto run = [](std::vector<std::size_t>& into, std::size_t from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) into.push_back(from + i * 4);
  };
  at(SceneTable::Font) = {offsetof(row::Font, size)};
  run(at(SceneTable::Slop), offsetof(row::Slop, top), 4);
  // Assignment replaces the list while `run` appends, so the border widths must be set before the
  // run that follows.
  at(SceneTable::Paint) = {offsetof(row::Paint, top.width), offsetof(row::Paint, right.width),
                           offsetof(row::Paint, bottom.width), offsetof(row::Paint, left.width)};
  run(at(SceneTable::Paint), offsetof(row::Paint, top_left_x), 8);
  run(at(SceneTable::ClipRect), offsetof(row::ClipRect, opaque_4), 4);
  at(SceneTable::Heading) = {offsetof(row::Heading, opaque_8)};
  at(SceneTable::TextStyle) = {offsetof(row::TextStyle, opaque_20),
                               offsetof(row::TextStyle, opaque_24),
                               offsetof(row::TextStyle, opaque_40)};
  at(SceneTable::Effect) = {offsetof(row::Effect, opacity)};
  run(at(SceneTable::SnapPort), offsetof(row::SnapPort, opaque_12), 4);
  run(at(SceneTable::SnapArea), offsetof(row::SnapArea, opaque_16), 4);
  run(at(SceneTable::Gesture), offsetof(row::Gesture, opaque_8), 6);
  at(SceneTable::Reorder) = {offsetof(row::Reorder, opaque_28)};
  at(SceneTable::Material) = {offsetof(row::Material, opaque_12)};
  {
    auto& t = at(SceneTable::Transform);
    run(t, offsetof(row::Transform, opaque_4), 10);
    // Seven blocks of nine floats each; the block size is the stride, so words outside `opaque`
    // stay integers.
    for (std::size_t b = 0; b < 7; ++b)
      run(t,
          offsetof(row::Transform, blocks) + b * sizeof(row::Transform::Block) +
              offsetof(row::Transform::Block, opaque),
          9);
  }
  run(at(SceneTable::FormControl), offsetof(row::FormControl, opaque_8), 4);
  at(SceneTable::VectorPaint) = {offsetof(row::VectorPaint, radius),
                                 offsetof(row::VectorPaint, stroke_width),
                                 offsetof(row::VectorPaint, stroke_opacity)};
  run(at(SceneTable::ScrollExtent), offsetof(row::ScrollExtent, opaque_4), 2);
  run(at(SceneTable::FieldInsets), offsetof(row::FieldInsets, opaque_4), 4);
  at(SceneTable::DragOffer) = {offsetof(row::DragOffer, opaque_40),
                               offsetof(row::DragOffer, lift_radius)};
  at(SceneTable::ForegroundBlur) = {offsetof(row::ForegroundBlur, opaque_4)};
  at(SceneTable::PressFeedback) = {offsetof(row::PressFeedback, opacity),
                                   offsetof(row::PressFeedback, scale)};
  {
    auto& t = at(SceneTable::LinearGradient);
    run(t, offsetof(row::LinearGradient, opaque_4), 4);
    // Two sets of sixteen stops, where only `position` is a float: 32 offsets after the 4 above,
    // 36 in all.
    for (std::size_t s = 0; s < 2; ++s)
      for (std::size_t j = 0; j < 16; ++j)
        t.push_back(offsetof(row::LinearGradient, stops) + s * sizeof(row::LinearGradient::Stops) +
                    offsetof(row::LinearGradient::Stops, slots) +
                    j * sizeof(row::LinearGradient::Stop) +
                    offsetof(row::LinearGradient::Stop, position));
  }
  at(SceneTable::ScrollPlacement) = {offsetof(row::ScrollPlacement, total)};
  return w;
}

// The static is initialised once, on the first call, and shared read-only afterwards.
const FloatWords& float_words() {
  static const FloatWords words = make_float_words();
  return words;
}

// Numeric comparison differs from comparing bits: -0 is 0x80000000 yet equals 0, and a NaN differs
// even from an identical copy, so a row holding one is unequal to itself.
bool floats_equal(const std::uint8_t* a, const std::uint8_t* b) {
  return load_field<float>(a) == load_field<float>(b);
}

}  // namespace

bool side_rows_equal(std::uint32_t table, const SideRow& a, const SideRow& b) {
  // Must precede the lookup below, since `table` indexes an array of 64 lists.
  support::expect(table >= kFirstSideTable && table <= kLastSideTable, "a side table");
  // Equal sizes let the single `size` below bound the reads from both records.
  if (a.text != b.text || a.record.size() != b.record.size()) return false;
  const std::vector<std::size_t>& floats = float_words()[table];
  std::size_t next_float = 0;
  const std::size_t size = a.record.size();
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::uint8_t* x = a.record.data() + at;
    const std::uint8_t* y = b.record.data() + at;
    // `next_float` moves on only when its offset is reached. An offset out of order or not a
    // multiple of 4 would never match, and the floats after it would be compared as bytes.
    if (next_float < floats.size() && floats[next_float] == at) {
      ++next_float;
      if (!floats_equal(x, y)) return false;
    } else if (std::memcmp(x, y, 4) != 0) {
      return false;
    }
  }
  // A record's size is a whole number of words; compare any tail bytewise.
  const std::size_t tail = size - size % 4;
  // With size 22 the loop stops at 20 and two bytes remain; with size 20 the length is 0 and
  // memcmp answers equal.
  return std::memcmp(a.record.data() + tail, b.record.data() + tail, size - tail) == 0;
}

// Compared by field rather than with one memcmp so that the floats follow the same numeric rule as
// side rows.
bool node_records_equal(const TelsoSceneNode& a, const TelsoSceneNode& b) {
  return a.node == b.node && a.generation == b.generation && a.kind == b.kind &&
         a.flags == b.flags && a.x == b.x && a.y == b.y && a.width == b.width &&
         a.height == b.height && a.children_offset == b.children_offset &&
         a.children_count == b.children_count;
}

// A projection's records have their children fields 0, so there a changed child shows only in the
// list. Order counts: {2, 3} and {3, 2} differ.
bool held_nodes_equal(const HeldNode& a, const HeldNode& b) {
  return node_records_equal(a.record, b.record) && a.children == b.children;
}

}  // namespace telso
