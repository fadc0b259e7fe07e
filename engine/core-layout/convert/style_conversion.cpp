/*
 * Turns a computed style into the LayoutStyle that the layout tree reads, one group of fields at a
 * time, and stops at the first value that cannot be represented. Lengths go through
 * convert_length_slot, which turns to the driver for calc records, style functions and
 * edge-relative values; keywords go through index tables. Leaf classification and the mount-kind
 * adjustments run last, on the finished general result. The driver is shared state: a conversion
 * can add calc records and edge records and can change the scroll insets kept for the current
 * node, so the result may depend on more than the style.
 */
#include "engine/core-layout/convert/style_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {

namespace {

using support::Err;
template <typename T>
using Status = support::Result<T, CoreStatus>;

// The first magnitude that no longer fits a signed 32-bit integer. Scaled values are compared with
// it as doubles before the cast, because casting an out-of-range double to an integer is
// undefined.
constexpr double kTwoTo31 = 2147483648.0;

bool is_margin(LengthSlot s) {
  return s == LengthSlot::MarginTop || s == LengthSlot::MarginRight ||
         s == LengthSlot::MarginBottom || s == LengthSlot::MarginLeft;
}
bool is_padding(LengthSlot s) {
  return s == LengthSlot::PaddingTop || s == LengthSlot::PaddingRight ||
         s == LengthSlot::PaddingBottom || s == LengthSlot::PaddingLeft;
}
// Relies on the four padding enumerators being consecutive and starting at PaddingTop;
// convert_layout_style builds its padding roles from the same order.
int padding_edge(LengthSlot s) {
  return static_cast<int>(s) - static_cast<int>(LengthSlot::PaddingTop);
}

// Edge-relative lengths: margin top, right and left take kinds 1 and 2, the
// paddings kind 2 only, margin bottom neither.
bool takes_edge_kind(LengthSlot s, std::uint8_t kind) {
  // The kind needs no check here because convert_length_slot asks only for the two edge kinds, and
  // these margins take both.
  if (s == LengthSlot::MarginTop || s == LengthSlot::MarginRight || s == LengthSlot::MarginLeft)
    return true;
  return is_padding(s) && kind == static_cast<std::uint8_t>(StyleKind::PaddingEdgeLength);
}

// Resolves a length measured from the edges recorded for the current node, in 1/64 point. The
// value's own first word is the base only while the record has no edges; afterwards the recorded
// edge replaces it. A second word of -128 on a right padding with a right edge of 1024 gives 896,
// which is 14 points. Without a current node there is nothing to measure from, and the style is
// refused.
Status<StyleLength> edge_relative(CoreLayoutDriver& driver, const StyleValue& v, LengthSlot role) {
  const std::optional<CoreId> node = driver.current_node();
  if (!node) return Err{CoreStatus::MalformedStyle};
  // Has to come before the lookup: `at` throws for a node without a record, and the observation
  // store is dereferenced without a null check.
  driver.ensure_edge_record(*node);
  const EdgeRecord& record = driver.observations()->edges.at(*node);
  const std::int64_t own = first_int(v);
  // Only PaddingEdgeLength carries an offset. Its second word is read as signed, so an offset may
  // pull the length below the edge.
  const std::int64_t offset =
      is_kind(v, StyleKind::PaddingEdgeLength) ? static_cast<std::int32_t>(v.second) : 0;
  std::int64_t base = own;
  if (record.edges) {
    if (role == LengthSlot::MarginTop) {
      base = 0;
    } else if (role == LengthSlot::MarginRight || role == LengthSlot::PaddingRight) {
      base = record.edges->right;
    } else {
      base = record.edges->left;
    }
  }
  // Added in 64 bits, so that two 32-bit parts cannot wrap before the range check below.
  const std::int64_t value = offset + base;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return Err{CoreStatus::IntegerOverflow};
  return StyleLength::points(static_cast<float>(value) / 64.0f);
}

// The length offered to the driver with a style function call: auto for sizes and insets, zero
// points for paddings, margins and gaps.
StyleLength fallback_of(LengthSlot role) {
  switch (role) {
    case LengthSlot::Size:
    case LengthSlot::Inset:
      return StyleLength{};
    default:
      return StyleLength::points(0);
  }
}

}  // namespace

