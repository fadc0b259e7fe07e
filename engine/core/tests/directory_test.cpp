#include "engine/core/directory.h"
