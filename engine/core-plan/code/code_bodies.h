// Static readings of plan code bodies: constant texts, derive aliases, the
// handlers that stop propagation, dialog commands, the clipboard text writer
// and the canonical names of host modules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.h"

namespace telso {

// A run of derives whose bodies are not read through aliases.
struct DeriveExclusion {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// The body's bytes; a range outside the code pool is a broken invariant.
std::span<const std::uint8_t> body_bytes(const Plan& plan, CodeRange body);

// The pooled text of a body that is exactly `Str id; Return`.
std::optional<std::string_view> constant_string_body(const Plan& plan, CodeRange body);

// The derive's body; none past the derives or inside an excluded run.
std::optional<CodeRange> derive_body_span(const Plan& plan, std::uint32_t derive,
                                          std::span<const DeriveExclusion> excluded = {});

// Follows bodies that are exactly `LoadDerive d; Return`, at most 64 hops.
CodeRange resolve_alias(const Plan& plan, CodeRange body,
                        std::span<const DeriveExclusion> excluded = {});

// Walks the plan's handler rows from `next_row`: the first handler whose
// action takes more arguments than the handler passes plus one, or whose
// body (aliases followed) runs the "stopPropagation" or "preventDefault"
// command. `next_row` is left after the answer.
std::optional<std::uint32_t> next_propagation_handler(const Plan& plan, std::uint32_t& next_row);

// Whether the body (aliases followed) runs "showModal" or "close".
bool body_calls_dialog_command(const Plan& plan, CodeRange body);

// An action that translation made a module call.
struct ModuleCallAction {
  std::string name;
  std::string package;
  std::string module;
  std::string function;
  std::string schema;
  bool call = false;
  bool second = false;
  std::vector<std::uint32_t> argument_types;  // rows of the plan's types
};

inline constexpr std::string_view kClipboardPackage = "@telso/clipboard";
inline constexpr std::string_view kCoreSchemaPrefix = "schema:core:";

// The module call named `action` writes text to the clipboard: the
// clipboard's writeText of the core schema, called, with one {text} record.
bool is_clipboard_text_action(const Plan& plan, std::span<const ModuleCallAction> calls,
                              std::string_view action);

// Host modules answer their own name; others the mapped text, else "sources".
std::string known_host_module_name(const std::map<std::string, std::string, std::less<>>& names,
                                   std::string_view name);

}  // namespace telso
