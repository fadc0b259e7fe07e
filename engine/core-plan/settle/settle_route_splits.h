// settle_route_splits: after every successful turn body, prunes and
// re-settles the split frames, rebuilds the presentation overrides from the
// scene, projects the router onto columns and writes the frames of the
// nodes that show its entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-plan/settle/split_frames.h"
#include "engine/core-plan/settle/split_projection.h"
#include "engine/core-plan/split_view.h"
#include "plan/value.h"
#include "route/router.h"

namespace telso {

// The declarations of the tree with this turn's changes laid over them.
std::vector<SplitDeclaration> merge_split_declarations(
    std::vector<SplitDeclaration> declarations, const std::vector<SplitSceneChange>& changes);

// A point value as 1/64 point, saturated.
std::int32_t points_to_sixty_fourths(std::uint32_t points);

CoreStatus settle_route_splits(const SplitRouteTable* table, SplitState& state,
                               const Value* router_value, SplitSettleHost& host,
                               const SplitViewport& viewport);

}  // namespace telso