// Binary search, so the entries must be sorted by ascending key. The pointer points into the style
// and lasts only as long as its entries stay unchanged.
const StyleValue* style_entry(const ComputedStyle& style, std::uint16_t key) {
  auto it = std::lower_bound(style.entries.begin(), style.entries.end(), key,
                             [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  if (it == style.entries.end() || it->key != key) return nullptr;
  return &it->value;
}

// Key 1 is bit 0 and key 64 is bit 63. The range test comes first because a shift by a negative
// amount or by 64 and more is undefined.
bool sets_key(const ComputedStyle& style, StyleKey key) {
  return key >= 1 && key <= 64 && ((style.set_keys >> (key - 1)) & 1) != 0;
}

// Looks through the slots whose conversion can call a style function. Index 2 of the first group
// is left out because edge_extension accepts no function kinds. A length slot added to
// convert_layout_style has to be added here too.
bool style_uses_functions(const ComputedStyle& s) {
  const auto function = [](const StyleValue& v) {
    return is_kind(v, StyleKind::FunctionRef) || is_kind(v, StyleKind::FunctionCall);
  };
  return function(s.keys_1_2_11_48[0]) || function(s.keys_1_2_11_48[1]) ||
         function(s.keys_1_2_11_48[3]) ||
         std::any_of(std::begin(s.keys_32_35), std::end(s.keys_32_35), function) ||
         std::any_of(std::begin(s.keys_19_22), std::end(s.keys_19_22), function) ||
         std::any_of(std::begin(s.keys_28_31), std::end(s.keys_28_31), function) ||
         std::any_of(std::begin(s.keys_49_52), std::end(s.keys_49_52), function) ||
         std::any_of(std::begin(s.keys_24_25), std::end(s.keys_24_25), function);
}

// Converts one length value for the given role. Only the function kinds fill in `applies` and
// `inset`; the other kinds leave them at their defaults. Keywords are not lengths and end in
// MalformedStyle, so slots that allow them must handle them first, as size_slot does.
Status<ConvertedLength> convert_length_slot(CoreLayoutDriver& driver, const StyleValue& v,
                                            LengthSlot role) {
  ConvertedLength out;
  switch (kind_of(v)) {
    case StyleKind::Length:
      // Integer lengths count 1/64 points: 96 becomes 1.5 points.
      out.length = StyleLength::points(static_cast<float>(first_int(v)) / 64.0f);
      return out;
    case StyleKind::Points:
      out.length = StyleLength::points(first_float(v));
      return out;
    case StyleKind::Percent:
      // The percentage stays an integer mantissa with exponent -4 instead of being rounded to a
      // float: 5000 is handed on as 5000 and -4.
      out.length = StyleLength::decimal(first_int(v), -4);
      return out;
    case StyleKind::Auto:
      out.length = StyleLength{};
      return out;
    case StyleKind::LengthPercent: {
      // A length and a percentage cannot be merged before the reference size is known, so both are
      // kept in an interned record. First word 96 and second word 5000 give 1.5 points beside
      // mantissa 5000 with exponent -4.
      CalcRecord record;
      record.points = static_cast<double>(first_int(v)) / 64.0;
      record.decimal_mantissa = static_cast<std::int32_t>(v.second);
      record.decimal_exponent = -4;
      out.length = StyleLength::calc(driver.intern_calc(record));
      return out;
    }
    case StyleKind::FunctionRef:
    case StyleKind::FunctionCall: {
      StyleFunctionCall call;
      // Margins and insets may be negative; sizes, paddings and gaps may not.
      call.allow_negative = is_margin(role) || role == LengthSlot::Inset;
      call.fallback = fallback_of(role);
      if (is_kind(v, StyleKind::FunctionRef)) {
        call.reference = v.first;
        // Only a reference in a padding slot tells the driver which edge it is for; a FunctionCall
        // carries an argument instead.
        if (is_padding(role)) {
          call.edge = true;
          call.edge_index = static_cast<std::uint8_t>(padding_edge(role));
        }
      } else {
        call.reference = v.payload;
        // The argument is a double split over two words, the high half in `second`. 0x3FF00000
        // there with 0 in `first` is 1.0.
        call.argument = std::bit_cast<double>(static_cast<std::uint64_t>(v.second) << 32 | v.first);
      }
      auto answer = driver.evaluate_style_function(call);
      if (!answer.ok()) return Err{answer.error()};
      out.length = answer.value().length;
      out.applies = answer.value().applies;
      out.inset = answer.value().inset;
      return out;
    }
    case StyleKind::EdgeLength:
    case StyleKind::PaddingEdgeLength: {
      if (!takes_edge_kind(role, v.kind)) return Err{CoreStatus::MalformedStyle};
      auto length = edge_relative(driver, v, role);
      if (!length.ok()) return Err{length.error()};
      out.length = length.value();
      return out;
    }
    default:
      return Err{CoreStatus::MalformedStyle};
  }
}

namespace {

// A size slot: an intrinsic keyword is kept in the keyword bits (as keyword
// + 1 at `shift`) and leaves the length auto.
Status<StyleLength> size_slot(CoreLayoutDriver& driver, const StyleValue& v, int shift,
                              std::uint8_t& bits) {
  // Keywords 0 to 2 are stored as 1 to 3 in a two-bit field, so that 0 can mean no keyword.
  // Keyword 1 at shift 2 adds 8. Larger keywords fall through and are refused by
  // convert_length_slot.
  if (is_kind(v, StyleKind::Keyword) && v.payload <= 2) {
    bits = static_cast<std::uint8_t>(bits | ((v.payload + 1) << shift));
    return StyleLength{};
  }
  auto c = convert_length_slot(driver, v, LengthSlot::Size);
  if (!c.ok()) return Err{c.error()};
  return c.value().length;
}

// Reduces the extension to whole 1/64 points that are never negative. Percent and auto count as
// zero, and a LengthPercent gives only its length part.
Status<std::int32_t> edge_extension(const StyleValue& v) {
  std::int64_t value = 0;
  switch (kind_of(v)) {
    case StyleKind::Length:
    case StyleKind::LengthPercent:
      value = first_int(v);
      break;
    case StyleKind::Percent:
    case StyleKind::Auto:
      value = 0;
      break;
    case StyleKind::Points: {
      const double p = first_float(v);
      if (std::isnan(p)) return Err{CoreStatus::OutOfBounds};
      // The magnitude is rounded and the sign put back, so halves round away from zero. The bound
      // applies to the magnitude, so a huge negative value is an error even though smaller
      // negative ones become zero below.
      const double scaled = std::abs(p) * 64.0;
      if (scaled >= kTwoTo31) return Err{CoreStatus::OutOfBounds};
      value = static_cast<std::int64_t>(scaled + 0.5);
      if (p < 0) value = -value;
      break;
    }
    default:
      return Err{CoreStatus::MalformedStyle};
  }
  return static_cast<std::int32_t>(std::max<std::int64_t>(value, 0));
}

// Gives one border's width in 1/64 points plus the extension. Border styles 0 and 1 contribute no
// width, and their `w` is not even checked, but the extension still counts. A width of 1.5 with an
// extension of 32 gives 96 + 32 = 128.
Status<std::int32_t> border_width(float w, std::uint8_t border_style, std::int32_t extension) {
  std::int64_t value = 0;
  if (border_style >= 2) {
    if (std::isnan(w) || w < 0) return Err{CoreStatus::OutOfBounds};
    const double scaled = static_cast<double>(w) * 64.0 + 0.5;
    if (scaled >= kTwoTo31) return Err{CoreStatus::OutOfBounds};
    value = static_cast<std::int64_t>(scaled);
  }
  value += extension;
  // Both parts fit 32 bits on their own but their sum may not, which is why it is kept in 64 bits
  // until here.
  if (value > std::numeric_limits<std::int32_t>::max()) return Err{CoreStatus::IntegerOverflow};
  return static_cast<std::int32_t>(value);
}

// Keyword tables: computed index to the layout tree's numbering.
constexpr std::array<std::uint8_t, 4> kDisplay = {2, 5, 1, 7};
constexpr std::array<std::uint8_t, 4> kPosition = {0, 1, 2, 4};
constexpr std::array<std::uint8_t, 5> kOverflow = {0, 1, 3, 4, 2};
constexpr std::array<std::uint8_t, 4> kFlexDirection = {0, 2, 1, 3};
constexpr std::array<std::uint8_t, 7> kAlignItems = {2, 6, 3, 1, 4, 5, 7};
constexpr std::array<std::uint8_t, 9> kAlignSelf = {0, 1, 3, 4, 7, 5, 6, 2, 8};
constexpr std::array<std::uint8_t, 10> kJustifyContent = {0, 3, 4, 5, 1, 2, 6, 7, 8, 9};
constexpr std::array<std::uint8_t, 10> kAlignContent = {0, 2, 3, 6, 4, 5, 7, 8, 9, 1};

// An index past the table gives none, which the callers report as MalformedStyle; the tables are
// never read out of bounds.
template <std::size_t N>
std::optional<std::uint8_t> map_keyword(const std::array<std::uint8_t, N>& table,
                                        std::uint32_t index) {
  if (index >= N) return std::nullopt;
  return table[index];
}

// The top two bits choose the form and the low 16 hold the number. Tag 1 is signed and widened
// with its sign: 0x4000FFFF becomes -1. Tag 2 is unsigned, and the other tags give the default
// line.
GridLine grid_line(std::uint32_t word) {
  const std::uint32_t tag = word >> 30;
  const std::uint16_t low = static_cast<std::uint16_t>(word);
  if (tag == 1)
    return {1,
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(low)))};
  if (tag == 2) return {2, low};
  return {};
}

// NaN fails the comparisons. The quotient is tested as well because two finite floats can
// overflow: 1e38 over 0.1 is infinite and refused.
bool ratio_valid(float n, float d) {
  return d > 0 && n > 0 && std::isfinite(n / d);
}

// Also true for a size given as an intrinsic keyword, since size_slot leaves its length auto.
bool is_auto(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Auto;
}

// The mount-kind adjustments after the general conversion.
void adjust_for_kind(CoreLayoutDriver& driver, std::uint32_t kind, const ComputedStyle& s,
                     LayoutStyle& out) {
  const StyleLength zero = StyleLength::points(0);
  switch (kind) {
    case 6:
      // Set in the layout tree's numbering, where 4 is a scrolling value, so such a node also
      // reaches the scroll inset step after this function.
      if (!sets_key(s, 46)) out.overflow[1] = 4;
      break;
    case 24:
      // With both sizes auto the box is 300 by 150 points. With one auto, a 2 to 1 ratio lets the
      // other size determine it, unless the style already gave a valid ratio.
      if (is_auto(out.width) && is_auto(out.height)) {
        out.width = StyleLength::points(300);
        out.height = StyleLength::points(150);
      } else if ((is_auto(out.width) || is_auto(out.height)) && !out.has_aspect_ratio) {
        out.has_aspect_ratio = true;
        out.aspect_numerator = 2;
        out.aspect_denominator = 1;
      }
      break;
    case 9: {
      float f =
          s.precise_font_size != 0 ? s.precise_font_size : static_cast<float>(s.font_size) / 64.0f;
      // A NaN or negative font size would spread into both sizes below, so it counts as zero.
      if (std::isnan(f) || f < 0) f = 0;
      // Applies only when neither size key was set, so an explicit auto stays auto. A font size of
      // 1024 is 16 points and gives a box of 160 by 16.
      if (!sets_key(s, 1) && !sets_key(s, 2) && is_auto(out.width) && is_auto(out.height)) {
        out.width = StyleLength::points(10 * f);
        out.height = StyleLength::points(f);
      }
      if (!sets_key(s, 12)) out.box_sizing = 1;
      if (is_auto(out.min_width)) out.min_width = zero;
      break;
    }
    case 21:
      // The padding keys run from 28 in the order of the padding array, so each side gets the
      // default of one point only if its own key is unset.
      for (int i = 0; i < 4; ++i)
        if (!sets_key(s, static_cast<StyleKey>(28 + i))) out.padding[i] = StyleLength::points(1);
      break;
    case 27:
    case 28:
      out.box_sizing = 1;
      if (s.key_17 != 1) out.padding = {zero, zero, zero, zero};
      break;
    case 29:
    case 32:
    case 33:
    case 34:
      if (s.key_17 != 1 && !sets_key(s, 12)) out.box_sizing = 1;
      break;
    case 30:
      if ((out.width.tag == StyleLength::Tag::Fraction ||
           out.width.tag == StyleLength::Tag::Decimal) &&
          is_auto(out.min_width))
        out.min_width = zero;
      break;
    case 7:
      (void)driver;
      // Here 2 is the mapped display, which is computed index 0. The assignment replaces whatever
      // align_content the style asked for.
      if (out.display == 2) out.align_content = 6;
      // Overwrites what leaf_class stored, so leaf_class has to run before this function.
      out.content_kind = 4;
      break;
    default:
      break;
  }
}

// Leaf class and the natural-ratio flag.
void leaf_class(std::uint32_t kind, const ComputedStyle& s, bool plain_ratio, bool auto_ratio,
                LayoutStyle& out) {
  std::uint8_t c = 0;
  if (kind == 1 || kind == 4 || kind == 9) {
    c = 2;
  } else if (kind == 5) {
    const StyleValue* sizing = style_entry(s, kEntryFieldSizing);
    c = sizing && is_kind(*sizing, StyleKind::Keyword) && sizing->payload == 1 ? 2 : 0;
  } else if (kind == 14 || kind == 23 || kind == 25 || (kind == 26 && s.position != 2)) {
    c = 3;
  }
  out.content_kind = c;
  // Class 3 gets the flag unless a valid plain Ratio was given. An invalid ratio such as 0 to 1
  // counts as none, so the flag is set then too.
  if (c == 3 && (!plain_ratio || auto_ratio)) out.content_detail = 1;
}

// The scroll inset map holds a node only while one of its padding results
// applies; an equal entry is left alone so the store is not copied.
void record_scroll_insets(CoreLayoutDriver& driver, const std::array<ConvertedLength, 4>& p) {
  const std::optional<CoreId> node = driver.current_node();
  if (!node || !driver.root_font()) return;
  ScrollInsetSides insets;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    // A side that does not apply is stored as zeros, so a leftover inset amount cannot make two
    // equal records differ.
    insets.sides[i] = {p[i].applies ? 1u : 0u, p[i].applies ? p[i].inset : 0};
    any = any || p[i].applies;
  }
  const ObservationStore* o = driver.observations();
  const ScrollInsetSides* old = nullptr;
  if (o) {
    if (auto it = o->scroll_insets.find(*node); it != o->scroll_insets.end()) old = &it->second;
  }
  // `old` points into the store as it was before writing. Asking for the writable store may copy
  // it, so `old` must not be read after that.
  if (!any) {
    if (old) driver.writable_observations().scroll_insets.erase(*node);
    return;
  }
  if (old && *old == insets) return;
  driver.writable_observations().scroll_insets[*node] = insets;
}

}  // namespace

