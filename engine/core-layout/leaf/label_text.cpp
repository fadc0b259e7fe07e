/*
 * Builds the font record that text is measured with from a computed style, and gathers a button's
 * label by walking the mounts below it. The walk passes the same three slots down each level, so
 * what an earlier mount has filled decides what a later one may add.
 */
#include "engine/core-layout/leaf/label_text.h"

#include <bit>

#include "engine/core-layout/leaf/text_stats.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/text_font.h"
#include "support/unicode.h"

namespace telso {

TextStyleRecord text_style_record(const ComputedStyle& style, std::uint32_t) {
  const TextRunFont font = resolve_line_height(style, 0);
  TextStyleRecord r;
  r.font_size = font.size;
  r.font_size_points = font.size_points;
  r.line_height_bits = std::bit_cast<std::uint32_t>(font.line_height);
  r.font_family = style.font_family;
  r.font_weight = font.weight;
  r.style_bytes[0] = font.key_54;
  r.style_bytes[1] = font.key_55;
  r.flags = font.flags;
  r.direction = style.direction;
  return r;
}

void collect_label_text(const CoreLayoutDriver& driver, CoreId mount, std::string& label,
                        std::optional<TextStyleRecord>& metrics, std::optional<CoreId>& found) {
  const MountRecord* record = driver.find_mount(mount);
  if (!record) return;
  for (CoreId child : record->children) {
    const MountRecord* c = driver.find_mount(child);
    if (!c || (c->style && c->style->display == 2)) continue;
    if (c->kind == 1 || c->kind == 4) {
      const std::string_view text =
          support::trim_white_space(c->text ? std::string_view(c->text->text) : std::string_view());
      // Blank text adds neither a separator nor a font: " Save ", " " and "as" give "Save as".
      if (!text.empty()) {
        if (!metrics && c->style) metrics = text_style_record(*c->style, c->kind);
        if (!label.empty()) label.push_back(' ');
        label.append(text);
      }
    }
    // Testing the child before going below it makes the first match in pre-order win.
    if (c->kind == 12 && !found) found = child;
    collect_label_text(driver, child, label, metrics, found);
  }
}

}  // namespace telso
