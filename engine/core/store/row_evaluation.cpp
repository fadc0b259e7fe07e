/*
 * Evaluates a list's rows in order and gathers them together with the lookup indexes built over
 * them. evaluate_rows drives the rest: each row goes through evaluate_row, is counted with its
 * nested rows into one running total, is indexed and is then moved into the result. The result is
 * returned only after the last row, so a failed evaluation or an exceeded limit drops the rows
 * gathered before it.
 */
#include "engine/core/store/row_evaluation.h"

#include <set>
#include <utility>

namespace telso {

// evaluate_rows gives a closed collector no handler, so there a forced row passes the first check
// and still ends at 0, uncounted.
std::uint8_t RowCollector::collect(SyncRow row, bool force) {
  if (closed_ && !force) return 1;
  if (!handler_) return 0;
  ++collected_;
  return handler_->handle_row(std::move(row));
}

support::Result<SyncRow, CoreStatus> evaluate_row(RowSource& source, std::uint64_t row,
                                                  RowCollector& collector) {
  auto evaluated = source.evaluate(row, collector);
  if (evaluated.ok() && !source.quiet()) source.notify();
  return evaluated;
}

support::Result<std::uint64_t, RowLimitError> ProducedRows::add(std::uint32_t list,
                                                                std::uint64_t produced) {
  // Saturating, so a huge count stays above the limit instead of wrapping round to a small total;
  // 67108864 rows still pass, 67108865 fail.
  total_ = saturating_add<std::uint64_t>(total_, produced);
  if (total_ <= kMaxProducedRows) return total_;
  RowLimitError error;
  error.list = list;
  error.cause.kind = EvalErrorKind::ValueTooLarge;
  return support::Err<RowLimitError>{std::move(error)};
}

void index_evaluated_row(RowIndexes& indexes, const EvaluatedRowFacts& row) {
  for (const std::uint64_t id : row.ids) text_set_update(indexes.by_id, id, row.key, true);
  // The set drops repeated child ids, so 4, 4, 9 makes two updates.
  const std::set<std::uint64_t> children(row.child_ids.begin(), row.child_ids.end());
  for (const std::uint64_t id : children) text_set_update(indexes.by_child_id, id, row.key, true);
  if (row.key.starts_with('d')) indexes.d_key = true;
  indexes.keys.insert(SharedText(row.key), row.first_word);
}

namespace {

// The row and every row nested below it, counted without recursion.
std::uint64_t produced_by(const SyncRow& row) {
  // A row with two children, one of them with a child of its own, gives 4.
  std::uint64_t produced = 0;
  std::vector<const SyncRow*> stack = {&row};
  while (!stack.empty()) {
    const SyncRow* r = stack.back();
    stack.pop_back();
    produced = saturating_add<std::uint64_t>(produced, 1);
    for (const SyncRow& child : r->children) stack.push_back(&child);
  }
  return produced;
}

}  // namespace

support::Result<EvaluatedRows, RowsEvaluationFailure> evaluate_rows(
    RowSource& source, std::uint32_t list, std::uint64_t count, bool collect, RowHandler* handler,
    const RowIdsReader& ids) {
  using Failure = support::Err<RowsEvaluationFailure>;
  const bool open = collect || source.handle() != nullptr;
  RowCollector collector(open ? handler : nullptr, !open);
  ProducedRows produced;
  EvaluatedRows result;
  for (std::uint64_t row = 0; row < count; ++row) {
    auto evaluated = evaluate_row(source, row, collector);
    if (!evaluated.ok()) return Failure{RowsEvaluationFailure(evaluated.error())};
    if (auto total = produced.add(list, produced_by(evaluated.value())); !total.ok()) {
      return Failure{RowsEvaluationFailure(std::move(total).error())};
    }
    const EvaluatedRowIds read =
        ids ? ids(row, evaluated.value()) : EvaluatedRowIds{{}, {}, evaluated.value().first_number};
    // The facts only view the row's key and the vectors in `read`, so indexing comes before the
    // row is moved into the result.
    index_evaluated_row(result.indexes,
                        {evaluated.value().key, read.ids, read.child_ids, read.first_word});
    result.rows.push_back(std::move(evaluated).value());
  }
  return result;
}

}  // namespace telso
