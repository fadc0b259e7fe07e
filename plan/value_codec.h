// The value wire: the tagged byte form of plan constants and native-call values.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "plan/reader.h"
#include "plan/value.h"

namespace telso {

// Wire tags; they are numbered differently from the memory kinds of Value.
enum class ValueTag : uint8_t {
  Number = 0,
  Bool = 1,
  Str = 2,
  Unit = 3,
  None = 4,
  Some = 5,
  List = 6,
  Record = 7,
};

// The deepest nesting a wire value may have (the outermost value is depth 0).
inline constexpr uint32_t kMaxValueDepth = 64;

// The context of one decoding: shares equal short texts and equal small
// lists between the values it decodes, through two direct-mapped tables
// created only after 64 candidates.
class ValueInterner {
 public:
  ValueInterner();
  ~ValueInterner();
  ValueInterner(const ValueInterner&) = delete;
  ValueInterner& operator=(const ValueInterner&) = delete;

  // A heap text for `bytes` (15 bytes or more), shared when possible.
  Value intern_short_text(std::string_view bytes);
  // An array over scratch[start..], shared when an identical one was made;
  // the gathered elements are consumed either way.
  Value intern_small_list(Value::Kind kind, size_t start);

 private:
  friend PlanResult<Value> decode_value(Reader& reader, uint32_t depth, ValueInterner& interner);
  struct ListSlot {
    uint64_t hash = 0;
    ItemBlock* block = nullptr;
  };

  std::unique_ptr<Value[]> texts_;
  uint32_t short_texts_ = 0;
  std::unique_ptr<ListSlot[]> lists_;
  uint32_t small_lists_ = 0;
  std::vector<Value> scratch_;
  bool not_shareable_ = false;
};

// Decodes one value at the reader's position and advances past it.
PlanResult<Value> decode_value(Reader& reader, uint32_t depth, ValueInterner& interner);
// Decodes one value that must use every byte (else TrailingBytes).
PlanResult<Value> decode_value_whole(std::span<const uint8_t> bytes);

// Appends the wire form of `value`.
void encode_value(const Value& value, std::vector<uint8_t>& out);
std::vector<uint8_t> encode_value_bytes(const Value& value);

}  // namespace telso
