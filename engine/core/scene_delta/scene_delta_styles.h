// scene_delta_styles: applies one presentation change of a turn to a node's
// pooled extras record, copying the record only when the change is real.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/core_status.h"
#include "engine/core/scene_delta/style_extras.h"
#include "engine/core/shared_pool.h"
#include "support/result.h"

namespace telso {

// A property object that changes a record itself; answers whether it did.
class StyleChangeObject {
 public:
  virtual ~StyleChangeObject() = default;
  virtual support::Result<bool, CoreStatus> apply(StyleExtras& extras) const = 0;
};

// One change record of the kinds this step applies.
struct StyleChange {
  enum Kind : std::uint8_t {
    kValueA = 0,
    kValueB = 1,
    kAttribute = 2,
    kSetChoice = 3,
    kRemoveChoice = 4,
    kSetChoicePair = 5,
    kRemoveChoicePair = 6,
    kObject = 7,
    kLateObject = 10,
  };
  Kind kind = kValueA;
  OptionalWord word;                                // kinds 0, 1
  std::uint8_t attribute = 0;                       // kind 2: 0 to 12
  std::optional<TextHandle> text;                   // kind 2: none clears
  std::uint16_t key = 0;                            // kinds 3 to 6
  std::uint32_t first = 0;                          // kinds 3, 5
  std::uint32_t second = 0;                         // kind 5
  std::shared_ptr<const StyleChangeObject> object;  // kinds 7, 10
};

using ExtrasHandle = PoolHandle<StyleExtras>;

// The node's new extras handle: the current one with one more reference
// when nothing changed, none when the result is the empty record, else a
// new entry of `pool` (made on first use). 25 when memory or a pool index
// is refused, 24 for an attribute past 12, an object's failure as it is.
support::Result<std::optional<ExtrasHandle>, CoreStatus> scene_delta_styles(
    PoolRef<StyleExtras>& pool, const std::optional<ExtrasHandle>& current,
    const StyleChange& change);

}  // namespace telso
