// link_data_book: builds a session's data book from its plan's resources,
// sources, modules, fetches and mutations, or refuses with the first fix
// instruction for the plan's author.
#pragma once

#include "engine/core-data/data_book_link.h"

namespace telso {

LinkedDataBook link_data_book(SharedPlan plan, DataBookLinkInput input);

}  // namespace telso
