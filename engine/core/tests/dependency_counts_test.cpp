#include "engine/core/dependency_counts.h"
