// SIR1: the wire form of one element's style declaration table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/style_declarations.h"
#include "support/result.h"

namespace telso {

support::Result<std::vector<std::uint8_t>, CoreStatus> write_style_wire(
    const StyleDeclarationTable& table);

// Reads and checks a whole SIR1 wire; every failure is 29 (MalformedStyle).
support::Result<StyleDeclarationTable, CoreStatus> read_style_wire(
    std::span<const std::uint8_t> bytes);

}  // namespace telso