Status<LayoutStyle> convert_layout_style(CoreLayoutDriver& driver, std::uint32_t kind,
                                         const ComputedStyle& s) {
  (void)driver.store();  // the calc table of an open session is written
  LayoutStyle out;

  // Computed once up front because all four borders add it. Returning early here also means a bad
  // extension is reported ahead of other errors.
  auto extension = edge_extension(s.keys_1_2_11_48[2]);
  if (!extension.ok()) return Err{extension.error()};
  if (kind == 6 && (s.key_7 == 2 || s.key_7 == 3))
    return Err{layout_refused(LayoutRefusalReason::ReverseScroll)};
  const auto position = map_keyword(kPosition, s.position);
  if (!position) return Err{CoreStatus::MalformedStyle};
  out.position_type = *position;

  // Shared by width, height and flex basis, at shifts 0, 2 and 4. Keyword 0 in all three gives 1 +
  // 4 + 16 = 21. It is stored only after the basis has been converted.
  std::uint8_t bits = 0;
  auto width = size_slot(driver, s.keys_1_2_11_48[0], 0, bits);
  if (!width.ok()) return Err{width.error()};
  out.width = width.value();
  auto height = size_slot(driver, s.keys_1_2_11_48[1], 2, bits);
  if (!height.ok()) return Err{height.error()};
  out.height = height.value();

  for (int i = 0; i < 4; ++i) {
    auto inset = convert_length_slot(driver, s.keys_19_22[i], LengthSlot::Inset);
    if (!inset.ok()) return Err{inset.error()};
    out.inset[i] = inset.value().length;
  }
  // Follows the order of the source slots. The limits skip size_slot, so an intrinsic keyword in
  // one of them is MalformedStyle.
  StyleLength* limits[4] = {&out.min_width, &out.min_height, &out.max_width, &out.max_height};
  for (int i = 0; i < 4; ++i) {
    auto limit = convert_length_slot(driver, s.keys_32_35[i], LengthSlot::Size);
    if (!limit.ok()) return Err{limit.error()};
    *limits[i] = limit.value().length;
  }
  // Kept whole beside out.padding, which takes only the lengths: record_scroll_insets needs
  // `applies` and `inset` as well.
  std::array<ConvertedLength, 4> paddings;
  for (int i = 0; i < 4; ++i) {
    auto padding =
        convert_length_slot(driver, s.keys_28_31[i],
                            static_cast<LengthSlot>(static_cast<int>(LengthSlot::PaddingTop) + i));
    if (!padding.ok()) return Err{padding.error()};
    paddings[i] = padding.value();
    out.padding[i] = paddings[i].length;
  }
  for (int i = 0; i < 4; ++i) {
    auto margin =
        convert_length_slot(driver, s.keys_49_52[i],
                            static_cast<LengthSlot>(static_cast<int>(LengthSlot::MarginTop) + i));
    if (!margin.ok()) return Err{margin.error()};
    out.margin[i] = margin.value().length;
  }
  for (int i = 0; i < 4; ++i) {
    auto border = border_width(s.border_widths[i], s.border_styles[i], extension.value());
    if (!border.ok()) return Err{border.error()};
    out.border_widths[i] = border.value();
  }
  const auto overflow_x = map_keyword(kOverflow, s.key_45);
  const auto overflow_y = map_keyword(kOverflow, s.key_46);
  // The wrap value has no table and is copied as it is, so its range is checked here.
  if (!overflow_x || !overflow_y || s.keys_26_27_44_23[3] >= 3)
    return Err{CoreStatus::MalformedStyle};
  out.overflow = {*overflow_x, *overflow_y};
  out.flex_wrap = static_cast<std::uint8_t>(s.keys_26_27_44_23[3]);

  auto basis = size_slot(driver, s.keys_1_2_11_48[3], 4, bits);
  if (!basis.ok()) return Err{basis.error()};
  out.flex_basis = basis.value();
  out.intrinsic_keyword_bits = bits;
  // The pair is stored row first, so the column gap is index 1.
  auto column_gap = convert_length_slot(driver, s.keys_24_25[1], LengthSlot::Gap);
  if (!column_gap.ok()) return Err{column_gap.error()};
  out.column_gap = column_gap.value().length;
  auto row_gap = convert_length_slot(driver, s.keys_24_25[0], LengthSlot::Gap);
  if (!row_gap.ok()) return Err{row_gap.error()};
  out.row_gap = row_gap.value().length;

  const auto display = map_keyword(kDisplay, s.display);
  const auto flex_direction = map_keyword(kFlexDirection, s.key_7);
  const auto align_items = map_keyword(kAlignItems, s.key_8);
  const auto align_self = map_keyword(kAlignSelf, s.keys_26_27_44_23[2]);
  const auto justify_content = map_keyword(kJustifyContent, s.keys_26_27_44_23[0]);
  const auto align_content = map_keyword(kAlignContent, s.keys_26_27_44_23[1]);
  if (!display || !flex_direction || !align_items || !align_self || !justify_content ||
      !align_content)
    return Err{CoreStatus::MalformedStyle};
  out.display = *display;
  out.flex_direction = *flex_direction;
  out.align_items = *align_items;
  out.align_self = *align_self;
  out.justify_content = *justify_content;
  out.align_content = *align_content;
  out.direction = s.direction;
  out.box_sizing = s.box_sizing;

  if (const StyleValue* j = style_entry(s, kEntryJustifyItems)) {
    // The align-self list without auto.
    const auto mapped = map_keyword(kAlignSelf, std::uint32_t{j->payload} + 1);
    // The added 1 skips auto: payload 0 reads index 1, payload 7 reads the last index, 8, and
    // payload 8 is refused.
    if (!is_kind(*j, StyleKind::Keyword) || !mapped) return Err{CoreStatus::MalformedStyle};
    out.justify_items = *mapped;
  }
  // No layout template hook is installed in this system, so a template
  // reference cannot be laid out.
  if (const StyleValue* t = style_entry(s, kEntryLayoutTemplate);
      t && is_kind(*t, StyleKind::GridTemplate))
    return Err{CoreStatus::MalformedStyle};

  bool plain_ratio = false;
  bool auto_ratio = false;
  if (const StyleValue* r = style_entry(s, kEntryAspectRatio);
      r && (is_kind(*r, StyleKind::Ratio) || is_kind(*r, StyleKind::AutoRatio))) {
    const float n = first_float(*r);
    const float d = second_float(*r);
    // An invalid ratio is not an error. Both flags stay false and the style is treated as having
    // no ratio.
    if (ratio_valid(n, d)) {
      out.has_aspect_ratio = true;
      out.aspect_numerator = n;
      out.aspect_denominator = d;
      plain_ratio = is_kind(*r, StyleKind::Ratio);
      auto_ratio = is_kind(*r, StyleKind::AutoRatio);
    }
  }
  out.content_extra = auto_ratio ? 1 : 0;
  for (int axis = 0; axis < 2; ++axis) {
    const StyleValue* g = style_entry(s, axis == 0 ? kEntryGridColumn : kEntryGridRow);
    if (!g || !is_kind(*g, StyleKind::GridPlacement)) continue;
    out.grid_placement.lines[axis * 2] = grid_line(g->first);
    out.grid_placement.lines[axis * 2 + 1] = grid_line(g->second);
  }
  out.flex_grow = s.key_47;
  out.flex_shrink = s.key_13;

  leaf_class(kind, s, plain_ratio, auto_ratio, out);
  adjust_for_kind(driver, kind, s, out);

  // Tests the mapped numbering: computed indexes 1, 2 and 3 become 1, 3 and 4 and scroll, while 0
  // and 4 become 0 and 2 and do not. It runs after adjust_for_kind, which may have changed the
  // vertical overflow.
  const auto scrolls = [](std::uint8_t o) { return o == 1 || o == 3 || o == 4; };
  if (scrolls(out.overflow[0]) || scrolls(out.overflow[1])) record_scroll_insets(driver, paddings);
  return out;
}

}  // namespace telso
