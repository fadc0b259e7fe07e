// LayoutRefusal: why a solver declines a box, its debug text, and the reason
// byte the layout driver reports for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/core/core_status.h"
#include "support/check.h"
#include "support/debug_text.h"

namespace telso {

// Kept in `LayoutRefusal::length` and meaningful only under the InvalidLength tag. The distinction
// survives in the debug text alone, since `refusal_reason` maps each of these to the same reason.
enum class LengthFailure : std::uint8_t {
  NanInput = 0,
  ZeroDenominator = 1,
  Saturated = 2,
  FactorClamped = 3,
  NeedsIntrinsicSize = 4,
};

// The detail of a Leaf refusal; like the length failures, it shows in the debug text but not in
// the reason byte.
enum class LeafFailure : std::uint8_t {
  Unavailable = 0,
  InvalidReply = 1,
  HasChildren = 2,
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// missing name. A value outside the enum yields empty text instead of stopping the program.
constexpr std::string_view length_failure_name(LengthFailure f) {
  switch (f) {
    case LengthFailure::NanInput:
      return "NanInput";
    case LengthFailure::ZeroDenominator:
      return "ZeroDenominator";
    case LengthFailure::Saturated:
      return "Saturated";
    case LengthFailure::FactorClamped:
      return "FactorClamped";
    case LengthFailure::NeedsIntrinsicSize:
      return "NeedsIntrinsicSize";
  }
  return {};
}

constexpr std::string_view leaf_failure_name(LeafFailure f) {
  switch (f) {
    case LeafFailure::Unavailable:
      return "Unavailable";
    case LeafFailure::InvalidReply:
      return "InvalidReply";
    case LeafFailure::HasChildren:
      return "HasChildren";
  }
  return {};
}

// A tag byte and one payload. Texts are static names (the missing solver or
// facility, the fragmentation reason), so the record stays a small value.
struct LayoutRefusal {
  // The tag decides which payload field counts. Five tags carry one: UnlinkedSolver,
  // UnsupportedFragmentation, GridTrackLimit, InvalidLength and Leaf; the other five stand alone.
  enum class Tag : std::uint8_t {
    UnlinkedSolver = 0,
    UnsupportedSpace = 1,
    UnsupportedFragmentation = 2,
    Busy = 3,
    UnknownNode = 4,
    UnsupportedWritingMode = 5,
    MisplacedFlexItemKeywords = 6,
    GridTrackLimit = 7,
    InvalidLength = 8,
    Leaf = 9,
  };

  // A default-constructed refusal therefore reads as Busy, not as an empty or successful state.
  Tag tag = Tag::Busy;
  // The view owns no characters, so a name built at run time would dangle once its string is gone;
  // pass literals.
  std::string_view text;      // UnlinkedSolver, UnsupportedFragmentation
  std::uint64_t maximum = 0;  // GridTrackLimit
  // Value-initialized to 0, which is NanInput, so this field looks like a real failure even when
  // unused. Check the tag before reading it; the same goes for `leaf`, whose zero is Unavailable.
  LengthFailure length{};     // InvalidLength
  LeafFailure leaf{};         // Leaf

  // The factories fill the fields by position, so reordering the members or inserting one means
  // changing each of them. The name given here is also matched by `refusal_reason`, so its
  // spelling matters.
  static constexpr LayoutRefusal unlinked_solver(std::string_view name) {
    return {Tag::UnlinkedSolver, name, 0, {}, {}};
  }
  static constexpr LayoutRefusal unsupported_fragmentation(std::string_view reason) {
    return {Tag::UnsupportedFragmentation, reason, 0, {}, {}};
  }
  // Meant for tags without a payload: `of(Tag::InvalidLength)` would compile but report NanInput.
  static constexpr LayoutRefusal of(Tag tag) { return {tag, {}, 0, {}, {}}; }
  static constexpr LayoutRefusal grid_track_limit(std::uint64_t maximum) {
    return {Tag::GridTrackLimit, {}, maximum, {}, {}};
  }
  static constexpr LayoutRefusal invalid_length(LengthFailure f) {
    return {Tag::InvalidLength, {}, 0, f, {}};
  }
  static constexpr LayoutRefusal leaf_failure(LeafFailure f) { return {Tag::Leaf, {}, 0, {}, f}; }

