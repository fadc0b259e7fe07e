/*
 * Turns tagged bytes into Values and back. Decoding recurses once per nesting level and gathers
 * list items on one scratch vector used as a stack, where each list owns the part above its start
 * index. Repeated short texts and small lists go through the interner, whose tables let equal ones
 * share a block. Each decode_value call also leaves not_shareable_ describing its result, and the
 * parent list must read it before decoding the next item.
 */
#include "plan/value_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "support/check.h"
#include "support/try.h"

namespace telso {
namespace {

constexpr uint64_t kHashK = 0x517cc1b727220a95ull;
// The slot counts are tied to the hash shifts: 4096 is 2^12 and goes with `>> 52`, 8192 is 2^13
// and goes with `>> 51`. Change them together.
constexpr size_t kTextSlots = 4096;
constexpr size_t kListSlots = 8192;
constexpr uint32_t kTableThreshold = 64;
constexpr size_t kSmallList = 32;
constexpr size_t kShareableText = 24;
constexpr size_t kReserveAhead = 1024;

uint64_t text_hash(std::string_view bytes) {
  uint64_t h = 0;
  for (unsigned char b : bytes) h = (b ^ std::rotl(h, 5)) * kHashK;
  return h;
}

// True for infinities and NaNs, which the wire format refuses.
bool exponent_all_ones(double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  return ((bits >> 52) & 0x7ff) == 0x7ff;
}

// Must agree with identical(): what that compares by payload address is hashed by address, and the
// rest by content. Equal texts in separate blocks therefore miss, which costs sharing but not
// correctness.
uint64_t item_hash(const Value& v) {
  using K = Value::Kind;
  auto id = [](const Value& x) { return reinterpret_cast<uintptr_t>(x.payload()); };
  switch (v.kind()) {
    case K::Number:
      return (std::bit_cast<uint64_t>(v.as_number()) ^ 0x20) * kHashK;
    case K::Bool:
      return v.as_bool() ? 3 : 2;
    case K::SharedText:
      return (id(v) ^ 0x60) * kHashK;
    case K::InlineText:
      return ((text_hash(v.as_text()) | 1) ^ 0x60) * kHashK;
    case K::Unit:
      return 4;
    case K::Optional:
      return v.option_value() ? (id(v) ^ 0xC0) * kHashK : 5;
    case K::List:
      return (id(v) ^ 0xE0) * kHashK;
    case K::Record:
      return (id(v) ^ 0x100) * kHashK;
  }
  return 0;
}

// Identity as the interner needs it: the same shared object, or equal
// scalars; nested containers were shared first, so identity suffices.
bool identical(const Value& a, const Value& b) {
  using K = Value::Kind;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case K::Number:
      return std::bit_cast<uint64_t>(a.as_number()) == std::bit_cast<uint64_t>(b.as_number());
    case K::Bool:
      return a.as_bool() == b.as_bool();
    case K::Unit:
      return true;
    case K::InlineText:
      return a.as_text() == b.as_text();
    default:
      return a.payload() == b.payload();
  }
}

}  // namespace

ValueInterner::ValueInterner() = default;

// Drops the table's own references; lists handed out earlier live on through theirs.
ValueInterner::~ValueInterner() {
  if (lists_) {
    for (size_t i = 0; i < kListSlots; ++i) {
      if (lists_[i].block) Value::release_items(lists_[i].block);
    }
  }
}

// The first 63 short texts get their own blocks and the 64th creates the table, so small inputs do
// without it. Each hash has one slot, and a colliding text replaces the old one, which its other
// holders keep alive.
Value ValueInterner::intern_short_text(std::string_view bytes) {
  if (bytes.size() > kShareableText) return Value::shared_text(bytes);
  if (!texts_) {
    ++short_texts_;
    if (short_texts_ < kTableThreshold) return Value::shared_text(bytes);
    texts_ = std::make_unique<Value[]>(kTextSlots);
  }
  Value& slot = texts_[text_hash(bytes) >> 52];
  if (slot.kind() == Value::Kind::SharedText && slot.as_text() == bytes) return slot;
  slot = Value::shared_text(bytes);
  return slot;
}

