// The total of a keyed list after a patch, checked against the list's limit.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "engine/core-eval/eval_error.h"
#include "engine/core-plan/kept_rows.h"
#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

// A list's evaluation fault, tagged with the site kind and the list's identity.
struct ListEvalFault {
  EvalError error;
  std::uint8_t site_kind = 0;
  std::uint32_t list_identity = 0;
};

using RowsFault = std::variant<CoreStatus, ListEvalFault>;

inline constexpr std::uint8_t kRowsTotalAccepted = 254;
inline constexpr std::uint8_t kListSiteKind = 3;

// A row's share of its list's total: one for the row itself, plus the
// totals of its nested lists; saturates (the total check then refuses it).
std::uint64_t row_aggregate(const KeptRow& row);

// Sets the patch's total and answers 254, or the fault: IntegerOverflow when
// the arithmetic leaves 64 bits, ValueTooLarge past the list's limit. A
// nested patch counts apart only for a row the patch does not replace.
support::Result<std::uint8_t, RowsFault> patch_rows_total(
    const KeptRows& rows, RowsPatch& patch, std::span<const std::uint64_t> appended_aggregates);

}  // namespace telso
