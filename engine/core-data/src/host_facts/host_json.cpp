/*
 * Turns a JSON text into a flat tree of nodes, and such a tree into plan values. Parsing is
 * recursive descent: each finished value waits on a shared stack until its container closes, and
 * the root node goes into the document last. Nodes name their children by index and their text by
 * offset, so a document can be copied or moved without fixing them up. The conversion then walks a
 * plan type and the tree together and gives none at a misfit. Storage circulates through
 * per-thread spares, which a reader takes and destructors refill.
 */
#include "engine/core-data/src/host_facts/host_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core-data/src/data_values.h"
#include "plan/value_type.h"
#include "support/check.h"
#include "support/json_reader.h"

namespace telso {

namespace {

// Counts and node indexes are stored in 32 bits, so a text that would need more is refused instead
// of being cut short.
constexpr std::uint32_t kCountLimit = std::numeric_limits<std::uint32_t>::max();

// Also the start of container nodes: close() fills in the count and first child afterwards.
HostJsonNode leaf(HostJsonKind kind) {
  HostJsonNode node;
  node.kind = kind;
  return node;
}

// Each thread keeps the storage of its last documents for its next text:
// host texts are read again and again, and storage the C library hands back
// to the system costs a page fault per page when it is taken again. The
// flag, which needs no destruction, tells a document destroyed after the
// thread's spares that none are kept any more.
thread_local bool spares_ended = false;

struct SpareStorage {
  std::vector<HostJsonNode> nodes;
  std::string texts;
  std::vector<HostJsonNode> stack;
  ~SpareStorage() { spares_ended = true; }
};

// The flag is tested before the thread-local is named, because touching the spares after their
// destructor has run would be undefined. Callers must accept null and then simply use storage of
// their own.
SpareStorage* spare_storage() {
  if (spares_ended) return nullptr;
  thread_local SpareStorage spares;
  return &spares;
}

}  // namespace

// Nodes and texts are judged separately, and each replaces the spare only when its capacity is
// larger, so the spare does not shrink when a small document dies after a big one. A document
// whose vector was moved away has no capacity left to offer and leaves the spare nodes alone.
HostJsonDocument::~HostJsonDocument() {
  SpareStorage* spare = spare_storage();
  if (spare == nullptr) return;
  if (nodes_.capacity() > spare->nodes.capacity()) spare->nodes = std::move(nodes_);
  if (texts_.capacity() > spare->texts.capacity()) spare->texts = std::move(texts_);
}

// One text read into a document. Values wait on one stack shared by the
// whole text (an object's as key and value pairs); when a container closes,
// its children move once from the stack into the document's nodes, side by
// side, and the container itself goes on the stack. An object's members are
// ordered by their keys as it closes.
class HostJsonReader {
 public:
  // Takes the spares out instead of sharing them, so a second reader alive on the same thread
  // finds them empty and allocates its own. The view must outlive the reader, which parses the
  // caller's bytes and not the copy.
  HostJsonReader(std::string_view text, HostJsonDocument& document)
      : r_(text), source_(text), document_(document) {
    if (SpareStorage* spare = spare_storage()) {
      document_.nodes_ = std::move(spare->nodes);
      document_.texts_ = std::move(spare->texts);
      stack_ = std::move(spare->stack);
    }
    // The storage taken over may still hold an earlier document's nodes. Clearing drops them but
    // keeps the capacity, which is the point of the spares.
    document_.nodes_.clear();
    stack_.clear();
    // The copy must be in place before parsing starts: plain texts are recorded as offsets into
    // it, and texts with escapes are appended behind it.
    document_.texts_.assign(text);
  }
  ~HostJsonReader() {
    if (SpareStorage* spare = spare_storage()) spare->stack = std::move(stack_);
  }
  HostJsonReader(const HostJsonReader&) = delete;
  HostJsonReader& operator=(const HostJsonReader&) = delete;