// Takes the items from `start` to the top of the scratch vector. They are moved out on a miss and
// left in place on a hit; either way the caller erases them.
Value ValueInterner::intern_small_list(Value::Kind kind, size_t start) {
  Value* first = scratch_.data() + start;
  size_t n = scratch_.size() - start;
  if (!lists_) {
    ++small_lists_;
    if (small_lists_ < kTableThreshold) {
      return Value::adopt_items(kind, Value::new_item_block(first, n));
    }
    lists_ = std::make_unique<ListSlot[]>(kListSlots);
  }
  // A List and a Record of n items start from different seeds, such as 2 and 34 for two items, so
  // their hashes differ even with the same items.
  uint64_t h = (kind == Value::Kind::Record ? (n ^ 32) : n) * kHashK;
  for (size_t i = 0; i < n; ++i) h = (item_hash(first[i]) ^ std::rotl(h, 5)) * kHashK;
  ListSlot& slot = lists_[h >> 51];
  if (slot.block && slot.hash == h && slot.block->size == n) {
    bool hit = true;
    for (size_t i = 0; i < n && hit; ++i) hit = identical(slot.block->items()[i], first[i]);
    if (hit) return Value::retain_items(kind, slot.block);
  }
  ItemBlock* block = Value::new_item_block(first, n);
  if (slot.block) Value::release_items(slot.block);
  slot.hash = h;
  slot.block = block;
  // The slot keeps the new block's first reference, and the returned value needs one of its own.
  return Value::retain_items(kind, block);
}

PlanResult<Value> decode_value(Reader& reader, uint32_t depth, ValueInterner& in) {
  if (depth > kMaxValueDepth) return support::Err{PlanError::ValueTooDeep{}};
  SUPPORT_TRY(auto tag, reader.read_u8());
  if (tag > 7) return support::Err{PlanError::UnknownValueTag{tag}};
  in.not_shareable_ = false;
  switch (static_cast<ValueTag>(tag)) {
    case ValueTag::Number: {
      SUPPORT_TRY(auto d, reader.read_f64());
      if (exponent_all_ones(d)) return support::Err{PlanError::NonFiniteValue{}};
      return Value::number(d);
    }
    case ValueTag::Bool: {
      // Any non-zero byte is true, so a 2 is encoded again as 1.
      SUPPORT_TRY(auto b, reader.read_u8());
      return Value::boolean(b != 0);
    }
    case ValueTag::Str: {
      SUPPORT_TRY(auto text, reader.read_str());
      // Up to 14 bytes stay inline, 15 to 24 go to the interner, and longer texts also keep the
      // enclosing list from being shared.
      in.not_shareable_ = text.size() > kShareableText;
      if (text.size() <= Value::kInlineCapacity) return Value::text(text);
      return in.intern_short_text(text);
    }
    case ValueTag::Unit:
      return Value::unit();
    case ValueTag::None:
      return Value::none();
    case ValueTag::Some: {
      SUPPORT_TRY(auto inner, decode_value(reader, depth + 1, in));
      // Set after the nested call, which resets the flag.
      in.not_shareable_ = true;
      return Value::some(std::move(inner));
    }
    case ValueTag::List:
    case ValueTag::Record: {
      SUPPORT_TRY(auto count, reader.read_count());
      const Value::Kind kind =
          tag == static_cast<uint8_t>(ValueTag::List) ? Value::Kind::List : Value::Kind::Record;
      // An index rather than a pointer, because nested lists may reallocate the vector.
      const size_t start = in.scratch_.size();
      // The count comes from the input, so at most 1024 items are reserved before any is read.
      const size_t wanted = start + std::min(count, kReserveAhead);
      // Geometric growth: nested lists must not reallocate once per element.
      if (in.scratch_.capacity() < wanted) {
        in.scratch_.reserve(std::max(wanted, in.scratch_.capacity() * 2));
      }
      bool unshareable = false;
      // Leaves the scratch vector as the parent had it, whatever happens.
      auto fail = [&](PlanError e) -> PlanResult<Value> {
        in.scratch_.erase(in.scratch_.begin() + static_cast<ptrdiff_t>(start), in.scratch_.end());
        return support::Err{std::move(e)};
      };
      for (size_t i = 0; i < count; ++i) {
        // Reads numbers without a recursive call. The depth test leaves a number that sits too
        // deep to decode_value, which reports the error. Numbers are shareable, so the flag is not
        // consulted.
        if (reader.peek_u8() == uint8_t{0} && depth < kMaxValueDepth) {
          (void)reader.read_u8();
          auto d = reader.read_f64();
          if (!d.ok()) return fail(std::move(d).error());
          if (exponent_all_ones(*d)) return fail(PlanError::NonFiniteValue{});
          in.scratch_.push_back(Value::number(*d));
          continue;
        }
        auto item = decode_value(reader, depth + 1, in);
        if (!item.ok()) return fail(std::move(item).error());
        unshareable = unshareable || in.not_shareable_;
        in.scratch_.push_back(std::move(item).value());
      }
      const size_t n = in.scratch_.size() - start;
      Value out;
      if (n <= kSmallList && !unshareable) {
        out = in.intern_small_list(kind, start);
      } else {
        out = Value::adopt_items(kind, Value::new_item_block(in.scratch_.data() + start, n));
      }
      in.scratch_.erase(in.scratch_.begin() + static_cast<ptrdiff_t>(start), in.scratch_.end());
      // Set last, since the items overwrote it; an unshared list makes its parent unshared too.
      in.not_shareable_ = n > kSmallList || unshareable;
      return out;
    }
  }
  support::fatal("wire tag below 8");
}

