// CoreTextInterner: the text interner the plan readers receive, over the
// core store's text pool.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/scene_delta/style_extras.h"
#include "engine/core/store/core_store.h"

namespace telso {

class CoreTextInterner final : public ExtrasTextInterner {
 public:
  explicit CoreTextInterner(CoreStoreParts& store) : store_(store) {}
  support::Result<TextRef, CoreStatus> intern_borrowed(std::string_view text) override;
  support::Result<TextRef, CoreStatus> intern_owned(std::string text) override;

 private:
  CoreStoreParts& store_;
};

}  // namespace telso
