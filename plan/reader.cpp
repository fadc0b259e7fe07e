/*
 * Turns bytes that the Reader does not own into typed values, with a length check ahead of each
 * load. Strings and blobs take their length from read_count, which bounds it before the bytes are
 * touched or copied. The sticky methods wrap the integer reads and park the first error in
 * pending_.
 */
#include "plan/reader.h"

#include <bit>
#include <cstring>

#include "plan/utf8.h"
#include "support/try.h"

namespace telso {
namespace {

template <class T>
T load_le(const uint8_t* p) {
  T v = 0;
  // The lowest byte comes first: 0x34 0x12 gives 0x1234. Widening before the shift is needed, as a
  // promoted int could not be shifted by 32 or more.
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

}  // namespace

PlanResult<std::span<const uint8_t>> Reader::read_bytes(size_t n) {
  // Comparing with what is left, rather than adding n to pos_, cannot overflow for a huge n.
  if (n > remaining()) return support::Err{PlanError::Truncated{n, remaining()}};
  std::span<const uint8_t> out(data_ + pos_, n);
  pos_ += n;
  return out;
}

PlanResult<uint8_t> Reader::read_u8() {
  if (remaining() < 1) return support::Err{PlanError::Truncated{1, remaining()}};
  return data_[pos_++];
}

PlanResult<uint16_t> Reader::read_u16() {
  if (remaining() < 2) return support::Err{PlanError::Truncated{2, remaining()}};
  uint16_t v = load_le<uint16_t>(data_ + pos_);
  pos_ += 2;
  return v;
}

PlanResult<uint32_t> Reader::read_u32() {
  if (remaining() < 4) return support::Err{PlanError::Truncated{4, remaining()}};
  uint32_t v = load_le<uint32_t>(data_ + pos_);
  pos_ += 4;
  return v;
}

PlanResult<uint64_t> Reader::read_u64() {
  if (remaining() < 8) return support::Err{PlanError::Truncated{8, remaining()}};
  uint64_t v = load_le<uint64_t>(data_ + pos_);
  pos_ += 8;
  return v;
}

PlanResult<double> Reader::read_f64() {
  if (remaining() < 8) return support::Err{PlanError::Truncated{8, remaining()}};
  // Any bit pattern is accepted, NaN and infinity included.
  double v = std::bit_cast<double>(load_le<uint64_t>(data_ + pos_));
  pos_ += 8;
  return v;
}

PlanResult<size_t> Reader::read_count() {
  if (remaining() < 4) return support::Err{PlanError::Truncated{4, remaining()}};
  uint32_t n = load_le<uint32_t>(data_ + pos_);
  // The subtraction cannot wrap after the check above. With 10 bytes left a count of 7 is refused,
  // since only 6 follow it.
  if (n > kMaxCount || n > remaining() - 4) return support::Err{PlanError::BadCount{n}};
  pos_ += 4;
  return static_cast<size_t>(n);
}

PlanResult<std::string_view> Reader::read_str() {
  size_t start = pos_;
  SUPPORT_TRY(auto n, read_count());
  std::string_view text(reinterpret_cast<const char*>(data_ + pos_), n);
  if (!is_valid_utf8(text)) {
    // read_count has already moved past the length, so step back over it too.
    pos_ = start;
    return support::Err{PlanError::BadUtf8{}};
  }
  pos_ += n;
  return text;
}

PlanResult<std::string> Reader::read_string() {
  SUPPORT_TRY(auto text, read_str());
  return std::string(text);
}

PlanResult<std::vector<uint8_t>> Reader::read_blob() {
  size_t start = pos_;
  SUPPORT_TRY(auto n, read_count());
  // read_count lets 0 through, but a blob must have content; the position goes back before the
  // length.
  if (n == 0) {
    pos_ = start;
    return support::Err{PlanError::BadCount{0}};
  }
  std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return out;
}

uint8_t TableReader::sticky_u8() {
  // Once an error is held the reader is no longer touched. A returned 0 may also be real data, so
  // callers must ask failed().
  if (pending_) return 0;
  auto v = reader_.read_u8();
  if (!v.ok()) {
    pending_.emplace(std::move(v).error());
    return 0;
  }
  return *v;
}

uint16_t TableReader::sticky_u16() {
  if (pending_) return 0;
  auto v = reader_.read_u16();
  if (!v.ok()) {
    pending_.emplace(std::move(v).error());
    return 0;
  }
  return *v;
}

uint32_t TableReader::sticky_u32() {
  if (pending_) return 0;
  auto v = reader_.read_u32();
  if (!v.ok()) {
    pending_.emplace(std::move(v).error());
    return 0;
  }
  return *v;
}

}  // namespace telso
