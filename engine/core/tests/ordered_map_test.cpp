#include "engine/core/ordered_map.h"
