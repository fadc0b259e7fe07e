// Reader and TableReader: bounds-checked little-endian cursors over plan and value bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan_error.h"
#include "support/result.h"

namespace telso {

// The largest counted length or count a plan or wire value may carry (64 MiB).
inline constexpr uint32_t kMaxCount = 67'108'864;

template <class T>
using PlanResult = support::Result<T, PlanError>;
using PlanStatus = support::Status<PlanError>;

// Every read advances only on success; a failure leaves the position as it was.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit Reader(std::span<const uint8_t> bytes) : Reader(bytes.data(), bytes.size()) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  std::optional<uint8_t> peek_u8() const {
    if (pos_ >= size_) return std::nullopt;
    return data_[pos_];
  }

  PlanResult<std::span<const uint8_t>> read_bytes(size_t n);
  PlanResult<uint8_t> read_u8();
  PlanResult<uint16_t> read_u16();
  PlanResult<uint32_t> read_u32();
  PlanResult<uint64_t> read_u64();
  PlanResult<double> read_f64();
  // A u32 count, at most kMaxCount and at most the bytes left after it.
  PlanResult<size_t> read_count();
  PlanResult<std::string_view> read_str();
  PlanResult<std::string> read_string();
  // A counted, non-empty byte run.
  PlanResult<std::vector<uint8_t>> read_blob();

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A Reader that keeps its first error and answers 0 to every later read, so
// that row loops test for failure once per row instead of once per field.
class TableReader {
 public:
  explicit TableReader(Reader reader) : reader_(reader) {}

  uint8_t sticky_u8();
  uint16_t sticky_u16();
  uint32_t sticky_u32();
  void sticky_fail(PlanError error) {
    if (!pending_) pending_.emplace(std::move(error));
  }
  bool failed() const { return pending_.has_value(); }
  const std::optional<PlanError>& pending() const { return pending_; }
  std::optional<PlanError> take_pending() { return std::move(pending_); }
  const Reader& reader() const { return reader_; }

 private:
  Reader reader_;
  std::optional<PlanError> pending_;
};

}  // namespace telso
