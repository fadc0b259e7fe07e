// The core's side of evaluating a list's rows: the collector that hands
// produced rows to the source's row handler, one row's evaluation, the
// limit on produced rows and the indexes built over the evaluated rows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core-eval/eval_error.h"
#include "engine/core-plan/rows_api.h"
#include "engine/core/ordered_map.h"

namespace telso {

// What a source's handle provides: the handler of produced rows.
class RowHandler {
 public:
  virtual ~RowHandler() = default;
  virtual std::uint8_t handle_row(SyncRow row) = 0;
};

class RowCollector {
 public:
  // `handler` is none when the source has no handle.
  RowCollector(RowHandler* handler, bool closed) : handler_(handler), closed_(closed) {}

  // 1 when closed and not forced; 0 without a handler; else the handler's
  // answer, the row counted.
  std::uint8_t collect(SyncRow row, bool force);
  std::uint64_t collected() const { return collected_; }

 private:
  RowHandler* handler_;
  bool closed_;
  std::uint64_t collected_ = 0;
};

// Evaluates one row through the source and, unless it is quiet, notifies it.
support::Result<SyncRow, CoreStatus> evaluate_row(RowSource& source, std::uint64_t row,
                                                  RowCollector& collector);

inline constexpr std::uint64_t kMaxProducedRows = 64ull * 1048576;

// The failure of a list whose rows produced too many rows: category 3, the
// list's id and the machine's ValueTooLarge.
struct RowLimitError {
  std::uint8_t category = 3;
  std::uint32_t list = 0;
  EvalError cause;
};

// The running total of produced rows; reaching the limit is allowed.
class ProducedRows {
 public:
  // The new total, or the error to answer once it passes the limit.
  support::Result<std::uint64_t, RowLimitError> add(std::uint32_t list, std::uint64_t produced);
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_ = 0;
};

// What the indexes read of one evaluated row of the plan state.
struct EvaluatedRowFacts {
  std::string_view key;
  std::span<const std::uint64_t> ids;        // the row's own id set
  std::span<const std::uint64_t> child_ids;  // the ids of its child entries
  std::uint64_t first_word = 0;
};

struct RowIndexes {
  IdTextSetMap by_id;        // key texts under each id of their rows
  IdTextSetMap by_child_id;  // key texts under each id of their rows' child entries
  TextNumberMap keys;        // key text to the row's first word; count: distinct keys
  bool d_key = false;        // some key text begins with "d"
};

void index_evaluated_row(RowIndexes& indexes, const EvaluatedRowFacts& row);

// The id sets and first word of an evaluated row as its plan-state record
// holds them.
struct EvaluatedRowIds {
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> child_ids;
  std::uint64_t first_word = 0;
};
// Reads them for row `row` of the list; none takes no ids and the row's
// first number as its first word.
using RowIdsReader = std::function<EvaluatedRowIds(std::uint64_t row, const SyncRow& evaluated)>;

struct EvaluatedRows {
  std::vector<SyncRow> rows;
  RowIndexes indexes;
};

// A row's own evaluation failure, or the list's rows passing the limit.
using RowsEvaluationFailure = std::variant<CoreStatus, RowLimitError>;

// Evaluates rows 0 .. `count` - 1 of `list` in order and indexes them. Every
// evaluation gets a collector, open when `collect` is asked or the source
// carries a handle (its rows then go to `handler`). A row produces itself and
// its nested rows; once the list's rows pass the limit, or a row's
// evaluation fails, nothing built is kept.
support::Result<EvaluatedRows, RowsEvaluationFailure> evaluate_rows(
    RowSource& source, std::uint32_t list, std::uint64_t count, bool collect, RowHandler* handler,
    const RowIdsReader& ids = {});

}  // namespace telso
