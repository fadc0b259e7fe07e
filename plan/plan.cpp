/*
 * Maps a runtime table id to the size of the matching PlanTables member; an id outside the list
 * gives 0.
 */
#include "plan/plan.h"

namespace telso {

size_t row_count(const PlanTables& tables, TableId id) {
  switch (id) {
#define TELSO_TABLE_COUNT(id, name, Row, bytes) \
  case TableId::name:                           \
    return tables.name.size();
    TELSO_PLAN_TABLES(TELSO_TABLE_COUNT)
#undef TELSO_TABLE_COUNT
  }
  return 0;
}

}  // namespace telso
