/*
 * Looks up a text style by name in a fixed table and writes its size, weight and line height into
 * a computed style, scaled from the body text size. A name becomes a row index through
 * find_named_text_style, and apply_named_text_style takes that index in its request. Bits in the
 * style's named_override record what an override request set, so that later plain requests leave
 * it alone. Separately, a bit set tracks nodes by toggling: marking a node a second time takes it
 * out again.
 */
#include "engine/core/style_ir/named_text_style.h"

#include <algorithm>
#include <cmath>

#include "engine/core/style_ir/style_compute.h"
#include "engine/core/style_ir/style_writer.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {
namespace {

// clang-format off
constexpr std::array<NamedTextStyle, kNamedTextStyles> kStyles = {{
    {"large-title", "",
     {26, 31, 32, 33, 34, 36, 38, 40, 44, 48, 52, 56, 60},
     {32, 38, 39, 40, 41, 43, 46, 48, 52, 57, 61, 66, 70}, 1.2308f, {400, 400, 400, 400}},
    {"title1", "-apple-system-title1",
     {22, 25, 26, 27, 28, 30, 32, 34, 38, 43, 48, 53, 58},
     {26, 31, 32, 33, 34, 36, 38, 41, 46, 51, 57, 61, 68}, 1.1818f, {400, 400, 400, 400}},
    {"title2", "-apple-system-title2",
     {17, 19, 20, 21, 22, 24, 26, 28, 34, 39, 44, 50, 56},
     {22, 24, 25, 26, 28, 30, 32, 34, 41, 47, 52, 59, 66}, 1.2941f, {400, 400, 400, 400}},
    {"title3", "-apple-system-title3",
     {15, 17, 18, 19, 20, 22, 24, 26, 31, 37, 43, 49, 55},
     {20, 22, 23, 24, 25, 28, 30, 32, 38, 44, 51, 58, 65}, 1.3333f, {400, 400, 400, 400}},
    {"headline", "-apple-system-headline",
     {13, 14, 15, 16, 17, 19, 21, 23, 28, 33, 40, 47, 53},
     {16, 19, 20, 21, 22, 24, 26, 29, 34, 40, 48, 51, 62}, 1.2308f, {600, 600, 700, 600}},
    {"body", "-apple-system-body",
     {13, 14, 15, 16, 17, 19, 21, 23, 28, 33, 40, 47, 53},
     {16, 19, 20, 21, 22, 24, 26, 29, 34, 40, 48, 56, 62}, 1.2308f, {400, 400, 400, 400}},
    {"callout", "",
     {12, 13, 14, 15, 16, 18, 20, 22, 26, 32, 38, 44, 51},
     {15, 18, 19, 20, 21, 23, 25, 28, 32, 39, 46, 52, 60}, 1.25f, {400, 400, 400, 400}},
    {"subheadline", "-apple-system-subheadline",
     {11, 12, 13, 14, 15, 17, 19, 21, 25, 30, 36, 42, 49},
     {14, 16, 18, 19, 20, 22, 24, 26, 31, 36, 43, 50, 58}, 1.2727f, {400, 400, 400, 400}},
    {"footnote", "-apple-system-footnote",
     {10, 12, 12, 12, 13, 15, 17, 19, 23, 27, 33, 38, 44},
     {13, 16, 16, 16, 18, 20, 22, 24, 29, 33, 40, 46, 52}, 1.3f, {400, 400, 400, 400}},
    {"caption1", "-apple-system-caption1",
     {10, 11, 11, 11, 12, 14, 16, 18, 22, 26, 32, 37, 43},
     {13, 13, 13, 13, 16, 19, 21, 23, 27, 32, 39, 44, 51}, 1.3f, {400, 400, 400, 400}},
    {"caption2", "-apple-system-caption2",
     {10, 11, 11, 11, 11, 13, 15, 17, 20, 24, 29, 34, 40},
     {13, 13, 13, 13, 13, 18, 20, 22, 25, 29, 35, 41, 48}, 1.3f, {400, 400, 500, 400}},
}};
// clang-format on

constexpr std::string_view kOwnPrefix = "-telso-";

// The smaller of two sizes; a NaN on either side gives the other.
float capped(float size, float cap) {
  // If both are NaN the result is NaN, which the range check in apply_named_text_style refuses.
  if (std::isnan(cap)) return size;
  if (std::isnan(size)) return cap;
  return std::min(size, cap);
}

// The weight and the line height each remember whether an override
// request set them last.
constexpr std::uint8_t kWeightFromOverride = 1;
constexpr std::uint8_t kLineFromOverride = 2;

}  // namespace

const std::array<NamedTextStyle, kNamedTextStyles>& named_text_styles() {
  return kStyles;
}

std::optional<std::uint16_t> find_named_text_style(std::string_view text) {
  const std::string_view name = support::trim_white_space(text);
  for (std::uint16_t i = 0; i < kStyles.size(); ++i) {
    const NamedTextStyle& row = kStyles[i];
    // The length test comes first and guarantees that both substr calls start inside the text. For
    // "-telso-body" it compares 11 with 7 + 4, and the match returns row 5.
    if (name.size() == kOwnPrefix.size() + row.name.size() &&
        support::equal_ignoring_ascii_case(name.substr(0, kOwnPrefix.size()), kOwnPrefix) &&
        support::equal_ignoring_ascii_case(name.substr(kOwnPrefix.size()), row.name)) {
      return i;
    }
    // Rows without an alternative must be skipped here, or an empty text would match the first of
    // them.
    if (!row.alternative.empty() && support::equal_ignoring_ascii_case(name, row.alternative))
      return i;
  }
  return std::nullopt;
}

