// RegionTemplates: a plan's interface as templates, linked once: for every
// arm and element the ordered template nodes under it, every region's
// linked source and key bodies, every arm's slot initializers and every
// element's linked bindings; what rendering walks.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core-eval/eval_host.h"
#include "plan/plan.h"
#include "support/result.h"

namespace telso {

// What a template node stands for.
enum class TemplateNodeKind : std::uint32_t {
  Element = 0,       // a row of `nodes`
  Region = 1,        // a row of `regions`
  ComponentUse = 2,  // a row of `component_uses`
  SlotOutlet = 3,    // a row of `component_slots`
};

struct TemplateNode {
  TemplateNodeKind kind = TemplateNodeKind::Element;
  std::uint32_t index = 0;
  friend bool operator==(const TemplateNode&, const TemplateNode&) = default;
};

// An arm's template is under {true, arm}; an element's children under
// {false, node}.
struct TemplateKey {
  bool is_arm = false;
  std::uint32_t id = 0;
  friend auto operator<=>(const TemplateKey&, const TemplateKey&) = default;
};

enum class RegionShape : std::uint8_t {
  OnBool,      // a conditional that shows arm 0 for true and arm 1 for false
  OnOptional,  // a conditional that shows arm 0 with the content bound, else arm 1
  List,        // arm 0 once per item, named by the item's key
};

struct LinkedRegion {
  RegionShape shape = RegionShape::OnBool;
  LinkedCode source;
  LinkedCode key;  // list regions
  std::uint64_t source_last_pc = 0;
  std::uint64_t key_last_pc = 0;
  bool canonicalize_nans = false;  // flag bit 0
  std::uint32_t first_arm = 0;
  std::uint32_t arm_count = 0;
};

struct SlotInitializer {
  std::uint32_t slot = 0;
  LinkedCode body;
};

struct ArmState {
  bool stateful = false;  // its instances keep slots of their own
  std::vector<SlotInitializer> initializers;
};

// Binding words: kind in the low byte, sub-kind in the next.
inline constexpr std::uint32_t kTextBinding = 2;    // the element's text
inline constexpr std::uint32_t kSecondBinding = 6;  // with sub-kind 0: its second text
inline constexpr std::uint32_t kPropertyBinding = 0;
inline constexpr std::uint32_t kStyleBindingWord = 5;

struct ElementBinding {
  std::uint32_t word = 0;
  std::uint64_t row = 0;  // into `bindings`
  LinkedCode body;
  std::uint64_t last_pc = 0;
};

struct ElementBindings {
  std::vector<ElementBinding> entries;
  std::uint32_t list_word = 0;  // kept in each InstanceNode
};

struct RegionTemplates {
  std::map<TemplateKey, std::vector<TemplateNode>> templates;
  std::vector<LinkedRegion> regions;                  // by region row
  std::vector<ArmState> arms;                         // by arm row
  std::map<std::uint32_t, ElementBindings> bindings;  // by element node
  std::map<std::uint32_t, LinkedCode> arguments;      // component use arguments, by `args` row
};

using BodyLinker = std::function<support::Result<LinkedCode, std::string>(
    const Plan&, std::span<const std::uint8_t>)>;

// The pc of a linked body's last instruction; 0 for an empty body.
std::uint64_t last_pc(const LinkedCode& code);

// Links every body that rendering runs; the first body the linker refuses
// is the answer, with the linker's text.
support::Result<RegionTemplates, std::string> build_region_templates(const Plan& plan,
                                                                     const BodyLinker& link);

}  // namespace telso
