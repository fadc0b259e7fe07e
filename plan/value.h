// Value: the 16-byte run-time value of plan code, with its shared payloads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "support/check.h"

namespace telso {

class Value;

// Shared immutable text (kind SharedText). The header is length << 1 with bit
// 0 marking a static block; the count moves in steps of 2 and its bit 0 is a
// static mark too. The UTF-8 bytes follow the block.
struct TextBlock {
  uint64_t header;
  std::atomic<uint64_t> count;

  size_t size() const { return header >> 1; }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  bool is_static() const { return (header & 1) || (count.load(std::memory_order_relaxed) & 1); }
};

// Shared immutable array of the items of a List or Record.
struct ItemBlock {
  std::atomic<uint64_t> count;
  uint64_t size;

  Value* items() { return reinterpret_cast<Value*>(this + 1); }
  const Value* items() const { return reinterpret_cast<const Value*>(this + 1); }
};

struct OptionCell;

// Answer of value_equals: 2 when the kinds cannot be compared.
enum class Equality : uint8_t { NotEqual = 0, Equal = 1, NotComparable = 2 };

class Value {
 public:
  enum class Kind : uint8_t {
    Number = 0,
    Bool = 1,
    SharedText = 2,
    InlineText = 3,
    Unit = 4,
    Optional = 5,
    List = 6,
    Record = 7,
  };
  static constexpr size_t kInlineCapacity = 14;

  Value() : Value(static_cast<uint64_t>(Kind::Unit), 0) {}
  // Copies and moves are inline: the machine makes one or more per instruction.
  Value(const Value& other) {
    copy_words(other);
    retain();
  }
  Value(Value&& other) noexcept {
    copy_words(other);
    other.set_kind(Kind::Unit);
  }
  Value& operator=(const Value& other) {
    if (this != &other) {
      other.retain();
      release();
      copy_words(other);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      copy_words(other);
      other.set_kind(Kind::Unit);
    }
    return *this;
  }
  ~Value() {
    if (has_payload()) release_payload();
  }

  static Value number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Value(static_cast<uint64_t>(Kind::Number), bits);
  }
  static Value boolean(bool b) {
    return Value(static_cast<uint64_t>(Kind::Bool) | (uint64_t{b} << 8), 0);
  }
  static Value unit() { return Value(); }
  static Value none();
  // Inline when at most 14 bytes, else a new unshared heap text. `utf8` must be UTF-8.
  static Value text(std::string_view utf8);
  // Always a heap text, whatever its length.
  static Value shared_text(std::string_view utf8);
  // An Option holding `inner` in a new cell.
  static Value some(Value inner);
  static Value list(std::vector<Value> items);
  static Value record(std::vector<Value> items);

  Kind kind() const { return static_cast<Kind>(b_[0]); }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_text() const { return kind() == Kind::SharedText || kind() == Kind::InlineText; }
  bool is_unit() const { return kind() == Kind::Unit; }
  bool is_optional() const { return kind() == Kind::Optional; }
  bool is_list() const { return kind() == Kind::List; }
  bool is_record() const { return kind() == Kind::Record; }

  double as_number() const {
    support::expect(is_number(), "number value");
    double d;
    std::memcpy(&d, b_ + 8, sizeof d);
    return d;
  }
  bool as_bool() const {
    support::expect(is_bool(), "bool value");
    return b_[1] != 0;
  }
  // The text's bytes; valid while this value (or another holder) lives.
  std::string_view as_text() const;
  // The held value of a present Option, or null for none (or a non-Option).
  const Value* option_value() const;
  // The items of a List or Record; empty for other kinds.
  std::span<const Value> items() const;

  // The shared block a heap text, Option, List or Record points at (null
  // otherwise or for none); two values share a payload when these match.
  const void* payload() const;

  // For the value codec: a List or Record over an existing block whose
  // reference the new value takes over.
  static Value adopt_items(Kind kind, ItemBlock* block);
  static Value retain_items(Kind kind, ItemBlock* block);
  // A new block holding `items` moved from a vector range.
  static ItemBlock* new_item_block(Value* first, size_t count);
  static void release_items(ItemBlock* block);

 private:
  friend struct OptionCell;
  // A Value is written whole, by one 16-byte store, and copied whole: a
  // 16-byte load of fresh narrower stores (a kind byte, then a payload word)
  // stalls on store forwarding, which the machine would pay per instruction.
  Value(uint64_t first, uint64_t second) { set_words(first, second); }
  void set_words(uint64_t first, uint64_t second) {
    typedef uint64_t Words __attribute__((vector_size(16)));
    const Words words = {first, second};
    std::memcpy(b_, &words, sizeof b_);
  }
  void copy_words(const Value& other) { std::memcpy(b_, other.b_, sizeof b_); }
  void set_kind(Kind k) { b_[0] = static_cast<uint8_t>(k); }
  void* ptr() const {
    void* p;
    std::memcpy(&p, b_ + 8, sizeof p);
    return p;
  }
  void set_ptr(const void* p) { std::memcpy(b_ + 8, &p, sizeof p); }
  // Heap texts, Options, Lists and Records hold a counted payload; the other
  // kinds are plain bits and need no call to copy or drop.
  bool has_payload() const {
    constexpr unsigned kCounted = (1u << static_cast<unsigned>(Kind::SharedText)) |
                                  (1u << static_cast<unsigned>(Kind::Optional)) |
                                  (1u << static_cast<unsigned>(Kind::List)) |
                                  (1u << static_cast<unsigned>(Kind::Record));
    return b_[0] < 8 && ((kCounted >> b_[0]) & 1u);
  }
  void retain() const {
    if (has_payload()) retain_payload();
  }
  void release() {
    if (has_payload()) release_payload();
    set_kind(Kind::Unit);
  }
  void retain_payload() const;
  // Drops this value's reference; a last reference frees the payload and
  // everything only it held, without recursion, however deep the value.
  void release_payload();

  // Byte 0 the kind; Bool in byte 1; inline text bytes 1..14 and its length
  // in byte 15; a Number or a payload pointer in bytes 8..15.
  alignas(8) uint8_t b_[16];
};

static_assert(sizeof(Value) == 16, "a Value is 16 bytes");

// Equality of values in memory: with `same_value`, numbers compare by
// bit pattern and identical list blocks are equal at once; without it numbers
// compare by IEEE rules.
Equality value_equals(const Value& a, const Value& b, bool same_value);
inline bool value_equals_or_false(const Value& a, const Value& b) {
  return value_equals(a, b, true) == Equality::Equal;
}

// The plan's value equality: numbers numerically, texts by bytes across both
// text forms, options, lists and records structurally.
bool value_eq(const Value& a, const Value& b);
bool value_slices_equal(std::span<const Value> a, std::span<const Value> b, size_t count);

}  // namespace telso
