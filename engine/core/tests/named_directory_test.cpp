#include "engine/core/named_directory.h"
