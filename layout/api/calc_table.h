// CalcTable: the calc expressions of a layout store, held out of line and
// named by index from `Calc` lengths.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "support/check.h"

namespace telso {

// A linear term points + fraction × basis + mantissa × 10^exponent × basis,
// or one of two special shapes: the invalid record (quiet NaN points), and a
// composite header (+infinity fraction, points = child count × 8 + operator)
// followed by its children in prefix order.
struct CalcRecord {
  double points = 0;
  double fraction = 0;
  std::int64_t decimal_mantissa = 0;
  std::int32_t decimal_exponent = 0;

  static constexpr std::uint64_t kQuietNan = 0x7FF8'0000'0000'0000ull;
  static constexpr CalcRecord invalid() { return {std::bit_cast<double>(kQuietNan), 0, 0, 0}; }

  // Bit for bit: a NaN record equals its own bits, 0 differs from -0.
  friend constexpr bool operator==(const CalcRecord& a, const CalcRecord& b) {
    return std::bit_cast<std::uint64_t>(a.points) == std::bit_cast<std::uint64_t>(b.points) &&
           std::bit_cast<std::uint64_t>(a.fraction) == std::bit_cast<std::uint64_t>(b.fraction) &&
           a.decimal_mantissa == b.decimal_mantissa && a.decimal_exponent == b.decimal_exponent;
  }
};

class CalcTable;

// Points of the record at `index` against `basis` (1/64 pt).
using CalcEvaluator = double (*)(const CalcTable& table, std::uint32_t index, std::int32_t basis);

// Only grows while a store lives, so an index stays valid; a rolled-back
// session takes back the records it added, newest first.
class CalcTable {
 public:
  static constexpr std::uint64_t kMaxRecords = std::uint64_t{1} << 32;

  std::uint64_t count() const { return records_.size(); }
  std::span<const CalcRecord> records() const { return records_; }

  const CalcRecord& record(std::uint32_t index) const {
    support::expect(index < records_.size(), "index out of bounds");
    return records_[index];
  }

  // Find or append a linear record; equal records share one index. A record
  // with an infinite fraction has its points made NaN first, so that no
  // interned record can pass for a composite header and interning it again
  // finds it.
  std::uint32_t intern(CalcRecord record) {
    if (record.fraction == std::numeric_limits<double>::infinity() ||
        record.fraction == -std::numeric_limits<double>::infinity()) {
      record.points = std::bit_cast<double>(CalcRecord::kQuietNan);
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (records_[i] == record) return static_cast<std::uint32_t>(i);
    }
    return append(record);
  }

  // Appends without searching; expressions are always appended whole.
  std::uint32_t append(const CalcRecord& record) {
    support::expect(records_.size() < kMaxRecords, "calc table exhausted");
    records_.push_back(record);
    return static_cast<std::uint32_t>(records_.size() - 1);
  }

  // Rollback of a session: the records above the session's watermark go one
  // at a time.
  void remove_last() {
    support::expect(!records_.empty(), "a calc record to remove");
    records_.pop_back();
  }

  // Set by the first basis-dependent composite and never cleared.
  CalcEvaluator evaluator() const { return evaluator_; }
  void install_evaluator(CalcEvaluator evaluator) {
    support::expect(evaluator != nullptr, "a calc evaluator");
    evaluator_ = evaluator;
  }

 private:
  std::vector<CalcRecord> records_;
  CalcEvaluator evaluator_ = nullptr;
};

// Whether the calc length at `index` depends on its percentage basis: a
// fraction that is not 0.0 (NaN included) or a decimal mantissa that is not
// 0.
inline bool slot_has_value(const CalcTable& table, std::uint32_t index) {
  const CalcRecord& r = table.record(index);
  return r.fraction != 0.0 || r.decimal_mantissa != 0;
}

}  // namespace telso
