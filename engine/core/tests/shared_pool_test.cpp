#include "engine/core/shared_pool.h"
