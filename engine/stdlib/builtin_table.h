// The builtin library's table: by builtin id, the handler and the number of
// values a call takes (required plus optional arguments).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core-eval/link_body.h"
#include "plan/builtin_names.h"

namespace telso {

struct BuiltinArity {
  std::uint8_t required = 0;
  std::uint8_t optional = 0;
};

// The argument counts of builtin `id` (below kBuiltinCount).
BuiltinArity builtin_arity(std::uint8_t id);

// The table `link_body` binds each `Call` with; ids without a handler here
// are refused at link time with "stdlib.<name>".
std::span<const BuiltinLink> stdlib_builtins();

namespace stdlib {
using BuiltinTable = std::array<BuiltinLink, kBuiltinCount>;
// Each family enters its handlers into the table.
void add_text_builtins(BuiltinTable& table);
void add_list_builtins(BuiltinTable& table);
void add_number_builtins(BuiltinTable& table);
void add_date_builtins(BuiltinTable& table);
void add_router_builtins(BuiltinTable& table);
}  // namespace stdlib

}  // namespace telso
