#include "engine/core/slot_store.h"