  // After a successful read_value() the stack holds just the outermost value, and anything but
  // whitespace after it fails the read. For [1,2] the items are nodes 0 and 1, and the root
  // becomes node 2 with first child 0 and count 2.
  bool read_document() {
    if (!read_value(0) || r_.peek_after_whitespace().has_value()) return false;
    if (document_.nodes_.size() >= kCountLimit) return false;
    document_.root_ = static_cast<std::uint32_t>(document_.nodes_.size());
    document_.nodes_.push_back(stack_.back());
    return true;
  }

 private:
  bool read_value(std::uint32_t depth);
  bool read_array(std::uint32_t depth);
  bool read_object(std::uint32_t depth);
  // After the opening quote: the text as a span of the buffer.
  bool read_text();
  // Moves the children above `base` into the document; the container's node.
  std::optional<HostJsonNode> close(HostJsonKind kind, std::size_t base, std::size_t count);
  void order_members(std::size_t base);

  support::JsonReader r_;
  std::string_view source_;
  HostJsonDocument& document_;
  std::vector<HostJsonNode> stack_;
  std::vector<std::uint32_t> order_;
  std::vector<HostJsonNode> ordered_;
  std::vector<std::string_view> keys_;
  std::string escaped_;
};

// Pushes one Text node. In the eight bytes ["ab\t"] the text needs decoding, so its three bytes go
// to offset 8, just past the copied source; in ["ab"] the text stays where it is, at offset 2 with
// count 2.
bool HostJsonReader::read_text() {
  HostJsonNode node = leaf(HostJsonKind::Text);
  std::string& texts = document_.texts_;
  if (auto plain = r_.parse_plain_string_body()) {
    // The read text is the buffer's start: a plain text is its own span.
    node.payload = static_cast<std::uint64_t>(plain->data() - source_.data());
    if (plain->size() > kCountLimit) return false;
    node.count = static_cast<std::uint32_t>(plain->size());
  } else {
    // Written out aside: the reader checks the whole of what it wrote to.
    escaped_.clear();
    if (!r_.parse_string_body_into(escaped_) || escaped_.size() > kCountLimit) return false;
    // The offset is taken before the append, while the buffer's size is still the place where the
    // new bytes will start.
    node.payload = texts.size();
    node.count = static_cast<std::uint32_t>(escaped_.size());
    texts += escaped_;
  }
  stack_.push_back(node);
  return true;
}

// Here `count` is items or members, while `children` counts nodes, two for each member. For
// [1,[2,3]] the inner array closes first and puts 2 and 3 at nodes 0 and 1; the outer one then
// puts 1 and the inner array's node at 2 and 3, and gets first child 2.
std::optional<HostJsonNode> HostJsonReader::close(HostJsonKind kind, std::size_t base,
                                                  std::size_t count) {
  std::vector<HostJsonNode>& nodes = document_.nodes_;
  const std::size_t children = stack_.size() - base;
  // Reaching the limit is refused too, which leaves an index for the root that read_document()
  // appends after the last container.
  if (count > kCountLimit || nodes.size() + children >= kCountLimit) return std::nullopt;
  HostJsonNode node = leaf(kind);
  node.count = static_cast<std::uint32_t>(count);
  node.payload = nodes.size();
  nodes.insert(nodes.end(), stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
  stack_.resize(base);
  return node;
}

// Sorts the (key, value) pairs above `base` by their keys' bytes, stably, so
// that of equal keys the last in the text comes last and is the one kept.
void HostJsonReader::order_members(std::size_t base) {
  const std::size_t members = (stack_.size() - base) / 2;
  if (members < 2) return;
  // The views point into the document's text buffer, which may move when it grows. They are
  // gathered anew for each object and used up before more text is read.
  keys_.clear();
  for (std::size_t m = 0; m < members; ++m)
    keys_.push_back(document_.text_at(stack_[base + 2 * m]));
  bool sorted = true;
  // The comparison is strict, so two equal neighbours count as unsorted and go on to the path
  // below that drops duplicates.
  for (std::size_t m = 1; m < members && sorted; ++m) sorted = keys_[m - 1] < keys_[m];
  // Host objects are mostly written with their keys in order.
  if (sorted) return;
  order_.resize(members);
  for (std::uint32_t m = 0; m < members; ++m) order_[m] = m;
  const auto before = [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; };
  if (members <= 16) {
    // Insertion sort: host objects are small, and it is stable.
    for (std::size_t i = 1; i < members; ++i) {
      const std::uint32_t moving = order_[i];
      std::size_t j = i;
      // Shifting stops at an equal key, because `before` is false for it. That keeps equal keys in
      // text order, which the dropping of duplicates relies on.
      for (; j > 0 && before(moving, order_[j - 1]); --j) order_[j] = order_[j - 1];
      order_[j] = moving;
    }
  } else {
    std::stable_sort(order_.begin(), order_.end(), before);
  }
  ordered_.clear();
  for (std::size_t i = 0; i < members; ++i) {
    // A pair is skipped when the next one has the same key. For {"b":1,"a":2,"b":3} the order is
    // 1, 0, 2; pair 0 is skipped, and a:2 and b:3 remain.
    if (i + 1 < members && keys_[order_[i + 1]] == keys_[order_[i]]) continue;
    ordered_.push_back(stack_[base + 2 * order_[i]]);
    ordered_.push_back(stack_[base + 2 * order_[i] + 1]);
  }
  // The pairs were gathered aside because writing them straight into the stack would overwrite
  // pairs still to be read. The stack may end up shorter than before.
  stack_.resize(base);
  stack_.insert(stack_.end(), ordered_.begin(), ordered_.end());
}

// The caller has already seen the bracket. Each successful read_value() leaves exactly one node
// above `base`, so the stack's growth is the item count. In [1,] the bracket after the comma
// cannot start a value, so the text is refused.
bool HostJsonReader::read_array(std::uint32_t depth) {
  r_.eat();  // '['
  const std::size_t base = stack_.size();
  auto c = r_.peek_after_whitespace();
  if (c != ']') {
    while (true) {
      if (!read_value(depth + 1)) return false;
      c = r_.peek_after_whitespace();
      if (c == ']') break;
      if (c != ',') return false;
      r_.eat();
    }
  }
  r_.eat();  // ']'
  auto node = close(HostJsonKind::Array, base, stack_.size() - base);
  if (!node) return false;
  stack_.push_back(*node);
  return true;
}

// Each round leaves a key node and a value node above `base`, the pairing that order_members() and
// close() count on. A quote is required after a comma too, so {"a":1,} is refused.
bool HostJsonReader::read_object(std::uint32_t depth) {
  r_.eat();  // '{'
  const std::size_t base = stack_.size();
  auto c = r_.peek_after_whitespace();
  if (c != '}') {
    while (true) {
      if (r_.peek_after_whitespace() != '"') return false;
      r_.eat();
      if (!read_text() || r_.peek_after_whitespace() != ':') return false;
      r_.eat();
      if (!read_value(depth + 1)) return false;
      c = r_.peek_after_whitespace();
      if (c == '}') break;
      if (c != ',') return false;
      r_.eat();
    }
  }
  r_.eat();  // '}'
  // Must come before close(): it may drop duplicate pairs, and the member count is then taken from
  // what is left on the stack.
  order_members(base);
  auto node = close(HostJsonKind::Object, base, (stack_.size() - base) / 2);
  if (!node) return false;
  stack_.push_back(*node);
  return true;
}

bool HostJsonReader::read_value(std::uint32_t depth) {
  // Bounds the recursion. The outermost value is at depth 0, so depth 32 is still read and a value
  // at depth 33, scalar or container, fails the whole text.
  if (depth > kHostJsonMaxDepth) return false;
  auto c = r_.peek_after_whitespace();
  if (!c) return false;
  switch (*c) {
    case '"':
      r_.eat();
      return read_text();
    case '[':
      return read_array(depth);
    case '{':
      return read_object(depth);
    case 't': {
      HostJsonNode node = leaf(HostJsonKind::Bool);
      node.flag = true;
      // The node is pushed before the word is checked. A misspelt word leaves it behind, but the
      // failure ends the whole read and the stack is cleared before its next use.
      stack_.push_back(node);
      return r_.parse_ident("true");
    }
    case 'f':
      stack_.push_back(leaf(HostJsonKind::Bool));
      return r_.parse_ident("false");
    case 'n':
      stack_.push_back(leaf(HostJsonKind::Null));
      return r_.parse_ident("null");
    default:
      break;
  }
  if (*c != '-' && (*c < '0' || *c > '9')) return false;
  // The reader refuses what the grammar refuses and numbers beyond the
  // finite doubles; whole numbers are rounded to nearest like the rest.
  auto number = r_.parse_number();
  if (!number) return false;
  const double value = number->as_f64();
  if (!std::isfinite(value)) return false;
  HostJsonNode node = leaf(HostJsonKind::Number);
  // The double's bits are kept in the integer payload, so numbers, text offsets and child indexes
  // share one field.
  node.payload = std::bit_cast<std::uint64_t>(value);
  stack_.push_back(node);
  return true;
}

// Looked up on each call from document and index, so the view itself holds no pointer into the
// node array.
const HostJsonNode& HostJson::node() const {
  return document_->nodes_[index_];
}

double HostJson::as_number() const {
  return kind() == HostJsonKind::Number ? node().number() : 0;
}

std::string_view HostJson::as_text() const {
  return kind() == HostJsonKind::Text ? document_->text_at(node()) : std::string_view();
}

std::uint32_t HostJson::size() const {
  const HostJsonKind k = kind();
  return k == HostJsonKind::Array || k == HostJsonKind::Object ? node().count : 0;
}

HostJson HostJson::item(std::uint32_t index) const {
  support::expect(kind() == HostJsonKind::Array && index < node().count, "an array's item");
  return HostJson(*document_, static_cast<std::uint32_t>(node().payload + index));
}

// Pairs take two nodes each: with first child 10, member 3 has its key at node 16 and its value at
// node 17.
std::string_view HostJson::key(std::uint32_t member) const {
  support::expect(kind() == HostJsonKind::Object && member < node().count, "an object's member");
  return document_->text_at(document_->nodes_[node().payload + 2 * std::uint64_t{member}]);
}

HostJson HostJson::value(std::uint32_t member) const {
  support::expect(kind() == HostJsonKind::Object && member < node().count, "an object's member");
  return HostJson(*document_, static_cast<std::uint32_t>(node().payload + 2 * member + 1));
}

// Binary search for the first key not below `wanted`; it depends on the order made by
// order_members() and kept by with_member(). With keys a, c, e and `wanted` c, the range goes from
// 0..3 to 0..1 to 1..1, and key 1 matches. An empty object skips the loop and gives none.
std::optional<HostJson> HostJson::find(std::string_view wanted) const {
  if (kind() != HostJsonKind::Object) return std::nullopt;
  std::uint32_t low = 0;
  std::uint32_t high = node().count;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (key(mid) < wanted)
      low = mid + 1;
    else
      high = mid;
  }
  if (low < node().count && key(low) == wanted) return value(low);
  return std::nullopt;
}

// Objects can be compared position by position because their members are sorted and unique:
// {"a":1,"b":2} equals {"b":2,"a":1}. Numbers compare as doubles, so 0 equals -0, and no NaN can
// occur in a read tree.
bool operator==(const HostJson& a, const HostJson& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case HostJsonKind::Null:
      return true;
    case HostJsonKind::Bool:
      return a.as_bool() == b.as_bool();
    case HostJsonKind::Number:
      return a.as_number() == b.as_number();
    case HostJsonKind::Text:
      return a.as_text() == b.as_text();
    case HostJsonKind::Array:
      if (a.size() != b.size()) return false;
      for (std::uint32_t i = 0; i < a.size(); ++i)
        if (!(a.item(i) == b.item(i))) return false;
      return true;
    case HostJsonKind::Object:
      if (a.size() != b.size()) return false;
      for (std::uint32_t i = 0; i < a.size(); ++i)
        if (a.key(i) != b.key(i) || !(a.value(i) == b.value(i))) return false;
      return true;
  }
  return false;
}

