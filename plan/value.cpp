#include "plan/value.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "support/check.h"

namespace telso {

// Single-thread shared cell of a present Option; counts are plain integers.
struct OptionCell {
  uint64_t strong;
  uint64_t weak;
  Value value;
};

namespace {

TextBlock* new_text_block(std::string_view bytes) {
  void* mem = ::operator new(sizeof(TextBlock) + bytes.size());
  auto* block = new (mem) TextBlock{static_cast<uint64_t>(bytes.size()) << 1, {2}};
  if (!bytes.empty()) std::memcpy(reinterpret_cast<char*>(block + 1), bytes.data(), bytes.size());
  return block;
}

void free_text_block(TextBlock* block) {
  block->~TextBlock();
  ::operator delete(block);
}

}  // namespace

void Value::retain_payload() const {
  switch (kind()) {
    case Kind::SharedText: {
      auto* block = static_cast<TextBlock*>(ptr());
      if (block->is_static()) return;
      uint64_t old = block->count.load(std::memory_order_relaxed);
      // A count about to overflow pins the text instead: it is never freed.
      if (old >> 63) {
        block->count.fetch_or(1, std::memory_order_relaxed);
        return;
      }
      block->count.fetch_add(2, std::memory_order_relaxed);
      return;
    }
    case Kind::Optional: {
      auto* cell = static_cast<OptionCell*>(ptr());
      if (!cell) return;
      if (cell->strong == UINT64_MAX) support::fatal("option cell count below overflow");
      ++cell->strong;
      return;
    }
    case Kind::List:
    case Kind::Record: {
      auto* block = static_cast<ItemBlock*>(ptr());
      uint64_t old = block->count.fetch_add(1, std::memory_order_relaxed);
      if (old >> 63) support::fatal("item block count below overflow");
      return;
    }
    default:
      return;
  }
}

namespace {

// A payload whose last reference has been dropped and whose contents are
// still to be released.
struct DeadPayload {
  bool option;  // an OptionCell, else an ItemBlock
  void* ptr;
};

void free_option_cell(OptionCell* cell) {
  if (--cell->weak == 0) {
    cell->~OptionCell();
    ::operator delete(cell);
  }
}

void free_item_block(ItemBlock* block) {
  block->~ItemBlock();
  ::operator delete(block);
}

}  // namespace

// Drops one reference held by `v` (left as Unit). A text is freed at once; an
// Option or a block whose last reference this was is handed back as dead, so
// that its contents are released by the caller's loop rather than by
// recursion.
static std::optional<DeadPayload> drop_reference(Value& v);

void Value::release_payload() {
  std::optional<DeadPayload> first = drop_reference(*this);
  if (!first) return;
  // Nested payloads that die with this one wait here; the list stays empty
  // (and unallocated) while only flat values are freed.
  std::vector<DeadPayload> pending;
  DeadPayload dead = *first;
  while (true) {
    if (dead.option) {
      auto* cell = static_cast<OptionCell*>(dead.ptr);
      if (auto inner = drop_reference(cell->value)) pending.push_back(*inner);
      free_option_cell(cell);
    } else {
      auto* block = static_cast<ItemBlock*>(dead.ptr);
      Value* items = block->items();
      for (uint64_t i = 0; i < block->size; ++i) {
        if (auto inner = drop_reference(items[i])) pending.push_back(*inner);
      }
      free_item_block(block);
    }
    if (pending.empty()) return;
    dead = pending.back();
    pending.pop_back();
  }
}

static std::optional<DeadPayload> drop_reference(Value& v) {
  using Kind = Value::Kind;
  std::optional<DeadPayload> dead;
  const void* payload = v.payload();
  switch (v.kind()) {
    case Kind::SharedText: {
      auto* block = static_cast<TextBlock*>(const_cast<void*>(payload));
      if (block->is_static()) break;
      if (block->count.fetch_sub(2, std::memory_order_release) == 2) {
        std::atomic_thread_fence(std::memory_order_acquire);
        free_text_block(block);
      }
      break;
    }
    case Kind::Optional: {
      auto* cell = static_cast<OptionCell*>(const_cast<void*>(payload));
      if (cell && --cell->strong == 0) dead = DeadPayload{true, cell};
      break;
    }
    case Kind::List:
    case Kind::Record: {
      auto* block = static_cast<ItemBlock*>(const_cast<void*>(payload));
      if (block->count.fetch_sub(1, std::memory_order_release) == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        dead = DeadPayload{false, block};
      }
      break;
    }
    default:
      break;
  }
  // The reference is gone: forget it without running the release again.
  new (&v) Value();
  return dead;
}

void Value::release_items(ItemBlock* block) {
  Value holder = adopt_items(Kind::List, block);
}

ItemBlock* Value::new_item_block(Value* first, size_t count) {
  void* mem = ::operator new(sizeof(ItemBlock) + count * sizeof(Value));
  auto* block = new (mem) ItemBlock{{1}, count};
  Value* items = block->items();
  for (size_t i = 0; i < count; ++i) new (items + i) Value(std::move(first[i]));
  return block;
}

Value Value::adopt_items(Kind kind, ItemBlock* block) {
  support::expect(kind == Kind::List || kind == Kind::Record, "list or record kind");
  return Value(static_cast<uint64_t>(kind), reinterpret_cast<uintptr_t>(block));
}

Value Value::retain_items(Kind kind, ItemBlock* block) {
  block->count.fetch_add(1, std::memory_order_relaxed);
  return adopt_items(kind, block);
}

Value Value::none() {
  return Value(static_cast<uint64_t>(Kind::Optional), 0);
}

Value Value::text(std::string_view utf8) {
  if (utf8.size() > kInlineCapacity) return shared_text(utf8);
  uint8_t bytes[16] = {static_cast<uint8_t>(Kind::InlineText)};
  if (!utf8.empty()) std::memcpy(bytes + 1, utf8.data(), utf8.size());
  bytes[15] = static_cast<uint8_t>(utf8.size());
  uint64_t first, second;
  std::memcpy(&first, bytes, sizeof first);
  std::memcpy(&second, bytes + 8, sizeof second);
  return Value(first, second);
}

Value Value::shared_text(std::string_view utf8) {
  return Value(static_cast<uint64_t>(Kind::SharedText),
               reinterpret_cast<uintptr_t>(new_text_block(utf8)));
}

Value Value::some(Value inner) {
  void* mem = ::operator new(sizeof(OptionCell));
  auto* cell = new (mem) OptionCell{1, 1, std::move(inner)};
  return Value(static_cast<uint64_t>(Kind::Optional), reinterpret_cast<uintptr_t>(cell));
}

Value Value::list(std::vector<Value> items) {
  return adopt_items(Kind::List, new_item_block(items.data(), items.size()));
}

Value Value::record(std::vector<Value> items) {
  return adopt_items(Kind::Record, new_item_block(items.data(), items.size()));
}

std::string_view Value::as_text() const {
  if (kind() == Kind::InlineText) {
    support::expect(b_[15] <= kInlineCapacity, "inline text is UTF-8 by construction");
    return std::string_view(reinterpret_cast<const char*>(b_ + 1), b_[15]);
  }
  support::expect(kind() == Kind::SharedText, "text value");
  auto* block = static_cast<const TextBlock*>(ptr());
  return std::string_view(block->bytes(), block->size());
}

const Value* Value::option_value() const {
  if (!is_optional()) return nullptr;
  auto* cell = static_cast<const OptionCell*>(ptr());
  return cell ? &cell->value : nullptr;
}

std::span<const Value> Value::items() const {
  if (!is_list() && !is_record()) return {};
  auto* block = static_cast<const ItemBlock*>(ptr());
  return {block->items(), static_cast<size_t>(block->size)};
}

const void* Value::payload() const {
  switch (kind()) {
    case Kind::SharedText:
    case Kind::Optional:
    case Kind::List:
    case Kind::Record:
      return ptr();
    default:
      return nullptr;
  }
}

namespace {

// The items of two Lists or Records still to be compared, from `next` on.
struct PendingItems {
  const Value* a;
  const Value* b;
  size_t next;
  size_t count;
};

// Walks two values in item order with an explicit stack of open Lists and
// Records, so that the depth of a value costs heap, not native stack.
// `leaf(x, y, descend)` compares one pair: it answers the pair's verdict, or
// asks (by setting `descend`) that the items of the two same-kind,
// same-length blocks it leaves in `x` and `y` be compared in its place.
template <class Leaf>
Equality walk_equal(const Value& a, const Value& b, Leaf leaf) {
  std::vector<PendingItems> open;
  const Value* x = &a;
  const Value* y = &b;
  while (true) {
    bool descend = false;
    Equality e = leaf(x, y, descend);
    if (descend) {
      auto xs = x->items();
      auto ys = y->items();
      if (!xs.empty()) open.push_back({xs.data(), ys.data(), 0, xs.size()});
    } else if (e != Equality::Equal) {
      return e;
    }
    while (!open.empty() && open.back().next == open.back().count) open.pop_back();
    if (open.empty()) return Equality::Equal;
    PendingItems& top = open.back();
    x = top.a + top.next;
    y = top.b + top.next;
    ++top.next;
  }
}

// Unwraps present Options pairwise; answers false when one or both are
// empty, with `verdict` set to the pair's answer.
bool unwrap_options(const Value*& x, const Value*& y, Equality& verdict) {
  while (x->is_optional() && y->is_optional()) {
    const Value* p = x->option_value();
    const Value* q = y->option_value();
    if (!p || !q) {
      verdict = (!p && !q) ? Equality::Equal : Equality::NotEqual;
      return false;
    }
    x = p;
    y = q;
  }
  return true;
}

}  // namespace

Equality value_equals(const Value& a, const Value& b, bool same_value) {
  using K = Value::Kind;
  return walk_equal(a, b, [same_value](const Value*& x, const Value*& y, bool& descend) {
    Equality options = Equality::Equal;
    if (!unwrap_options(x, y, options)) return options;
    switch (x->kind()) {
      case K::Number: {
        if (!y->is_number()) return Equality::NotComparable;
        double p = x->as_number(), q = y->as_number();
        if (same_value) {
          uint64_t pb, qb;
          std::memcpy(&pb, &p, 8);
          std::memcpy(&qb, &q, 8);
          return pb == qb ? Equality::Equal : Equality::NotEqual;
        }
        return p == q ? Equality::Equal : Equality::NotEqual;
      }
      case K::Bool:
        if (!y->is_bool()) return Equality::NotComparable;
        return x->as_bool() == y->as_bool() ? Equality::Equal : Equality::NotEqual;
      case K::SharedText:
      case K::InlineText:
        if (!y->is_text()) return Equality::NotComparable;
        return x->as_text() == y->as_text() ? Equality::Equal : Equality::NotEqual;
      case K::Unit:
        return y->is_unit() ? Equality::Equal : Equality::NotComparable;
      case K::Optional:
        return Equality::NotComparable;  // an Option against another kind
      case K::List:
      case K::Record: {
        if (y->kind() != x->kind()) return Equality::NotComparable;
        if (same_value && x->payload() == y->payload()) return Equality::Equal;
        if (x->items().size() != y->items().size()) return Equality::NotEqual;
        descend = true;
        return Equality::Equal;
      }
    }
    return Equality::NotComparable;
  });
}

bool value_eq(const Value& a, const Value& b) {
  using K = Value::Kind;
  auto verdict = walk_equal(a, b, [](const Value*& x, const Value*& y, bool& descend) {
    Equality options = Equality::Equal;
    if (!unwrap_options(x, y, options)) return options;
    if (x->is_text() && y->is_text()) {
      if (x->kind() == K::SharedText && x->payload() == y->payload()) return Equality::Equal;
      return x->as_text() == y->as_text() ? Equality::Equal : Equality::NotEqual;
    }
    if (x->kind() != y->kind()) return Equality::NotEqual;
    switch (x->kind()) {
      case K::Number:
        return x->as_number() == y->as_number() ? Equality::Equal : Equality::NotEqual;
      case K::Bool:
        return x->as_bool() == y->as_bool() ? Equality::Equal : Equality::NotEqual;
      case K::Unit:
        return Equality::Equal;
      case K::List:
      case K::Record:
        if (x->items().size() != y->items().size()) return Equality::NotEqual;
        descend = true;
        return Equality::Equal;
      default:
        return Equality::NotEqual;
    }
  });
  return verdict == Equality::Equal;
}

bool value_slices_equal(std::span<const Value> a, std::span<const Value> b, size_t count) {
  support::expect(count <= a.size() && count <= b.size(), "slice count within both slices");
  for (size_t i = 0; i < count; ++i) {
    if (!value_eq(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace telso
