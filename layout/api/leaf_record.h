// LeafRecord: what a node's content is measured with (the text style of a
// measured leaf), built by the layout driver and shared by nodes, with the
// default record every new node starts with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "layout/api/style_length.h"

namespace telso {

// The part of a leaf record the host side may share, across threads: the
// length the leaf is measured at.
struct LeafMeasurement {
  StyleLength length;
};

inline bool measurement_record_eq(const LeafMeasurement& a, const LeafMeasurement& b) {
  return style_length_eq(a.length, b.length);
}

// Names a solver the leaf needs, which this build may not link.
class LeafClass {
 public:
  virtual ~LeafClass() = default;
  // `flag` is 0 when the tree checks the node's support, 1 when the leaf
  // solver lays it out.
  virtual std::optional<std::string_view> required_solver(std::uint8_t direction,
                                                          std::uint8_t writing_mode,
                                                          std::uint8_t flag) const = 0;
};

struct LeafRecord {
  // Absolute: `line_height` is in 1/64 pt; otherwise it is a code (4 normal,
  // else 1 or 0).
  std::uint32_t line_height_absolute = 0;
  std::int32_t line_height = 0;
  // The leaf's own length; every record the driver builds leaves it absent.
  std::optional<StyleLength> length;
  std::shared_ptr<const LeafMeasurement> measurement;
  std::shared_ptr<const LeafClass> leaf_class;
  std::int32_t font_family = 0;
  // The em size the leaf solver sizes cells with: a copy of `font_size`,
  // made equal to it whenever a record is given to a node.
  float em_size = 16;
  float font_size = 16;  // points
  float reserved_a = 0;
  std::uint16_t font_weight = 400;
  float reserved_b = 0;
  std::int32_t number_length = 0;  // 1/64 pt
  std::int32_t reserved_c = 0;
  std::uint8_t hyphens = 0;    // 0 none, else the hyphenation keyword plus one
  std::uint8_t wrap_mode = 0;  // 2 by the text flags, 1 nowrap, 0 otherwise
  // 0 normal, 1 nowrap, 2 pre, 3 pre-wrap, 4 pre-line.
  std::uint8_t text_mode = 0;
  std::uint8_t text_keyword = 0;
  std::array<std::uint8_t, 2> closing = {2, 2};
};

// The record of leaves without a text style of their own.
inline LeafRecord default_leaf_record() {
  return LeafRecord{};
}

// Every field: floats as numbers, lengths as lengths, the shared measurement
// by content, the leaf class by identity.
inline bool leaf_record_eq(const LeafRecord& a, const LeafRecord& b) {
  if (a.line_height_absolute != b.line_height_absolute || a.line_height != b.line_height) {
    return false;
  }
  if (a.length.has_value() != b.length.has_value()) return false;
  if (a.length && !style_length_eq(*a.length, *b.length)) return false;
  if ((a.measurement == nullptr) != (b.measurement == nullptr)) return false;
  if (a.measurement && a.measurement != b.measurement &&
      !measurement_record_eq(*a.measurement, *b.measurement)) {
    return false;
  }
  return a.leaf_class == b.leaf_class && a.font_family == b.font_family && a.em_size == b.em_size &&
         a.font_size == b.font_size && a.reserved_a == b.reserved_a &&
         a.font_weight == b.font_weight && a.reserved_b == b.reserved_b &&
         a.number_length == b.number_length && a.reserved_c == b.reserved_c &&
         a.hyphens == b.hyphens && a.wrap_mode == b.wrap_mode && a.text_mode == b.text_mode &&
         a.text_keyword == b.text_keyword && a.closing == b.closing;
}

}  // namespace telso
