#include "engine/core/live_sources.h"