CoreStatus apply_named_text_style(ComputedStyle& style, const NamedTextStyleRequest& request) {
  if (request.style >= kStyles.size()) return CoreStatus::MalformedStyle;
  const NamedTextStyle& row = kStyles[request.style];
  // body_64 counts in 64ths of a point, so 1088 stands for 17 points; any non-zero body_points
  // takes precedence over it.
  const float body =
      request.body_points != 0 ? request.body_points : static_cast<float>(request.body_64) / 64.0f;
  // The uncapped size is kept apart because the variant 1 line height below is a ratio to it, not
  // to the capped size.
  const float scaled = text_scale_size(row.sizes, body);
  const float size = capped(scaled, request.largest);
  // Written as a negation so that a NaN, which fails both comparisons, is refused as well.
  if (!(size >= 0 && size <= kMaxFontSizePoints))
    return layout_refused(LayoutRefusalReason::FontRange);
  // The size goes first: if it fails, the function returns before the weight, the line height or
  // the inherit mask has been touched.
  if (CoreStatus s = set_font_size_points(style, size, false); !is_success(s)) return s;
  const bool override_rules = request.override_rules == 1;
  // A plain request clears both inherit bits even when the conditions below then leave the weight
  // or the line height as it was.
  if (!override_rules) {
    style.inherit_mask =
        static_cast<std::uint16_t>(style.inherit_mask & ~(kInheritWeight | kInheritLineHeight));
  }
  // Once an override request has set a bit, plain requests skip that property, while another
  // override request can still replace it.
  const auto remember = [&style, override_rules](std::uint8_t bit) {
    style.named_override = static_cast<std::uint8_t>(override_rules ? style.named_override | bit
                                                                    : style.named_override & ~bit);
  };
  // kFlagWeightSet blocks the weight for override requests too; the remembered bit blocks only
  // plain ones.
  if ((style.flags & kFlagWeightSet) == 0 &&
      (override_rules || (style.named_override & kWeightFromOverride) == 0)) {
    // The mask keeps the index inside the four weights, so variant 6 reads entry 2, which is 700
    // for the headline row.
    const std::uint16_t weight = row.weights[request.variant & 3];
    style.font_weight = weight;
    // The second weight follows only where it is already in use; zero stays zero.
    if (style.font_weight_again != 0) style.font_weight_again = weight;
    remember(kWeightFromOverride);
  }
  if (request.keep_line_height == 0 &&
      (override_rules || (style.named_override & kLineFromOverride) == 0)) {
    // Variant 1 divides the scaled line height by the scaled size, so 22 over 17 gives about
    // 1.294, and variant 2 takes the row's fixed factor. Every other variant keeps 0, which is
    // stored below as the normal line height. Unlike the weight index, the variant is not masked
    // here.
    float factor = 0;
    if (request.variant == 1) {
      factor = text_scale_size(row.line_heights, body) / scaled;
    } else if (request.variant == 2) {
      factor = row.line_factor;
    }
    style.line_height = factor;
    style.line_height_kind =
        static_cast<std::uint8_t>(factor == 0 ? LineHeightKind::Normal : LineHeightKind::Number);
    remember(kLineFromOverride);
  }
  return CoreStatus::Success;
}

NamedNodeSet new_named_node_set(std::uint64_t value) {
  NamedNodeSet set;
  set.value = value;
  return set;
}

// Node 70 is bit 6 of word 1. The word's value before and after the flip decides whether its index
// enters or leaves `used`; a word that stays non-zero leaves the list alone. The single
// lower_bound position serves both cases and relies on `used` being sorted.
void toggle_named_node(NamedNodeSet& set, std::uint32_t node) {
  const std::uint32_t word = node / 64;
  if (word >= set.words.size()) return;
  const std::uint64_t before = set.words[word];
  set.words[word] ^= std::uint64_t{1} << (node % 64);
  const auto at = std::lower_bound(set.used.begin(), set.used.end(), word);
  if (before == 0) {
    set.used.insert(at, word);
  } else if (set.words[word] == 0) {
    set.used.erase(at);
  }
}

CoreStatus mark_named_node(NamedNodeSet& set, CoreId node, bool grow,
                           std::vector<ChangeRecord>& changes) {
  const std::size_t needed = node.index / 64 + 1;
  if (grow && set.words.size() < needed) {
    // At least doubles, so repeated marks rarely reallocate: node 300 needs 5 words, which turns 4
    // words into 8 and an empty set into 5.
    const std::size_t size = std::max<std::size_t>({4, set.words.size() * 2, needed});
    set.words.resize(size, 0);
    // `used` holds at most one index per word, so with this capacity the insertion in
    // toggle_named_node does not reallocate.
    set.used.reserve(size);
  }
  if (changes.size() == changes.capacity())
    changes.reserve(std::max<std::size_t>(4, changes.capacity() * 2));
  // The change is recorded even when, without `grow`, the node lies beyond the words and the flip
  // is ignored.
  changes.push_back({9, node, {}, {}});
  toggle_named_node(set, node.index);
  return CoreStatus::Success;
}

}  // namespace telso
