/*
 * Computes a node's style from its parent's style, the rules that match its state and its inline
 * entries. Rules and then inline entries fill one slot per key, and token definitions are resolved
 * into the entry list before a slot is read. The slots are visited in ascending key order, and
 * what depends on the final font size waits in a pending record. Inherited entries are filled in
 * next, and a last step applies the pending work and settles flags and inherit bits. The first
 * failing status ends the computation, and the caller's style is written only on success.
 */
#include "engine/core/style_ir/style_compute.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_entries.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// The bit has opposite senses in two places. On a rule or inline key it marks a token definition,
// so 0x8005 defines token 5. In an entry list that token is stored under plain key 5, and keys
// from 0x8000 up are not tokens.
constexpr std::uint16_t kTokenKeyBit = 0x8000;
constexpr CoreStatus kFontRange = layout_refused(LayoutRefusalReason::FontRange);

bool in(StyleKey key, StyleKey low, StyleKey high) {
  return key >= low && key <= high;
}

// Relies on the entries being sorted by key: the tokens are then a prefix, and one binary search
// finds its end. The result is a view into the caller's storage and dies with it.
std::span<const StyleEntry> token_prefix(std::span<const StyleEntry> entries) {
  const auto end = std::lower_bound(entries.begin(), entries.end(), kTokenKeyBit,
                                    [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  return entries.first(static_cast<std::size_t>(end - entries.begin()));
}

const StyleEntry* find_token(std::span<const StyleEntry> tokens, std::uint16_t id) {
  const auto it = std::lower_bound(tokens.begin(), tokens.end(), id,
                                   [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  return it != tokens.end() && it->key == id ? &*it : nullptr;
}

bool is_literal_mode(std::uint16_t mode) {
  return mode == DeclaredValue::kLiteral || mode == DeclaredValue::kUnowned;
}

}  // namespace

bool style_rule_applies(const StyleRule& rule, const StyleComputeInputs& in) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (rule.conditions[i] != 0 && !in.state_flags[i]) return false;
  }
  if (rule.needs_variant == 0) return true;
  return std::find(in.active_variants.begin(), in.active_variants.end(), rule.variant) !=
         in.active_variants.end();
}

namespace {

// A points value that must fit 1/64 pt in 32 bits.
bool fits_sixty_fourths(double points) {
  // The 0.5 leaves room for rounding to the nearest 1/64. 33554432 points times 64 is exactly 2^31
  // and is refused, and so are infinities.
  return !std::isnan(points) && std::fabs(points) * 64.0 + 0.5 < 2147483648.0;
}

// The declarations of one node, gathered by the cascade.
struct Cascade {
  // Slot key - 1 points at the winning declaration inside the input rules or inline entries, so
  // those arrays must outlive the cascade. Null means nothing declared the key.
  std::array<const DeclaredValue*, kStyleKeyLast> slots{};
  std::vector<TokenDefinition> tokens;

  CoreStatus take(std::uint16_t key, const DeclaredValue& d) {
    // An empty declaration does not reset the slot: an earlier declaration of the same key stays
    // in force.
    if (d.mode == DeclaredValue::kEmpty) return CoreStatus::Success;
    if (d.mode != DeclaredValue::kLiteral && d.mode != DeclaredValue::kUnowned &&
        d.mode != DeclaredValue::kToken) {
      return CoreStatus::InvalidPlan;
    }
    if (key & kTokenKeyBit) {
      // The running count becomes the order, by which resolve_tokens lets the latest definition of
      // an id win.
      tokens.push_back(
          {d, static_cast<std::uint32_t>(tokens.size()), static_cast<std::uint16_t>(key & 0x7FFF)});
      return CoreStatus::Success;
    }
    // A slot past the last key is a broken plan record: refused, never read.
    if (key == 0 || key > kStyleKeyLast) return CoreStatus::InvalidPlan;
    // The last declaration taken wins. As run() takes the rules before the inline entries, inline
    // entries override rules.
    slots[key - 1] = &d;
    return CoreStatus::Success;
  }
};

// The state that the visit of the slots carries to the end of the computation.
struct Pending {
  // Em factors wait here because a text style may still change the font size after the slots are
  // visited.
  std::vector<std::pair<StyleKey, float>> em;
  std::optional<std::pair<std::uint16_t, float>> text_style;  // style, size
  bool flag = false;                                          // key 18
  std::uint16_t environment_bits = 0;
  // A key enters own or unowned only if its value is present and of a kind the key accepts, so a
  // skipped declaration leaves both bits clear.
  std::bitset<kStyleKeyLast + 1> own;      // set by a mode 0 or mode 2 declaration
  std::bitset<kStyleKeyLast + 1> unowned;  // set by a mode 1 declaration
};

struct DisplayNone {
  std::uint8_t byte = 0;
  bool inherited = false;  // the parent's byte
};

class Computation {
 public:
  Computation(const StyleComputeInputs& in, ComputedStyle& s) : in_(in), s_(s) {}

  CoreStatus run();

 private:
  StyleValue declared_value(const DeclaredValue& d) const;
  CoreStatus visit(StyleKey key, StyleValue v);
  CoreStatus write(StyleKey key, const StyleValue& v);
  CoreStatus write_font_size(double points, bool parent_relative);
  void inherit_entries();
  CoreStatus finish(DisplayNone display_none);
  void clean_up_text_groups();

  const StyleComputeInputs& in_;
  ComputedStyle& s_;
  Pending p_;
  // Both sizes are in points. run() sets them before it visits a slot, since rem, percentage and
  // function values read them.
  float base_ = 16;
  float parent_size_ = 16;
};

// Token lookups go to the node's own entry list, so the tokens must already be resolved into it. A
// missing token, one without a present value, or an id with the top bit set gives the literal
// carried by the declaration.
StyleValue Computation::declared_value(const DeclaredValue& d) const {
  if (d.mode == DeclaredValue::kToken && !(d.token_id & kTokenKeyBit)) {
    const StyleEntry* e = find_token(token_prefix(s_.entries), d.token_id);
    if (e && e->value.present()) return e->value;
  }
  return d.value;
}

CoreStatus Computation::write_font_size(double points, bool parent_relative) {
  return set_font_size_points(s_, points, parent_relative);
}

// Points for key 4 take the font size path and are marked as not relative to the parent. Other
// values go to the general property writer.
CoreStatus Computation::write(StyleKey key, const StyleValue& v) {
  if (key == 4 && is_kind(v, StyleKind::Points)) return write_font_size(first_float(v), false);
  return set_computed_property(s_, key, v, parent_size_);
}

// Relative kinds are first turned into plain lengths or points and then fall through to the rules
// of single keys. Kinds that must wait for finish(), or that write their field directly, return
// early.
CoreStatus Computation::visit(StyleKey key, StyleValue v) {
  switch (kind_of(v)) {
    case StyleKind::InsetLength: {
      if (!in_.environment || v.small > 3) return CoreStatus::MalformedStyle;
      // The sum is formed in 64 bits so that an inset plus its offset cannot wrap. The range check
      // precedes the clamp, so a sum far below zero is an error even for keys that would clamp it
      // to 0.
      const std::int64_t sum =
          static_cast<std::int64_t>(in_.environment->insets[v.small]) + first_int(v);
      if (sum < std::numeric_limits<std::int32_t>::min() ||
          sum > std::numeric_limits<std::int32_t>::max()) {
        return CoreStatus::IntegerOverflow;
      }
      // Only these keys keep a negative result. An inset of 640 with an offset of -1280 gives -640
      // for key 19, but 0 for key 28.
      const bool signed_key = in(key, 19, 22) || in(key, 49, 52) || in(key, 80, 83);
      const auto length =
          static_cast<std::int32_t>(signed_key ? sum : std::max<std::int64_t>(sum, 0));
      // Bits 0 to 3 record which insets were read. Bits 8 to 11 also record that one of keys 28 to
      // 31 read the inset of its own side: key 30 with inset 2 sets bits 2 and 10, which is
      // 0x0404.
      p_.environment_bits |= static_cast<std::uint16_t>(1u << v.small);
      if (in(key, 28, 31) && key - 28 == v.small) {
        p_.environment_bits |= static_cast<std::uint16_t>(1u << (8 + v.small));
      }
      v = length_value(length);
      break;
    }
    case StyleKind::Em:
      p_.em.emplace_back(key, first_float(v));
      return CoreStatus::Success;
    // A factor of 1.5 on a base of 16 becomes 24 points, which then goes through the checks below
    // like a declared length. The dependence on text scaling is noted here because the unit is
    // lost after the conversion.
    case StyleKind::Rem: {
      const double points = static_cast<double>(base_) * first_float(v);
      if (in_.text_scaling) s_.text_scale_dependent = 1;
      if (!fits_sixty_fourths(points)) return kFontRange;
      v = float_value(StyleKind::Points, static_cast<float>(points));
      break;
    }
    case StyleKind::TextStyleSize: {
      if (!in_.text_scaling || v.small >= in_.text_scaling->table.size()) {
        return CoreStatus::InvalidPlan;
      }
      v = float_value(StyleKind::Points, text_scale_size(in_.text_scaling->table[v.small], base_));
      s_.text_scale_dependent = 1;
      break;
    }
    case StyleKind::FunctionRef:
      // A function on any other key is not resolved here and reaches write() unchanged.
      if (key != 4 && key != 53) break;
      {
        if (!in_.environment || !in_.environment->typography) return CoreStatus::MalformedStyle;
        const TypographyAnswer a =
            in_.environment->typography->resolve_font_function(base_, parent_size_, v.first);
        if (!a.valid) return CoreStatus::MalformedStyle;
        if (a.flag_a) p_.environment_bits |= 1u << 4;
        if (a.flag_b) p_.environment_bits |= 1u << 5;
        if (key == 53) {
          s_.line_height = a.value;
          s_.line_height_kind = static_cast<std::uint8_t>(LineHeightKind::Length);
          // The line height now belongs to the node, so its inherit bit must go. This path
          // bypasses write(), hence the explicit clearing.
          s_.inherit_mask = static_cast<std::uint16_t>(s_.inherit_mask & ~kInheritLineHeight);
          return CoreStatus::Success;
        }
        return write_font_size(a.value, a.parent_relative);
      }
    default:
      break;
  }
  // A plain number on the font size is a factor of the parent's size: 0.5 under a parent of 20
  // points gives 10. It is marked as parent-relative, unlike a size in points.
  if (key == 4) {
    if (is_kind(v, StyleKind::Number)) {
      return write_font_size(static_cast<double>(parent_size_) * first_float(v), true);
    }
    if (is_kind(v, StyleKind::TextStyle) || is_kind(v, StyleKind::SizedTextStyle)) {
      if (v.payload > 10) return CoreStatus::MalformedStyle;
      const float size = is_kind(v, StyleKind::SizedTextStyle) ? first_float(v) : 0.0f;
      // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
      if (is_kind(v, StyleKind::SizedTextStyle) && !(size > 0)) return CoreStatus::MalformedStyle;
      p_.text_style = std::pair{v.payload, size};
      return CoreStatus::Success;
    }
  }
  if (key == 16 && is_kind(v, StyleKind::HeadingWeight)) {
    // The seam's title byte: 0 and 3 are titles in bold, 1 and 2 leave the weight alone.
    if (in_.title_byte > 3) return CoreStatus::MalformedStyle;
    // The weight stays as inherited, yet run() has already marked key 16 as own, so
    // clean_up_text_groups() will not reset it.
    if (in_.title_byte == 1 || in_.title_byte == 2) return CoreStatus::Success;
    v = keyword_value(700);
  }
  // The keyword writes no style field. It only travels to the text style request built in
  // finish().
  if (key == 18 && is_kind(v, StyleKind::Keyword)) {
    p_.flag = v.payload == 1;
    return CoreStatus::Success;
  }
  // The hook sees the width after rem and inset values have been converted. Em widths miss this
  // step, since finish() sends them straight to write().
  if (in(key, 36, 39) && in_.width_hook &&
      (is_kind(v, StyleKind::Keyword) || is_kind(v, StyleKind::Number) ||
       is_kind(v, StyleKind::Points))) {
    v = in_.width_hook->rewrite_border_width(v, in_.width_hook_word);
  }
  return write(key, v);
}

// Must run after the slots are visited: an entry the node already has blocks the parent's, and an
// earlier call would find none of the node's own.
void Computation::inherit_entries() {
  const ComputedStyle* parent = in_.parent;
  if (!parent || parent->entries.empty()) return;
  static constexpr StyleKey kInherited[] = {58, 60, 68, 69, 70, 71, 86};
  for (StyleKey key : kInherited) {
    if (find_style_entry(s_.entries, key).present()) continue;
    const StyleValue from = find_style_entry(parent->entries, key);
    if (from.present()) (void)insert_style_entry(s_.entries, key, from);
  }
  // Gathers the lines the parent had inherited and those it declares, less those the node declares
  // itself. With 1 inherited by the parent, 2 declared by it and 2 declared here, 3 & ~2 leaves 1.
  // No entry is written when nothing remains.
  std::uint16_t lines = 0;
  if (const StyleEntry* e = find_entry(parent->entries, kEntryDecorationLines);
      e && is_kind(e->value, StyleKind::Keyword)) {
    lines |= e->value.payload;
  }
  if (const StyleValue v = find_style_entry(parent->entries, 62); is_kind(v, StyleKind::Keyword)) {
    lines |= v.payload;
  }
  if (const StyleValue v = find_style_entry(s_.entries, 62); is_kind(v, StyleKind::Keyword)) {
    lines = static_cast<std::uint16_t>(lines & ~v.payload);
  }
  if (lines != 0) (void)put_entry(s_.entries, kEntryDecorationLines, keyword_value(lines));
  // Only keyword 0 passes down for key 63, and only where the node has no keyword of its own.
  // Other parent values stay with the parent.
  const StyleValue own_63 = find_style_entry(s_.entries, 63);
  const StyleValue parent_63 = find_style_entry(parent->entries, 63);
  if (!is_kind(own_63, StyleKind::Keyword) && is_kind(parent_63, StyleKind::Keyword) &&
      parent_63.payload == 0) {
    (void)insert_style_entry(s_.entries, 63, keyword_value(0));
  }
}

// Resets each text group the node did not declare itself and drops its inherit bit. A mode 1
// declaration does not count as own, so its value is reset too. finish() calls this before copying
// the parent's colours, because that copy depends on the colour bit dropped here.
void Computation::clean_up_text_groups() {
  auto drop = [&](std::uint16_t bits) {
    s_.inherit_mask = static_cast<std::uint16_t>(s_.inherit_mask & ~bits);
  };
  if (!p_.own[3]) {
    s_.flags = static_cast<std::uint8_t>(s_.flags &
                                         ~(kFlagColourSet | kFlagColourIndex | kFlagColourPair));
    drop(kInheritColour);
  }
  if (!p_.own[16]) {
    s_.font_weight = s_.font_weight_again = 0;
    s_.weight_set = 0;
    drop(kInheritWeight);
  }
  if (!p_.own[15]) {
    s_.key_15 = 0;
    drop(kInheritTextAlign);
  }
  if (!p_.own[53]) {
    s_.line_height = 0;
    s_.line_height_kind = 0;
    drop(kInheritLineHeight);
  }
  if (!p_.own[54]) {
    s_.key_54 = 0;
    drop(kInheritKey54);
  }
  if (!p_.own[55]) {
    s_.key_55 = 0;
    drop(kInheritKey55);
  }
  if (!p_.own[56]) {
    s_.font_family = 0;
    drop(kInheritFontFamily);
  }
  // Only the flag goes. The font size itself stays as it is.
  if (!p_.own[4]) s_.flags = static_cast<std::uint8_t>(s_.flags & ~kFlagFontSizeSet);
}

CoreStatus Computation::finish(DisplayNone display_none) {
  // The text style comes first because the em factors below read the font size it may set. A text
  // style without a hook to apply it is a broken plan.
  if (p_.text_style) {
    if (!in_.text_scaling || !in_.text_scaling->hook) return CoreStatus::InvalidPlan;
    const TextStyleRequest request{p_.text_style->first,
                                   p_.text_style->second,
                                   in_.title_byte,
                                   p_.own[53] || p_.unowned[53],
                                   base_,
                                   in_.base_font_size,
                                   in_.base_font_override,
                                   p_.flag};
    const CoreStatus status = in_.text_scaling->hook->apply_text_style(s_, request);
    if (!is_success(status)) return status;
    s_.text_scale_dependent = 1;
  }
  // The size is read afresh for each factor, in key order, so a factor written to key 4 counts for
  // the keys after it. A font size of 1280 (20 points) and a factor of 1.5 give 30 points.
  for (const auto& [key, factor] : p_.em) {
    const double own = s_.precise_font_size != 0 ? s_.precise_font_size : s_.font_size / 64.0;
    const double points = factor * own;
    if (!fits_sixty_fourths(points)) return kFontRange;
    const CoreStatus status =
        write(key, float_value(StyleKind::Points, static_cast<float>(points)));
    if (!is_success(status)) return status;
  }
  if (p_.environment_bits != 0) {
    const CoreStatus status =
        put_entry(s_.entries, kEntryEnvironmentBits, keyword_value(p_.environment_bits));
    if (!is_success(status)) return status;
  }
  // The base is kept beside a grid template so that rem_base() can return it later from the
  // entries alone.
  if (is_kind(find_style_entry(s_.entries, 57), StyleKind::GridTemplate)) {
    const CoreStatus status =
        put_entry(s_.entries, kEntryRemBase, float_value(StyleKind::Points, base_));
    if (!is_success(status)) return status;
    if (in_.text_scaling) s_.text_scale_dependent = 1;
  }
  s_.display_none_subtree = display_none.byte;
  if (display_none.inherited) s_.inherit_mask |= kInheritDisplayNone;
  // This kind overrides whatever display was declared, in step with the display-none byte that
  // run() set to 1 for it.
  if (in_.node_kind == 10) s_.display = 2;
  // A mode 1 declaration supplies a value but must not look like the node's own setting, so the
  // set flags its write may have raised are cleared.
  if (p_.unowned[4]) s_.flags = static_cast<std::uint8_t>(s_.flags & ~kFlagFontSizeSet);
  if (p_.unowned[5]) s_.flags = static_cast<std::uint8_t>(s_.flags & ~kFlagDirectionSet);
  if (p_.unowned[16] && !p_.own[16]) {
    s_.flags = static_cast<std::uint8_t>(s_.flags & ~kFlagWeightSet);
    s_.font_weight_again = 0;
  }
  if (p_.unowned[15]) s_.flags = static_cast<std::uint8_t>(s_.flags & ~kFlagTextAlignSet);
  if (p_.own[15]) s_.flags |= kFlagTextAlignSet;
  const std::uint8_t kind = in_.node_kind;
  // Kind 3 is cleaned up in every case, kinds 2 and 5 only when key 17 did not end up as 2. This
  // needs the slots to have been visited.
  if (kind == 3 || ((kind == 2 || kind == 5) && s_.key_17 != 2)) clean_up_text_groups();
  if ((s_.inherit_mask & kInheritColour) && in_.parent) {
    s_.colour = in_.parent->colour;
    s_.second_colour = in_.parent->second_colour;
  }
  return CoreStatus::Success;
}

// The order matters: inherited fields, cascade, tokens, base sizes, slots, inherited entries, and
// then finish(). Each step reads what the ones before it have stored.
CoreStatus Computation::run() {
  const ComputedStyle* parent = in_.parent;
  if (parent) {
    s_.font_family = parent->font_family;
    s_.key_54 = parent->key_54;
    s_.key_55 = parent->key_55;
    s_.precise_font_size = parent->precise_font_size;
    s_.line_height = parent->line_height;
    s_.line_height_kind = parent->line_height_kind;
    s_.font_weight = parent->font_weight;
    s_.weight_set = parent->weight_set;
    // The child starts with the parent's other flags, but the weight flag is not passed on.
    s_.flags = static_cast<std::uint8_t>(parent->flags & ~kFlagWeightSet);
    s_.font_size = parent->font_size;
    s_.direction = parent->direction;
    s_.key_15 = parent->key_15;
    s_.display_none_subtree = parent->display_none_subtree;
  } else {
    // A root without a size of its own has the session's base size, so that
    // sizes relative to it (percentages, em factors) have something to scale.
    const double base =
        in_.base_font_override != 0 ? in_.base_font_override : in_.base_font_size / 64.0;
    if (set_font_size_points(s_, base, true) != CoreStatus::Success) return kFontRange;
    // Cleared after the size is seeded, so that the seeding leaves no flag that looks like a
    // declaration.
    s_.flags = 0;
  }

  Cascade cascade;
  for (const StyleRule& rule : in_.rules) {
    if (!style_rule_applies(rule, in_)) continue;
    const CoreStatus status = cascade.take(rule.key, rule.declaration);
    if (!is_success(status)) return status;
  }
  for (const InlineStyleEntry& entry : in_.inline_entries) {
    const CoreStatus status = cascade.take(entry.key, entry.declaration);
    if (!is_success(status)) return status;
  }
  // The result holds tokens only. The parent's property entries are not copied here, since
  // inherit_entries() chooses which of them pass down. Without definitions or parent entries the
  // list needs no resolving.
  if (!cascade.tokens.empty() || (parent && !parent->entries.empty())) {
    auto tokens = resolve_tokens(
        parent ? std::span<const StyleEntry>(parent->entries) : std::span<const StyleEntry>(),
        cascade.tokens);
    if (!tokens) return tokens.error();
    s_.entries = std::move(*tokens);
  }

  base_ = in_.base_font_override != 0 ? in_.base_font_override : in_.base_font_size / 64.0f;
  if (parent) {
    parent_size_ =
        parent->precise_font_size != 0 ? parent->precise_font_size : parent->font_size / 64.0f;
  } else {
    parent_size_ = base_;
  }

  // The display-none subtree byte is decided from the declared display.
  DisplayNone display_none{static_cast<std::uint8_t>(parent ? parent->display_none_subtree : 0),
                           true};
  // Without a declared display of none, the parent's byte carries over and is marked as inherited.
  // Another declared display does not clear it, since a node inside a hidden subtree stays hidden.
  if (in_.node_kind == 10) {
    display_none = {1, false};
  } else if (const DeclaredValue* d = cascade.slots[6 - 1]) {
    const StyleValue v = declared_value(*d);
    if (is_kind(v, StyleKind::DisplayKeyword) && v.small == 2) display_none = {1, false};
  }

  for (StyleKey key = 1; key <= kStyleKeyLast; ++key) {
    const DeclaredValue* d = cascade.slots[key - 1];
    if (!d) continue;
    const StyleValue v = declared_value(*d);
    // A value that is missing or of the wrong kind counts as undeclared: the inherited value stays
    // and no ownership bit is set.
    if (!v.present() || !compare_literal_kind(key, v)) continue;
    if (d->mode == DeclaredValue::kUnowned) {
      p_.unowned.set(key);
    } else {
      p_.own.set(key);
      // The mask has 64 bits, so keys above 64 are not recorded in it. Key 4 sets bit 3.
      if (key <= 64) s_.set_keys |= std::uint64_t{1} << (key - 1);
    }
    const CoreStatus status = visit(key, v);
    if (!is_success(status)) return status;
  }
  inherit_entries();
  return finish(display_none);
}

}  // namespace

// Interpolates linearly between neighbouring reference sizes and scales in proportion beyond both
// ends. At a base of 18, halfway between 17 and 19, row values of 20 and 24 give 22. At 6.5, half
// the smallest reference, the result is half of row[0].
float text_scale_size(const std::array<float, 13>& row, float base) {
  const auto& r = kTextScaleReferenceSizes;
  if (base <= r[0]) return base * row[0] / r[0];
  if (base >= r[12]) return base * row[12] / r[12];
  std::size_t i = 1;
  while (i < 12 && !(base <= r[i])) ++i;
  return row[i - 1] + (base - r[i - 1]) / (r[i] - r[i - 1]) * (row[i] - row[i - 1]);
}

support::Result<std::vector<StyleEntry>, CoreStatus> resolve_tokens(
    std::span<const StyleEntry> parent_entries, std::span<const TokenDefinition> definitions) {
  const std::span<const StyleEntry> inherited = token_prefix(parent_entries);
  // By id, the latest declaration of an id first; only that one counts.
  std::vector<TokenDefinition> own(definitions.begin(), definitions.end());
  // Sorting by descending order within an id makes std::unique, which keeps the first of each run,
  // keep the latest definition. The sorted ids also serve the binary search and the merge below.
  std::stable_sort(own.begin(), own.end(), [](const TokenDefinition& a, const TokenDefinition& b) {
    if (a.token_id != b.token_id) return a.token_id < b.token_id;
    return a.order > b.order;
  });
  own.erase(std::unique(own.begin(), own.end(),
                        [](const TokenDefinition& a, const TokenDefinition& b) {
                          return a.token_id == b.token_id;
                        }),
            own.end());
  auto own_index = [&](std::uint16_t id) -> std::optional<std::size_t> {
    const auto it =
        std::lower_bound(own.begin(), own.end(), id,
                         [](const TokenDefinition& d, std::uint16_t k) { return d.token_id < k; });
    if (it == own.end() || it->token_id != id) return std::nullopt;
    return static_cast<std::size_t>(it - own.begin());
  };

  enum class State : std::uint8_t { Open, InProgress, Resolved };
  std::vector<State> state(own.size(), State::Open);
  std::vector<StyleValue> value(own.size());
  std::vector<std::size_t> chain;
  // Follows references from each open definition to the end of its chain and gives every member
  // the final value. If token 1 refers to 2, 2 to 3, and 3 is a literal 8, all three become 8. No
  // definition is walked twice.
  for (std::size_t start = 0; start < own.size(); ++start) {
    if (state[start] == State::Resolved) continue;
    chain.assign(1, start);
    state[start] = State::InProgress;
    StyleValue final_value;
    for (;;) {
      const DeclaredValue& d = own[chain.back()].declaration;
      if (is_literal_mode(d.mode)) {
        final_value = d.value;
        break;
      }
      // A reference follows its target: the node's own definitions first.
      if (const auto j = own_index(d.token_id)) {
        if (state[*j] == State::Resolved) {
          final_value = value[*j];
          break;
        }
        // Earlier chains are fully resolved, so an in-progress target lies on this one.
        // Definitions that merely lead into the cycle are refused too, and so is a token defined
        // as itself, even if the parent has a value for it.
        if (state[*j] == State::InProgress) {
          final_value = refused_value();  // a cycle: every definition on it is refused
          break;
        }
        state[*j] = State::InProgress;
        chain.push_back(*j);
        continue;
      }
      const StyleEntry* e =
          (d.token_id & kTokenKeyBit) ? nullptr : find_token(inherited, d.token_id);
      final_value = e ? e->value : refused_value();
      break;
    }
    for (std::size_t i : chain) {
      value[i] = final_value;
      state[i] = State::Resolved;
    }
  }

  std::vector<StyleEntry> merged;
  merged.reserve(inherited.size() + own.size());
  std::size_t a = 0;
  std::size_t b = 0;
  // Merges two sorted lists and keeps the result sorted, as later lookups need. On equal ids the
  // inherited entry is skipped: inherited 1, 3 and own 3, 4 give 1, own 3, 4. A refused own value
  // is stored as well and so hides the inherited one.
  while (a < inherited.size() || b < own.size()) {
    if (b == own.size() || (a < inherited.size() && inherited[a].key < own[b].token_id)) {
      merged.push_back(inherited[a++]);
    } else {
      if (a < inherited.size() && inherited[a].key == own[b].token_id) ++a;
      merged.push_back({own[b].token_id, value[b]});
      ++b;
    }
  }
  return merged;
}

CoreStatus compute_style(ComputedStyle& result, const StyleComputeInputs& inputs) {
  // Works on a local style and moves it out at the end, so a failure halfway leaves no partial
  // result.
  ComputedStyle style = default_computed_style();
  const CoreStatus status = Computation(inputs, style).run();
  if (!is_success(status)) return status;
  result = std::move(style);
  return CoreStatus::Success;
}

}  // namespace telso