  // Compares all five fields, the text by content. This works as equality of refusals because the
  // factories leave unused payloads at their zero values; two track limits with different maximums
  // are unequal.
  friend constexpr bool operator==(const LayoutRefusal&, const LayoutRefusal&) = default;
};

constexpr std::string_view layout_refusal_name(LayoutRefusal::Tag tag) {
  using T = LayoutRefusal::Tag;
  switch (tag) {
    case T::UnlinkedSolver:
      return "UnlinkedSolver";
    case T::UnsupportedSpace:
      return "UnsupportedSpace";
    case T::UnsupportedFragmentation:
      return "UnsupportedFragmentation";
    case T::Busy:
      return "Busy";
    case T::UnknownNode:
      return "UnknownNode";
    case T::UnsupportedWritingMode:
      return "UnsupportedWritingMode";
    case T::MisplacedFlexItemKeywords:
      return "MisplacedFlexItemKeywords";
    case T::GridTrackLimit:
      return "GridTrackLimit";
    case T::InvalidLength:
      return "InvalidLength";
    case T::Leaf:
      return "Leaf";
  }
  // Reached only by a tag value outside the enum, which is treated as a broken invariant, unlike
  // the empty text returned for an unknown failure value.
  support::fatal("layout refusal tag in range");
}

using support::quoted_debug_text;

// Starts with the tag's name and appends the payload, if there is one: `grid_track_limit(1000)`
// gives "GridTrackLimit { maximum: 1000 }", `leaf_failure(LeafFailure::HasChildren)` gives
// "Leaf(HasChildren)", and Busy stays "Busy".
inline std::string layout_refusal_debug(const LayoutRefusal& r) {
  using T = LayoutRefusal::Tag;
  std::string out(layout_refusal_name(r.tag));
  switch (r.tag) {
    case T::UnlinkedSolver:
    case T::UnsupportedFragmentation:
      out += "(" + quoted_debug_text(r.text) + ")";
      break;
    case T::GridTrackLimit:
      out += " { maximum: " + std::to_string(r.maximum) + " }";
      break;
    case T::InvalidLength:
      out += "(" + std::string(length_failure_name(r.length)) + ")";
      break;
    case T::Leaf:
      out += "(" + std::string(leaf_failure_name(r.leaf)) + ")";
      break;
    // Tags without a payload need nothing after the name. A new tag that carries one needs its own
    // case, or its payload is silently left out.
    default:
      break;
  }
  return out;
}

// The one mapping from a solver's refusal to the driver's reason byte; the
// solver names are compared as whole texts.
constexpr LayoutRefusalReason refusal_reason(const LayoutRefusal& r) {
  using T = LayoutRefusal::Tag;
  using R = LayoutRefusalReason;
  switch (r.tag) {
    case T::UnlinkedSolver:
      if (r.text == "flex") return R::UnlinkedFlex;
      if (r.text == "grid") return R::UnlinkedGrid;
      if (r.text == "inline" || r.text == "shaping") return R::UnlinkedInline;
      if (r.text == "columns") return R::UnlinkedColumns;
      // These two names leave the unlinked group: the driver sees an alignment reason although the
      // tag is UnlinkedSolver.
      if (r.text == "block alignment" || r.text == "positioned block alignment")
        return R::PositionedBlockAlignment;
      // An unrecognized or misspelled name ends here and loses its specific reason without any
      // error.
      return R::UnlinkedSolver;
    // Both tags give the same byte, so only the debug text tells a busy solver from an unsupported
    // space.
    case T::UnsupportedSpace:
    case T::Busy:
      return R::Space;
    case T::UnsupportedFragmentation:
      return R::Fragmentation;
    case T::UnknownNode:
      return R::Node;
    case T::UnsupportedWritingMode:
      return R::WritingMode;
    case T::GridTrackLimit:
      return R::GridTrackLimit;
    case T::Leaf:
      return R::Leaf;
    case T::MisplacedFlexItemKeywords:
    case T::InvalidLength:
      return R::Length;
  }
  // A tag outside the enum falls through to Length here, while `layout_refusal_name` treats it as
  // fatal.
  return R::Length;
}

}  // namespace telso
