#include "engine/core/core_status.h"
