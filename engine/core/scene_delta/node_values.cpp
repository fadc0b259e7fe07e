/*
 * Turns handler literals into typed node values, keeps a node's values as a sorted list that is
 * replaced rather than edited, and sorts image sources into kinds. with_node_value searches the
 * shared list, copies it only for a real difference and hands back a new one, so holders of the
 * earlier list see no change. same_entry decides what counts as a difference, both there and in
 * equals. encoded_size and encode walk the entries by the same tag rules and have to be changed
 * together.
 */
#include "engine/core/scene_delta/node_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telso {
namespace {

using Kind = PropertyLiteral::Kind;

support::Err<CoreStatus> mismatch() {
  return support::Err{CoreStatus::TypeMismatch};
}

}  // namespace

support::Result<NodeValue, CoreStatus> decode_node_value(std::uint8_t type,
                                                         const PropertyLiteral& literal,
                                                         const NodeTextConverter& converter) {
  switch (type) {
    case 0: {
      if (literal.kind != Kind::Text && literal.kind != Kind::Number) return mismatch();
      // An empty std::function would throw when called, so a context without a converter gets the
      // mismatch status instead.
      if (!converter) return mismatch();
      auto text = converter(literal);
      if (!text.ok()) return support::Err{text.error()};
      return NodeValue(std::move(text).value());
    }
    case 1:
      if (literal.kind != Kind::Flag) return mismatch();
      return NodeValue(literal.flag != 0);
    case 2: {
      // A Small literal never passes through double, so whole numbers beyond 2^53 keep every
      // digit.
      if (literal.kind == Kind::Small) return NodeValue(literal.small);
      if (literal.kind != Kind::Number) return mismatch();
      const double n = literal.number;
      // 2^63 is the first double past the range.
      if (!std::isfinite(n) || std::trunc(n) != n || n < -9223372036854775808.0 ||
          n >= 9223372036854775808.0) {
        return mismatch();
      }
      // The tests above must come first, since casting a double outside the 64-bit range is
      // undefined. 3.0 becomes 3, 3.5 is refused by the trunc test, and -2^63 itself is accepted.
      return NodeValue(static_cast<std::int64_t>(n));
    }
    case 3:
      if (literal.kind != Kind::Number) return mismatch();
      return NodeValue(std::isnan(literal.number) ? std::numeric_limits<double>::quiet_NaN()
                                                  : literal.number);
    default:
      return mismatch();
  }
}

namespace {

bool same_entry(const NodeValueEntry& a, const NodeValueEntry& b) {
  if (a.key != b.key || a.tag != b.tag) return false;
  if (a.tag != 0) return a.word == b.word;
  // A missing text and an empty one count as different here, although both encode as length 0.
  if (a.text.has_value() != b.text.has_value()) return false;
  return !a.text || pool_texts_equal(*a.text, *b.text);
}

std::string text_of(const NodeValueEntry& e) {
  if (!e.text) return {};
  return e.text->pool()->read(e.text->index(), [](const std::string& t) { return t; });
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

const NodeValueEntry* NodeValueList::find(std::uint16_t key) const {
  const auto at =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const NodeValueEntry& e, std::uint16_t k) { return e.key < k; });
  return at != entries_.end() && at->key == key ? &*at : nullptr;
}

bool NodeValueList::equals(const NodeValueList& other) const {
  return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                    same_entry);
}

// The fixed parts are key 2, tag 1 and then a 4-byte length, 1 byte or 8 bytes. A list with one
// byte entry and one text of 3 bytes takes 2 + 4 + (7 + 3) = 16.
std::size_t NodeValueList::encoded_size() const {
  std::size_t size = 2;
  for (const NodeValueEntry& e : entries_) {
    if (e.tag == 0) {
      size += 7 + text_of(e).size();
    } else {
      size += e.tag == 1 ? 4 : 11;
    }
  }
  return size;
}

std::vector<std::uint8_t> NodeValueList::encode() const {
  std::vector<std::uint8_t> out;
  out.reserve(encoded_size());
  put_le(out, entries_.size(), 2);
  for (const NodeValueEntry& e : entries_) {
    put_le(out, e.key, 2);
    out.push_back(e.tag);
    if (e.tag == 0) {
      const std::string text = text_of(e);
      put_le(out, text.size(), 4);
      out.insert(out.end(), text.begin(), text.end());
    } else if (e.tag == 1) {
      out.push_back(static_cast<std::uint8_t>(e.word));
    } else {
      put_le(out, e.word, 8);
    }
  }
  return out;
}

std::shared_ptr<const NodeValueList> with_node_value(
    const std::shared_ptr<const NodeValueList>& list, std::uint16_t key,
    std::optional<NodeValueEntry> value) {
  const NodeValueEntry* current = list ? list->find(key) : nullptr;
  // Removing an absent key returns the caller's own pointer, which may be null, so an unchanged
  // list can be recognised by its address.
  if (!value && current == nullptr) return list;
  if (value) {
    // The argument overrides whatever key the entry carried; otherwise the entry could be stored
    // out of order and find would miss it.
    value->key = key;
    if (current != nullptr && same_entry(*current, *value)) return list;
  }
  std::vector<NodeValueEntry> entries = list ? list->entries() : std::vector<NodeValueEntry>{};
  // Searched again because `current` points into the old list, while the edit needs a position in
  // the copy.
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const NodeValueEntry& e, std::uint16_t k) { return e.key < k; });
  const bool found = at != entries.end() && at->key == key;
  if (!value) {
    // `at` is a real entry here: a removal whose key is absent has already returned. Taking out
    // the last entry yields an empty list, not null.
    entries.erase(at);
  } else if (found) {
    *at = std::move(*value);
  } else {
    entries.insert(at, std::move(*value));
  }
  return std::make_shared<const NodeValueList>(std::move(entries));
}

// Prefixes are matched case-sensitively. "symbol:star" hands "star" to the mapper, and without a
// mapper the kind is still 2 with an empty name. The tint is passed on for symbols only, and an
// absent source keeps the default kind 255.
ImageSourceClass classify_image_source(const std::optional<std::string>& source,
                                       const SymbolNameMapper& mapper,
                                       std::optional<std::array<std::uint32_t, 2>> tint) {
  ImageSourceClass out;
  if (!source) return out;
  const std::string_view text = *source;
  if (text.starts_with("https://") || text.starts_with("http://")) {
    out.kind = 0;
  } else if (text.starts_with("symbol:")) {
    out.kind = 2;
    if (mapper) out.symbol = mapper(text.substr(7));
    out.tint = tint;
  } else {
    out.kind = 1;
  }
  return out;
}

}  // namespace telso
