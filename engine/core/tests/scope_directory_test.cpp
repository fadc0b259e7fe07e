#include "engine/core/scope_directory.h"
