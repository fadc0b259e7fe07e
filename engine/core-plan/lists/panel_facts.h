// PanelFacts: the record of a row's enclosing panel. A realised window row
// keeps what its template stored, and the list forest holds the facts of the
// panel a turn runs in; both recognise the one record by its type.
#pragma once

#include "engine/core-plan/list_forest.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"

namespace telso {

struct PanelFacts final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<PanelFacts>(); }
  NodeIdentity panel = 0;  // the enclosing panel's node
  Value facts;             // what the panel's template stored
};

}  // namespace telso
