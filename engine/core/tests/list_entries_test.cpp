#include "engine/core/list_entries.h"
