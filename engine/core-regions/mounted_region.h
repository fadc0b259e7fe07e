// Mounted region evaluation: which plain plan handler answers an event on a
// node instantiated from a region template, and the argument values it
// receives, gathered from the handler's argument bodies, the event value
// and the templates of the region instances around the node.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core-eval/contract_links.h"
#include "plan/plan.h"

namespace telso {

// A region instance as the dispatch sees it: its template, its handler list
// and the instance around it.
struct MountedInstance {
  std::shared_ptr<const MountedInstance> enclosing;
  std::uint32_t template_id = 0;
  std::uint32_t number = 0;
  bool has_handlers = false;
};

// The session's node index entry for one (node, generation).
struct MountedNode {
  std::uint32_t handler = 0;         // the handler index, an `actions` row once plain
  std::uint32_t first_argument = 0;  // a run of the session's linked argument bodies
  std::uint32_t argument_count = 0;
  bool text_flag = false;  // with an event value, the node answers its text instead
  StringId text = 0;
};

// The templates' handler tables.
struct TemplateHandlers {
  struct Range {
    std::uint32_t first = 0;  // handler indexes [first, first + count) belong to the template
    std::uint32_t count = 0;
    std::uint32_t owner = 0;  // the owner template
  };
  struct Entry {
    std::uint32_t first_body = 0;
    std::uint32_t body_count = 0;
    std::uint32_t next = 0;  // the handler the event goes on to
  };
  std::vector<Range> ranges;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> runs;  // template -> entries
  std::vector<Entry> entries;
  std::vector<CodeRange> bodies;
};

// What the session holds for a dispatch.
struct MountedRegionState {
  const Plan* plan = nullptr;
  bool has_application = false;
  const ContractLinks* links = nullptr;
  EvalHost* host = nullptr;  // the plan-state interface the bodies read through
  std::map<std::pair<std::uint32_t, std::uint32_t>, MountedNode> nodes;  // by (node, generation)
  std::map<std::uint32_t, std::shared_ptr<const MountedInstance>> instances;  // by node
  std::vector<LinkedCode> argument_bodies;
  const TemplateHandlers* handlers = nullptr;
};

struct MountedHandled {
  std::vector<Value> arguments;
  std::uint32_t handler = 0;
  std::shared_ptr<const MountedInstance> instance;
};
struct MountedNoHandler {
  std::uint32_t node = 0;
};
struct MountedNoApplication {  // engine failure 26
  std::uint32_t node = 0;
  std::uint32_t generation = 0;
};
struct MountedNodeText {  // engine failure 28
  std::string_view text;
};
using MountedOutcome = std::variant<MountedHandled, MountedNoHandler, EvalError,
                                    MountedNoApplication, MountedNodeText>;

// Dispatch steps past this many answer CallDepth.
inline constexpr int kMaxMountedSteps = 16;

MountedOutcome run_mounted_region(const MountedRegionState& state, std::uint32_t node,
                                  std::uint32_t generation, std::uint8_t event,
                                  std::optional<Value> event_value);

}  // namespace telso