// The interner lasts for this one call, so nothing is shared between calls. Bytes left after the
// value are an error.
PlanResult<Value> decode_value_whole(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  ValueInterner interner;
  SUPPORT_TRY(auto value, decode_value(reader, 0, interner));
  if (reader.remaining() != 0) return support::Err{PlanError::TrailingBytes{reader.remaining()}};
  return value;
}

namespace {

// Low byte first: 258 becomes 2, 1, 0, 0.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Appends to `out` without clearing it. Both text forms give the same bytes, so the form is not
// preserved as such but chosen again by length on decoding.
void encode_value(const Value& value, std::vector<uint8_t>& out) {
  using K = Value::Kind;
  const Value* v = &value;
  // Options are unwrapped in a loop; lists and records recurse per item.
  while (true) {
    switch (v->kind()) {
      case K::Number: {
        out.push_back(static_cast<uint8_t>(ValueTag::Number));
        uint64_t bits = std::bit_cast<uint64_t>(v->as_number());
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return;
      }
      case K::Bool:
        out.push_back(static_cast<uint8_t>(ValueTag::Bool));
        out.push_back(v->as_bool() ? 1 : 0);
        return;
      case K::SharedText:
      case K::InlineText: {
        auto text = v->as_text();
        out.push_back(static_cast<uint8_t>(ValueTag::Str));
        put_u32(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return;
      }
      case K::Unit:
        out.push_back(static_cast<uint8_t>(ValueTag::Unit));
        return;
      case K::Optional:
        if (!v->option_value()) {
          out.push_back(static_cast<uint8_t>(ValueTag::None));
          return;
        }
        // Writes the tag and moves on to the held value, so a present Option holding true becomes
        // the Some tag, the Bool tag and 1.
        out.push_back(static_cast<uint8_t>(ValueTag::Some));
        v = v->option_value();
        continue;
      case K::List:
      case K::Record: {
        out.push_back(static_cast<uint8_t>(v->is_list() ? ValueTag::List : ValueTag::Record));
        auto items = v->items();
        put_u32(out, static_cast<uint32_t>(items.size()));
        for (const Value& item : items) encode_value(item, out);
        return;
      }
    }
    support::fatal("value kind below 8");
  }
}

std::vector<uint8_t> encode_value_bytes(const Value& value) {
  std::vector<uint8_t> out;
  encode_value(value, out);
  return out;
}

}  // namespace telso
