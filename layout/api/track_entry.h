// TrackEntry: one track sizing value of a layout style's track lists, in 32
// bytes: a length pair, a keyword track, a breadth, a flex factor or an owned
// minimum and maximum pair.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "layout/api/style_length.h"
#include "support/check.h"

namespace telso {

// Tags 0-5 are the first length's own tag, so a pair entry is its two
// lengths and nothing more; the other tags sit where a length's tag would
// and never collide with one.
class TrackEntry {
 public:
  enum class Tag : std::uint8_t {
    AutoTrack = 6,
    MinContent = 7,
    MaxContent = 8,
    Breadth = 9,
    Flex = 10,
    MinMax = 11,
    FitContent = 12,
  };

  TrackEntry() = default;
  TrackEntry(const TrackEntry& other) : first_(other.first_) { copy_slot(other); }
  TrackEntry(TrackEntry&& other) noexcept : first_(other.first_), slot_(other.slot_) {
    other.first_ = StyleLength{};
  }
  TrackEntry& operator=(const TrackEntry& other) {
    if (this != &other) {
      TrackEntry copy(other);
      swap(copy);
    }
    return *this;
  }
  TrackEntry& operator=(TrackEntry&& other) noexcept {
    TrackEntry moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~TrackEntry();

  static TrackEntry pair(StyleLength first, StyleLength second) {
    TrackEntry e;
    e.first_ = first;
    e.slot_.length = second;
    return e;
  }
  static TrackEntry keyword(Tag tag) {
    support::expect(tag == Tag::AutoTrack || tag == Tag::MinContent || tag == Tag::MaxContent,
                    "a keyword track tag");
    return tagged(tag);
  }
  static TrackEntry breadth(StyleLength length) { return with_length(Tag::Breadth, length); }
  static TrackEntry fit_content(StyleLength length) { return with_length(Tag::FitContent, length); }
  static TrackEntry flex(float factor) {
    TrackEntry e = tagged(Tag::Flex);
    e.slot_.flex = factor;
    return e;
  }
  static TrackEntry min_max(TrackEntry minimum, TrackEntry maximum);

  std::uint8_t tag() const { return static_cast<std::uint8_t>(first_.tag); }
  bool holds_pair() const { return tag() <= 5; }

  // Tags 0-5.
  StyleLength first() const {
    support::expect(holds_pair(), "a track entry holding a length pair");
    return first_;
  }
  StyleLength second() const {
    support::expect(holds_pair(), "a track entry holding a length pair");
    return slot_.length;
  }
  // Tags 9 and 12.
  StyleLength length() const {
    support::expect(is(Tag::Breadth) || is(Tag::FitContent), "a track entry holding a breadth");
    return slot_.length;
  }
  // Tag 10.
  float flex_factor() const {
    support::expect(is(Tag::Flex), "a track entry holding a flex factor");
    return slot_.flex;
  }
  // Tag 11.
  const TrackEntry& minimum() const;
  const TrackEntry& maximum() const;

  void swap(TrackEntry& other) noexcept {
    std::swap(first_, other.first_);
    std::swap(slot_, other.slot_);
  }

 private:
  struct MinMaxPair;
  union Slot {
    StyleLength length;
    float flex;
    MinMaxPair* pair;
    constexpr Slot() : length{} {}
  };

  static TrackEntry tagged(Tag tag) {
    TrackEntry e;
    e.first_.tag = static_cast<StyleLength::Tag>(tag);
    return e;
  }
  static TrackEntry with_length(Tag tag, StyleLength length) {
    TrackEntry e = tagged(tag);
    e.slot_.length = length;
    return e;
  }
  bool is(Tag t) const { return tag() == static_cast<std::uint8_t>(t); }
  void copy_slot(const TrackEntry& other);

  StyleLength first_;  // for tags 6-12 only its tag byte is used
  Slot slot_;
};
static_assert(sizeof(TrackEntry) == 32);

struct TrackEntry::MinMaxPair {
  TrackEntry minimum;
  TrackEntry maximum;
};

inline TrackEntry::~TrackEntry() {
  if (is(Tag::MinMax)) delete slot_.pair;
}

inline TrackEntry TrackEntry::min_max(TrackEntry minimum, TrackEntry maximum) {
  TrackEntry e = tagged(Tag::MinMax);
  e.slot_.pair = new MinMaxPair{std::move(minimum), std::move(maximum)};
  return e;
}

inline const TrackEntry& TrackEntry::minimum() const {
  support::expect(is(Tag::MinMax), "a track entry holding a minimum and a maximum");
  return slot_.pair->minimum;
}

inline const TrackEntry& TrackEntry::maximum() const {
  support::expect(is(Tag::MinMax), "a track entry holding a minimum and a maximum");
  return slot_.pair->maximum;
}

// A boxed pair is copied into a box of its own, recursively, so a copy
// shares nothing with its source.
inline void TrackEntry::copy_slot(const TrackEntry& other) {
  if (other.is(Tag::MinMax)) {
    slot_.pair = new MinMaxPair{*other.slot_.pair};
  } else {
    slot_ = other.slot_;
  }
}

// Different kinds are unequal; keyword tracks are equal by kind; lengths
// compare as lengths do; the flex factor compares its bits, so a NaN factor
// equals itself and 0 differs from -0.
inline bool track_entry_eq(const TrackEntry& a, const TrackEntry& b) {
  using T = TrackEntry::Tag;
  if (a.tag() != b.tag()) return false;
  if (a.holds_pair()) {
    return style_length_eq(a.first(), b.first()) && style_length_eq(a.second(), b.second());
  }
  switch (static_cast<T>(a.tag())) {
    case T::AutoTrack:
    case T::MinContent:
    case T::MaxContent:
      return true;
    case T::Breadth:
    case T::FitContent:
      return style_length_eq(a.length(), b.length());
    case T::Flex:
      return std::bit_cast<std::uint32_t>(a.flex_factor()) ==
             std::bit_cast<std::uint32_t>(b.flex_factor());
    case T::MinMax:
      return track_entry_eq(a.minimum(), b.minimum()) && track_entry_eq(a.maximum(), b.maximum());
  }
  support::fatal("track entry tag in range");
}

}  // namespace telso
