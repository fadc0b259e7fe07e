#include "engine/core/store/row_evaluation.h"

#include <set>
#include <utility>

namespace telso {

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
  total_ = saturating_add<std::uint64_t>(total_, produced);
  if (total_ <= kMaxProducedRows) return total_;
  RowLimitError error;
  error.list = list;
  error.cause.kind = EvalErrorKind::ValueTooLarge;
  return support::Err<RowLimitError>{std::move(error)};
}

void index_evaluated_row(RowIndexes& indexes, const EvaluatedRowFacts& row) {
  for (const std::uint64_t id : row.ids) text_set_update(indexes.by_id, id, row.key, true);
  const std::set<std::uint64_t> children(row.child_ids.begin(), row.child_ids.end());
  for (const std::uint64_t id : children) text_set_update(indexes.by_child_id, id, row.key, true);
  if (row.key.starts_with('d')) indexes.d_key = true;
  indexes.keys.insert(SharedText(row.key), row.first_word);
}

}  // namespace telso
