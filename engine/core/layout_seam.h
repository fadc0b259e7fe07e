// LayoutSeam: the core's layout-side record (per-node marks and layout
// records, the root font, the font hook and the environment) that the
// layout driver reads and the undo log restores.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core-layout/environment_metrics.h"
#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

struct TextScaling;  // the style model's text-scale table and hook

inline constexpr std::uint32_t kNoMark = UINT32_MAX;
inline constexpr std::uint32_t kFreeLayoutRecord = UINT32_MAX;

// One node's layout-side record; live while state is not the free marker.
struct SeamLayoutRecord {
  std::uint32_t state = kFreeLayoutRecord;
  std::uint32_t generation = 0;
  std::uint32_t root_width = 0;  // 1/64 pt
  std::uint32_t root_height = 0;
  std::optional<CoreId> parent;  // a node with a parent is not a root
  NodeLayoutRecord last_result;  // what the driver last stored

  bool live() const { return state != kFreeLayoutRecord; }
};

struct SeamPage {
  std::array<SeamLayoutRecord, 64> records;
};

// Carried by a font hook that gives each new node its font word.
class FontSource {
 public:
  enum class Op : std::uint8_t { FontWord = 3 };
  virtual ~FontSource() = default;
  // The font word of node `node_index`; a mount asks with `second` 0.
  virtual std::uint32_t font_word(std::uint32_t node_index, std::uint32_t second) = 0;
};

// Installed with the plan's running state. Only the operations the core
// calls are named; positions follow the hook's own table.
class FontHook {
 public:
  enum class Op : std::uint8_t { TextScaleChanged = 3, RestoreNote = 4, RootFontChanged = 5 };
  virtual ~FontHook() = default;
  // A node's text-scale word changes: a restyled node's dependence byte (0
  // or 1), or the new font word of a node that depends on the text scale.
  virtual CoreStatus text_scale_changed(std::uint32_t node_index, std::uint32_t word) = 0;
  // Replays an undo note: the two halves of its first word.
  virtual void restore_note(std::uint32_t high, std::uint32_t low) = 0;
  virtual void root_font_changed(std::uint32_t first, std::uint32_t second) = 0;
  // The font source the hook carries, or null for a hook without one.
  virtual FontSource* font_source() { return nullptr; }
  // The text-scaling record the restyle walk computes styles with, or null.
  virtual const TextScaling* text_scaling() const { return nullptr; }
};

// Mask bits of `EnvironmentDependants::dependants`.
namespace environment_change {
inline constexpr std::uint32_t kSafeAreaInset0 = 1u << 0;  // bits 0-3: insets 0-3
inline constexpr std::uint32_t kViewport = 1u << 4;
inline constexpr std::uint32_t kRootFont = 1u << 5;
}  // namespace environment_change

// The registry of nodes whose styles read environment facts.
class EnvironmentDependants {
 public:
  enum class Op : std::uint8_t { StyleChanged = 1, RestoreNote = 2, Dependants = 3 };
  virtual ~EnvironmentDependants() = default;
  // A restyled node's old and new computed style, so that the registry
  // follows which facts it reads.
  virtual CoreStatus style_changed(CoreId node, const ComputedStyle& old_style,
                                   const ComputedStyle& new_style) = 0;
  virtual void restore_note(std::uint32_t high, std::uint32_t low, std::uint8_t a,
                            std::uint8_t b) = 0;
  virtual support::Result<std::vector<CoreId>, CoreStatus> dependants(std::uint32_t mask) = 0;
};

struct EnvironmentRecord {
  std::shared_ptr<EnvironmentDependants> dependants;
  std::uint64_t tracks_viewport = 0;  // zero: the session keeps no viewport size
  std::array<float, 4> safe_area = {};
  std::array<float, 2> viewport = {};
  // The last accepted metrics.
  std::optional<EnvironmentMetrics> block;
};

struct LayoutSeam {
  std::vector<std::uint32_t> marks;                       // kNoMark when clear
  std::vector<std::unique_ptr<SeamPage>> layout_records;  // index / 64, index % 64
  std::array<std::uint32_t, 2> root_font = {};
  std::shared_ptr<FontHook> font_hook;
  std::optional<EnvironmentRecord> environment;
  bool dirty = false;  // layout input changed since the last flush

  void clear_marks() {
    for (auto& mark : marks) mark = kNoMark;
  }
  SeamLayoutRecord* record(std::uint32_t index) {
    const std::size_t page = index / 64;
    if (page >= layout_records.size() || !layout_records[page]) return nullptr;
    return &layout_records[page]->records[index % 64];
  }
};

}  // namespace telso