// Builds a second run of root members at the end of a copy and a new root after it. For
// {"a":1,"c":2} the old root is node 4; adding "b" writes a, b and c with their values to nodes 5
// to 10, and the new root is node 11 with first child 5 and count 3.
HostJsonDocument HostJsonDocument::with_member(std::string_view key, bool value) const {
  const HostJsonNode& root = nodes_[root_];
  support::expect(root.kind == HostJsonKind::Object, "an object at the root");
  // The old nodes stay in the copy, so nested containers keep valid child indexes. Reading goes on
  // from this document, whose array does not move while the copy's grows.
  HostJsonDocument out = *this;
  HostJsonNode key_node = leaf(HostJsonKind::Text);
  key_node.payload = out.texts_.size();
  key_node.count = static_cast<std::uint32_t>(key.size());
  out.texts_.append(key);
  HostJsonNode value_node = leaf(HostJsonKind::Bool);
  value_node.flag = value;
  // The new root's members: the old ones with the new member in its place.
  HostJsonNode new_root = root;
  new_root.payload = out.nodes_.size();
  std::uint32_t m = 0;
  const HostJson old = this->root();
  for (; m < root.count && old.key(m) < key; ++m) {
    out.nodes_.push_back(nodes_[root.payload + 2 * m]);
    out.nodes_.push_back(nodes_[root.payload + 2 * m + 1]);
  }
  out.nodes_.push_back(key_node);
  out.nodes_.push_back(value_node);
  // An equal key means the old pair is passed over and the count stays; otherwise the object has
  // gained a member.
  if (m < root.count && old.key(m) == key)
    ++m;
  else
    ++new_root.count;
  for (; m < root.count; ++m) {
    out.nodes_.push_back(nodes_[root.payload + 2 * m]);
    out.nodes_.push_back(nodes_[root.payload + 2 * m + 1]);
  }
  out.root_ = static_cast<std::uint32_t>(out.nodes_.size());
  out.nodes_.push_back(new_root);
  return out;
}

