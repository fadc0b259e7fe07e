// The values contract handlers read from the plan for a node: a literal
// decoded by its declared type, and the kind of an image source text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/scene_delta/style_extras.h"
#include "support/result.h"

namespace telso {

// A handler's input value.
struct PropertyLiteral {
  enum class Kind : std::uint8_t { Text = 0, Flag = 1, Small = 2, Number = 3, Absent = 255 };
  Kind kind = Kind::Absent;
  std::string text;
  std::uint8_t flag = 0;
  std::int64_t small = 0;
  double number = 0;
};

// The declared types of a node value: 0 text, 1 boolean, 2 whole number,
// 3 number.
using NodeValue = std::variant<std::string, bool, std::int64_t, double>;

// Type 0 hands a text or number literal to the context's converter.
using NodeTextConverter =
    std::function<support::Result<std::string, CoreStatus>(const PropertyLiteral&)>;

// 22 for a literal of another kind or a number that is not a whole number
// within 64 bits (type 2); type 3 makes every NaN the canonical one.
support::Result<NodeValue, CoreStatus> decode_node_value(std::uint8_t type,
                                                         const PropertyLiteral& literal,
                                                         const NodeTextConverter& converter);

struct ImageSourceClass {
  // 0 remote, 1 any other text, 2 a symbol, 255 no source.
  std::uint8_t kind = 255;
  std::string symbol;  // kind 2: the mapped name
  // Kind 2: none when the tint follows the text colour, else light and dark.
  std::optional<std::array<std::uint32_t, 2>> tint;
};

using SymbolNameMapper = std::function<std::string(std::string_view)>;

ImageSourceClass classify_image_source(const std::optional<std::string>& source,
                                       const SymbolNameMapper& mapper,
                                       std::optional<std::array<std::uint32_t, 2>> tint);

// One value of a node's value list: a pooled text (tag 0), a byte (1) or a
// 64-bit word (2 or 3).
struct NodeValueEntry {
  std::uint16_t key = 0;
  std::uint8_t tag = 0;
  std::optional<TextHandle> text;  // tag 0
  std::uint64_t word = 0;          // tags 1 to 3 (a byte in the low 8 bits)
};

// A node's values sorted by key, shared between versions; a change makes a
// new list.
class NodeValueList {
 public:
  NodeValueList() = default;
  explicit NodeValueList(std::vector<NodeValueEntry> entries) : entries_(std::move(entries)) {}

  const std::vector<NodeValueEntry>& entries() const { return entries_; }
  const NodeValueEntry* find(std::uint16_t key) const;
  bool equals(const NodeValueList& other) const;
  // 2, then per entry 7 and the text's length, 4, or 11.
  std::size_t encoded_size() const;
  // Little-endian: the count, then per entry its key, its tag and its value
  // (a text as its 32-bit length and bytes).
  std::vector<std::uint8_t> encode() const;

 private:
  std::vector<NodeValueEntry> entries_;
};

// The list with `key` set to `value` (or removed, with none): the same
// list when nothing changes, else a sorted copy.
std::shared_ptr<const NodeValueList> with_node_value(
    const std::shared_ptr<const NodeValueList>& list, std::uint16_t key,
    std::optional<NodeValueEntry> value);

}  // namespace telso
