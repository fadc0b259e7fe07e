#include "engine/core-data/src/host_facts/host_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <span>
#include <utility>

#include "engine/core-data/src/data_values.h"
#include "plan/value_type.h"
#include "support/check.h"
#include "support/json_reader.h"

namespace telso {

namespace {

using support::JsonReader;

bool key_less(const HostJsonObject::Member& a, std::string_view key) {
  return std::string_view(a.first) < key;
}

// One text read into a tree in an arena. Each value is read in place; the
// items and members of the open containers wait on two stacks shared by the
// whole text, so that every container is made once at its final size, and
// an object's members are ordered through their positions rather than moved
// about.
class HostJsonParser {
 public:
  HostJsonParser(std::string_view text, std::pmr::memory_resource* arena)
      : r_(text), arena_(arena) {}

  bool read_document(HostJson& out) {
    return read_value(out, 0) && !r_.peek_after_whitespace().has_value();
  }

 private:
  bool read_value(HostJson& out, std::uint32_t depth);
  bool read_array(HostJson& out, std::uint32_t depth);
  bool read_object(HostJson& out, std::uint32_t depth);
  // After the opening quote.
  std::optional<HostJsonText> read_text();

  JsonReader r_;
  std::pmr::memory_resource* arena_;
  std::vector<HostJson> items_;
  std::vector<HostJsonObject::Member> members_;
  // A text with escapes, written out before it goes to the arena.
  std::string escaped_;
};

std::optional<HostJsonText> HostJsonParser::read_text() {
  if (auto plain = r_.parse_plain_string_body()) return HostJsonText(*plain, arena_);
  escaped_.clear();
  if (!r_.parse_string_body_into(escaped_)) return std::nullopt;
  return HostJsonText(escaped_, arena_);
}

bool HostJsonParser::read_array(HostJson& out, std::uint32_t depth) {
  r_.eat();  // '['
  const std::size_t base = items_.size();
  auto c = r_.peek_after_whitespace();
  if (c != ']') {
    while (true) {
      // Read aside: a nested container's items go on the stack too.
      HostJson value;
      if (!read_value(value, depth + 1)) return false;
      items_.push_back(std::move(value));
      c = r_.peek_after_whitespace();
      if (c == ']') break;
      if (c != ',') return false;
      r_.eat();
    }
  }
  r_.eat();  // ']'
  auto& items = out.node.emplace<HostJsonArray>(arena_);
  items.reserve(items_.size() - base);
  std::move(items_.begin() + static_cast<std::ptrdiff_t>(base), items_.end(),
            std::back_inserter(items));
  items_.resize(base);
  return true;
}

bool HostJsonParser::read_object(HostJson& out, std::uint32_t depth) {
  r_.eat();  // '{'
  const std::size_t base = members_.size();
  auto c = r_.peek_after_whitespace();
  if (c != '}') {
    while (true) {
      if (r_.peek_after_whitespace() != '"') return false;
      r_.eat();
      auto key = read_text();
      if (!key || r_.peek_after_whitespace() != ':') return false;
      r_.eat();
      HostJson value;
      if (!read_value(value, depth + 1)) return false;
      members_.emplace_back(std::move(*key), std::move(value));
      c = r_.peek_after_whitespace();
      if (c == '}') break;
      if (c != ',') return false;
      r_.eat();
    }
  }
  r_.eat();  // '}'
  out.node.emplace<HostJsonObject>(
      HostJsonObject::from_members(std::span(members_).subspan(base), arena_));
  members_.resize(base);
  return true;
}

bool HostJsonParser::read_value(HostJson& out, std::uint32_t depth) {
  if (depth > kHostJsonMaxDepth) return false;
  auto c = r_.peek_after_whitespace();
  if (!c) return false;
  switch (*c) {
    case '"': {
      r_.eat();
      auto text = read_text();
      if (!text) return false;
      out.node.emplace<HostJsonText>(std::move(*text));
      return true;
    }
    case '[':
      return read_array(out, depth);
    case '{':
      return read_object(out, depth);
    case 't':
      out.node = true;
      return r_.parse_ident("true");
    case 'f':
      out.node = false;
      return r_.parse_ident("false");
    case 'n':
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
  out.node = value;
  return true;
}

template <typename Rows>
const typename Rows::value_type* row_at(const Rows& rows, std::uint64_t index) {
  return index < rows.size() ? &rows[index] : nullptr;
}

const TypeRow* type_row(const Plan& plan, std::uint32_t type) {
  return row_at(plan.types, type);
}

// The conversion both forms share; `lenient` fills missing record fields
// with their defaults and converts nested values the same way.
std::optional<Value> convert(const Plan& plan, std::uint32_t type, const HostJson& json,
                             std::uint32_t depth, bool lenient) {
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  const TypeRow* row = type_row(plan, type);
  if (!row) return std::nullopt;
  switch (static_cast<TypeKind>(row->kind)) {
    case TypeKind::Number:
      if (const double* d = std::get_if<double>(&json.node)) return Value::number(*d);
      return std::nullopt;
    case TypeKind::Bool:
      if (const bool* b = std::get_if<bool>(&json.node)) return Value::boolean(*b);
      return std::nullopt;
    case TypeKind::Text: {
      const HostJsonText* s = std::get_if<HostJsonText>(&json.node);
      if (s == nullptr) return std::nullopt;
      Value text = Value::text(*s);
      if (!value_has_type_finite(text, plan, type)) return std::nullopt;
      return text;
    }
    case TypeKind::Unit:
      if (std::holds_alternative<HostJson::Null>(json.node)) return Value::unit();
      return std::nullopt;
    case TypeKind::Option: {
      if (std::holds_alternative<HostJson::Null>(json.node)) return Value::none();
      if (!row->elem) return std::nullopt;
      auto inner = convert(plan, *row->elem, json, depth + 1, lenient);
      if (!inner) return std::nullopt;
      return Value::some(std::move(*inner));
    }
    case TypeKind::List: {
      const HostJsonArray* array = std::get_if<HostJsonArray>(&json.node);
      if (array == nullptr) return std::nullopt;
      const ListMaximumRow* maximum = row_at(plan.list_maxima, type);
      if (maximum && maximum->maximum != 0 && array->size() > maximum->maximum) return std::nullopt;
      if (!row->elem) return std::nullopt;
      std::vector<Value> items;
      items.reserve(array->size());
      for (const HostJson& item : *array) {
        auto value = convert(plan, *row->elem, item, depth + 1, lenient);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
      }
      return Value::list(std::move(items));
    }
    case TypeKind::Record: {
      const HostJsonObject* object = json.object();
      if (object == nullptr) return std::nullopt;
      std::vector<Value> fields;
      fields.reserve(row->fields.count);
      for (std::uint32_t i = 0; i < row->fields.count; ++i) {
        const FieldRow* field = row_at(plan.fields, std::uint64_t{row->fields.start} + i);
        if (!field) return std::nullopt;
        auto name = lookup_string(plan, field->name);
        if (!name) return std::nullopt;
        auto it = object->find(*name);
        std::optional<Value> value;
        if (it != object->end())
          value = convert(plan, field->ty, it->second, depth + 1, lenient);
        else if (lenient)
          value = default_value_of_type(plan, field->ty);
        if (!value) return std::nullopt;
        fields.push_back(std::move(*value));
      }
      return Value::record(std::move(fields));
    }
  }
  return std::nullopt;
}

}  // namespace

HostJsonObject::HostJsonObject(std::initializer_list<Member> members) {
  std::vector<Member> copies(members);
  *this = from_members(std::span(copies));
}

HostJsonObject HostJsonObject::from_members(std::span<Member> members,
                                            std::pmr::memory_resource* resource) {
  HostJsonObject object(resource);
  // Host objects are small and mostly written with their keys in order:
  // the members' positions are sorted (stably, so that equal keys stay in
  // text order and the last one written comes last), and each member is
  // moved once, into its place.
  std::uint32_t held[16];
  std::vector<std::uint32_t> more;
  std::span<std::uint32_t> order(held, members.size() <= 16 ? members.size() : 0);
  if (members.size() > 16) {
    more.resize(members.size());
    order = more;
  }
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key_before = [&](std::uint32_t a, std::uint32_t b) {
    return members[a].first < members[b].first;
  };
  if (order.size() <= 16) {
    for (std::size_t i = 1; i < order.size(); ++i) {
      const std::uint32_t moving = order[i];
      std::size_t j = i;
      for (; j > 0 && key_before(moving, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = moving;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), key_before);
  }
  object.members_.reserve(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    Member& member = members[order[i]];
    if (i + 1 < order.size() && members[order[i + 1]].first == member.first) continue;
    object.members_.push_back(std::move(member));
  }
  return object;
}

HostJsonObject::const_iterator HostJsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  return it != members_.end() && it->first == key ? it : members_.end();
}

HostJson& HostJsonObject::operator[](std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->first != key)
    it = members_.insert(it, Member(HostJsonText(key, members_.get_allocator()), HostJson{}));
  return it->second;
}

namespace {

// Each thread keeps a few freed blocks for its next text: host texts are
// read again and again, and a block the C library hands back to the system
// costs a page fault per page when it is taken again.
struct SpareBlocks {
  static constexpr std::size_t kKept = 8;
  void* blocks[kKept] = {};
  std::size_t count = 0;
  ~SpareBlocks() {
    for (std::size_t i = 0; i < count; ++i) std::free(blocks[i]);
  }
};
thread_local SpareBlocks spare_blocks;

}  // namespace

HostJsonArena::~HostJsonArena() {
  for (void* block : blocks_) {
    if (spare_blocks.count < SpareBlocks::kKept)
      spare_blocks.blocks[spare_blocks.count++] = block;
    else
      std::free(block);
  }
  for (void* block : large_) std::free(block);
}

void* HostJsonArena::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes > kBlockSize / 4) {
    void* own = std::aligned_alloc(
        std::max(alignment, alignof(std::max_align_t)),
        (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1));
    support::expect(own != nullptr, "memory for a host JSON tree");
    // Only whole blocks are kept for another text.
    large_.push_back(own);
    return own;
  }
  void* at = next_;
  if (next_ == nullptr || !std::align(alignment, bytes, at, left_)) {
    next_ = static_cast<char*>(spare_blocks.count > 0 ? spare_blocks.blocks[--spare_blocks.count]
                                                      : std::malloc(kBlockSize));
    support::expect(next_ != nullptr, "memory for a host JSON tree");
    blocks_.push_back(next_);
    left_ = kBlockSize;
    at = next_;
  }
  next_ = static_cast<char*>(at) + bytes;
  left_ -= bytes;
  return at;
}

HostJsonDocument::HostJsonDocument() : arena_(std::make_unique<HostJsonArena>()) {
  void* place = arena_->allocate(sizeof(HostJson), alignof(HostJson));
  root_ = new (place) HostJson;
}

std::optional<HostJsonDocument> parse_host_json(std::string_view text) {
  HostJsonDocument document;
  HostJsonParser parser(text, document.arena_.get());
  if (!parser.read_document(*document.root_)) return std::nullopt;
  return document;
}

std::optional<Value> json_to_value(const Plan& plan, std::uint32_t type, const HostJson& json,
                                   std::uint32_t depth) {
  return convert(plan, type, json, depth, false);
}

std::optional<Value> json_to_value_or_default(const Plan& plan, std::uint32_t type,
                                              const HostJson* json, std::uint32_t depth) {
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  if (json == nullptr) return default_value_of_type(plan, type);
  return convert(plan, type, *json, depth, true);
}

namespace {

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