// The reader is declared after the document it refers to, so it is destroyed first. On failure the
// document's destructor still hands its storage to the spares.
std::optional<HostJsonDocument> parse_host_json(std::string_view text) {
  HostJsonDocument document;
  HostJsonReader reader(text, document);
  if (!reader.read_document()) return std::nullopt;
  return document;
}

namespace {

// The index is 64 bits wide so that a caller's start plus offset cannot wrap around and pass the
// range check.
template <typename Rows>
const typename Rows::value_type* row_at(const Rows& rows, std::uint64_t index) {
  return index < rows.size() ? &rows[index] : nullptr;
}

const TypeRow* type_row(const Plan& plan, std::uint32_t type) {
  return row_at(plan.types, type);
}

// The conversion both forms share; `lenient` fills missing record fields
// with their defaults and converts nested values the same way.
std::optional<Value> convert(const Plan& plan, std::uint32_t type, HostJson json,
                             std::uint32_t depth, bool lenient) {
  // An Option goes one type deeper without moving in the JSON, so the depth counts type steps.
  // This also ends the walk for a type that leads back to itself.
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  const TypeRow* row = type_row(plan, type);
  if (!row) return std::nullopt;
  switch (static_cast<TypeKind>(row->kind)) {
    case TypeKind::Number:
      if (json.kind() == HostJsonKind::Number) return Value::number(json.as_number());
      return std::nullopt;
    case TypeKind::Bool:
      if (json.kind() == HostJsonKind::Bool) return Value::boolean(json.as_bool());
      return std::nullopt;
    case TypeKind::Text: {
      if (json.kind() != HostJsonKind::Text) return std::nullopt;
      Value text = Value::text(json.as_text());
      // A Text type can admit a limited set of texts, so being a JSON string is not enough.
      if (!value_has_type_finite(text, plan, type)) return std::nullopt;
      return text;
    }
    case TypeKind::Unit:
      if (json.kind() == HostJsonKind::Null) return Value::unit();
      return std::nullopt;
    case TypeKind::Option: {
      // Null is taken by the outermost Option, so for an Option of Unit it gives none and not
      // some(unit).
      if (json.kind() == HostJsonKind::Null) return Value::none();
      if (!row->elem) return std::nullopt;
      auto inner = convert(plan, *row->elem, json, depth + 1, lenient);
      if (!inner) return std::nullopt;
      return Value::some(std::move(*inner));
    }
    case TypeKind::List: {
      if (json.kind() != HostJsonKind::Array) return std::nullopt;
      const ListMaximumRow* maximum = row_at(plan.list_maxima, type);
      // A missing row or a maximum of 0 means no limit. The lenient form keeps to the maximum as
      // well.
      if (maximum && maximum->maximum != 0 && json.size() > maximum->maximum) return std::nullopt;
      if (!row->elem) return std::nullopt;
      std::vector<Value> items;
      items.reserve(json.size());
      for (std::uint32_t i = 0; i < json.size(); ++i) {
        auto value = convert(plan, *row->elem, json.item(i), depth + 1, lenient);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
      }
      return Value::list(std::move(items));
    }
    case TypeKind::Record: {
      if (json.kind() != HostJsonKind::Object) return std::nullopt;
      std::vector<Value> fields;
      fields.reserve(row->fields.count);
      // The result follows the type's field order, not the JSON's, and JSON members that the type
      // does not name are ignored.
      for (std::uint32_t i = 0; i < row->fields.count; ++i) {
        const FieldRow* field = row_at(plan.fields, std::uint64_t{row->fields.start} + i);
        if (!field) return std::nullopt;
        auto name = lookup_string(plan, field->name);
        if (!name) return std::nullopt;
        std::optional<HostJson> member = json.find(*name);
        std::optional<Value> value;
        if (member)
          value = convert(plan, field->ty, *member, depth + 1, lenient);
        else if (lenient)
          value = default_value_of_type(plan, field->ty);
        // Reached with no value when a strict conversion misses a member, or when a member is
        // present but does not fit. Leniency covers absence alone: {"x":null} for a Number field x
        // still gives none.
        if (!value) return std::nullopt;
        fields.push_back(std::move(*value));
      }
      return Value::record(std::move(fields));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Value> json_to_value(const Plan& plan, std::uint32_t type, HostJson json,
                                   std::uint32_t depth) {
  return convert(plan, type, json, depth, false);
}

std::optional<Value> json_to_value_or_default(const Plan& plan, std::uint32_t type,
                                              const HostJson* json, std::uint32_t depth) {
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  // No tree at all is different from a JSON null, which goes through convert() and fits just
  // Option and Unit.
  if (json == nullptr) return default_value_of_type(plan, type);
  return convert(plan, type, *json, depth, true);
}

namespace {

// Recursion happens through record fields alone, since Option and List defaults are empty. Going
// too deep is a broken precondition here, not a none as in convert().
Value default_value_at(const Plan& plan, std::uint32_t type, std::uint32_t depth) {
  support::expect(depth <= kMaxResourceTypeDepth, "acyclic type within the limits");
  const TypeRow* row = type_row(plan, type);
  if (!row) return Value::unit();
  switch (static_cast<TypeKind>(row->kind)) {
    case TypeKind::Number:
      return Value::number(0);
    case TypeKind::Bool:
      return Value::boolean(false);
    case TypeKind::Text: {
      // The names in a Text type's field range are the texts it admits, and the first of them is
      // the default.
      if (row->fields.count == 0) return Value::text("");
      const FieldRow* field = row_at(plan.fields, row->fields.start);
      auto name = field ? lookup_string(plan, field->name) : std::nullopt;
      return Value::text(name.value_or(""));
    }
    case TypeKind::Unit:
      return Value::unit();
    case TypeKind::Option:
      return Value::none();
    case TypeKind::List:
      return Value::list({});
    case TypeKind::Record: {
      std::vector<Value> fields;
      for (std::uint32_t i = 0; i < row->fields.count; ++i) {
        const FieldRow* field = row_at(plan.fields, std::uint64_t{row->fields.start} + i);
        // A field row out of range becomes Unit, so the record still has as many fields as its
        // type declares.
        fields.push_back(field ? default_value_at(plan, field->ty, depth + 1) : Value::unit());
      }
      return Value::record(std::move(fields));
    }
  }
  return Value::unit();
}

}  // namespace

Value default_value_of_type(const Plan& plan, std::uint32_t type) {
  return default_value_at(plan, type, 0);
}

}  // namespace telso
