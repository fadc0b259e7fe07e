// HostJson: the JSON texts the host writes (activities, surfaces) read into a
// compact tree with the reader's limits, and trees converted into plan values
// of a declared type, strictly or leniently; with the default value of a type.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

enum class HostJsonKind : std::uint8_t { Null, Bool, Number, Text, Array, Object };

// One node of a read tree. A text is a span of the document's text buffer
// (its offset and length); an array's items, and an object's members as
// (key text, value) node pairs ordered by the bytes of their keys, lie side
// by side from the node's first child on.
struct HostJsonNode {
  HostJsonKind kind = HostJsonKind::Null;
  bool flag = false;        // a Bool's value
  std::uint32_t count = 0;  // a Text's bytes, an Array's items, an Object's members
  // A Number's bits, a Text's offset, a container's first child.
  std::uint64_t payload = 0;

  double number() const { return std::bit_cast<double>(payload); }
};
static_assert(sizeof(HostJsonNode) == 16);

class HostJsonDocument;
std::optional<HostJsonDocument> parse_host_json(std::string_view text);

// One value of a read tree: a view that lives as long as its document (and
// as the document stays where it is). Numbers are always finite; an object
// holds one member a key, the last of equal keys in the text.
class HostJson {
 public:
  HostJsonKind kind() const { return node().kind; }
  bool as_bool() const { return node().flag; }       // false unless a Bool
  double as_number() const;                          // 0 unless a Number
  std::string_view as_text() const;                  // empty unless a Text
  std::uint32_t size() const;                        // items or members; 0 for the rest
  HostJson item(std::uint32_t index) const;          // an Array's, below size()
  std::string_view key(std::uint32_t member) const;  // an Object's, below size()
  HostJson value(std::uint32_t member) const;
  // An Object's member of that key; none for a missing key or another kind.
  std::optional<HostJson> find(std::string_view key) const;

  // The same tree, node for node.
  friend bool operator==(const HostJson& a, const HostJson& b);

 private:
  friend class HostJsonDocument;
  HostJson(const HostJsonDocument& document, std::uint32_t index)
      : document_(&document), index_(index) {}
  const HostJsonNode& node() const;

  const HostJsonDocument* document_;
  std::uint32_t index_;
};

// Containers nest at most this deep below the outermost value.
inline constexpr std::uint32_t kHostJsonMaxDepth = 32;

// A read text's tree: its nodes in one array, its texts in one buffer (the
// read text itself, with the texts that held escapes written out after it).
class HostJsonDocument {
 public:
  HostJsonDocument(const HostJsonDocument&) = default;
  HostJsonDocument(HostJsonDocument&&) noexcept = default;
  HostJsonDocument& operator=(const HostJsonDocument&) = default;
  HostJsonDocument& operator=(HostJsonDocument&&) noexcept = default;
  // Its storage waits for the thread's next text.
  ~HostJsonDocument();

  HostJson root() const { return HostJson(*this, root_); }
  // The same tree with the root object's member `key` set to the Bool
  // `value` (added, or in place of the member of that key); the root must
  // be an object.
  HostJsonDocument with_member(std::string_view key, bool value) const;

 private:
  friend class HostJson;
  friend class HostJsonReader;
  friend std::optional<HostJsonDocument> parse_host_json(std::string_view text);
  HostJsonDocument() = default;

  std::string_view text_at(const HostJsonNode& text) const {
    return std::string_view(texts_).substr(text.payload, text.count);
  }

  std::vector<HostJsonNode> nodes_;
  std::string texts_;
  std::uint32_t root_ = 0;
};

// One whole JSON text; none for any malformed text.
std::optional<HostJsonDocument> parse_host_json(std::string_view text);

// Strict: every record field present, lists within their maximum.
std::optional<Value> json_to_value(const Plan& plan, std::uint32_t type, HostJson json,
                                   std::uint32_t depth = 0);
// Lenient: an absent tree or record field takes the type's default.
std::optional<Value> json_to_value_or_default(const Plan& plan, std::uint32_t type,
                                              const HostJson* json, std::uint32_t depth = 0);

// Number 0, Bool false, the first admitted text (or the empty text), Unit,
// None, the empty List, a Record of its fields' defaults. The type must be
// within the book's type limits (acyclic).
Value default_value_of_type(const Plan& plan, std::uint32_t type);

}  // namespace telso
