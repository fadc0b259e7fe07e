/*
 * Pops name and value pairs off the machine's stack and pushes one JSON object text in which each
 * property value is itself a JSON string. A name that is plain text takes a scalar value; a name
 * given as a pair of texts carries a shape, which a strict recursive reader parses and which then
 * steers the encoding. The reader's nesting limit bounds the encoder's recursion too, since each
 * nested list or record descends into the shape. One failing pair fails the whole instruction, and
 * once the pairs are known to be there they leave the stack on success and failure alike.
 */
#include "engine/core-eval/native_props.h"

#include <cmath>

#include "engine/core-eval/handlers.h"
#include "engine/core-eval/value_measure.h"
#include "num/js_number.h"
#include "support/hex_digit.h"
#include "support/json_escape.h"
#include "support/unicode.h"

namespace telso {
namespace {

constexpr int kShapeNesting = 64;

// A recursive descent reader over text_, with at_ never past its end. A failed read may leave at_
// in the middle of a token, because each failure ends the whole parse and no caller backs up.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view text) : text_(text) {}

  std::optional<ShapeNode> document() {
    auto node = value(0);
    if (!node) return std::nullopt;
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return node;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool eat(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  bool digits() {
    if (!digit()) return false;
    while (digit()) ++at_;
    return true;
  }

  std::optional<ShapeNode> value(int level) {
    // The outermost value is level 0, so level 64 is still read and level 65 refused.
    if (level > kShapeNesting) return std::nullopt;
    skip_space();
    if (at_ >= text_.size()) return std::nullopt;
    ShapeNode node;
    const char c = text_[at_];
    if (c == 'n') {
      if (!literal("null")) return std::nullopt;
    } else if (c == 't' || c == 'f') {
      node.kind = ShapeNode::Kind::Bool;
      if (!literal(c == 't' ? "true" : "false")) return std::nullopt;
    } else if (c == '"') {
      node.kind = ShapeNode::Kind::String;
      if (!string(node.text)) return std::nullopt;
    } else if (c == '[') {
      node.kind = ShapeNode::Kind::Array;
      ++at_;
      skip_space();
      if (!eat(']')) {
        do {
          auto item = value(level + 1);
          if (!item) return std::nullopt;
          node.items.push_back(std::move(*item));
          skip_space();
        } while (eat(','));
        if (!eat(']')) return std::nullopt;
      }
    } else if (c == '{') {
      node.kind = ShapeNode::Kind::Object;
      ++at_;
      skip_space();
      if (!eat('}')) {
        do {
          skip_space();
          std::string key;
          // string() steps over one character without looking, so the quote must be confirmed
          // first. A comma right before the closing brace fails here.
          if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return std::nullopt;
          skip_space();
          if (!eat(':')) return std::nullopt;
          auto item = value(level + 1);
          if (!item) return std::nullopt;
          node.keys.push_back(std::move(key));
          node.items.push_back(std::move(*item));
          skip_space();
        } while (eat(','));
        if (!eat('}')) return std::nullopt;
      }
    } else {
      node.kind = ShapeNode::Kind::Number;
      eat('-');
      // A zero ends the integer part, so in 01 the 1 is left over and the caller refuses it. The
      // digits themselves are not stored.
      if (!eat('0') && !digits()) return std::nullopt;
      if (eat('.') && !digits()) return std::nullopt;
      if (eat('e') || eat('E')) {
        if (!eat('+')) eat('-');
        if (!digits()) return std::nullopt;
      }
    }
    return node;
  }

  std::optional<unsigned> hex4() {
    // at_ is at most the size, so the subtraction cannot wrap.
    if (text_.size() - at_ < 4) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = support::hex_digit_value(text_[at_++]);
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<unsigned>(d);
    }
    return v;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (true) {
      if (at_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      if (const auto letter = support::json_letter_escape(e)) {
        out += *letter;
        continue;
      }
      if (e != 'u') return false;
      auto unit = hex4();
      if (!unit) return false;
      char32_t cp = *unit;
      // A low surrogate is accepted only after a high one: D83D followed by DE00 joins into the
      // single code point 1F600, while either alone fails the text.
      if (support::is_low_surrogate(cp)) return false;
      if (support::is_high_surrogate(cp)) {
        if (!literal("\\u")) return false;
        auto low = hex4();
        if (!low || !support::is_low_surrogate(*low)) return false;
        cp = support::join_surrogates(cp, *low);
      }
      support::append_utf8(out, cp);
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void write_number_text(double x, std::string& out) {
  js_number_to_string(out, x);
}

}  // namespace

const ShapeNode* ShapeNode::entry(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

std::optional<ShapeNode> parse_shape(std::string_view text) {
  return ShapeReader(text).document();
}

// Recursion follows the shape, whose depth the reader bounds; chains of
// Options, which keep their shape, are unwrapped in a loop.
bool write_shaped(const Value& value, const ShapeNode& shape, std::string& out) {
  // On false, out keeps whatever was appended before the mismatch, so a caller must discard it.
  const Value* v = &value;
  const ShapeNode* s = &shape;
  while (v->is_optional()) {
    const Value* inner = v->option_value();
    if (!inner) {
      out += "null";
      return true;
    }
    // The "o" entry may be absent: the same shape then applies to the content, so an Option can be
    // unwrapped with no mention in the shape.
    if (const ShapeNode* content = s->entry("o")) s = content;
    v = inner;
  }
  switch (v->kind()) {
    case Value::Kind::Number:
      if (!std::isfinite(v->as_number())) {
        out += "null";
      } else {
        write_number_text(v->as_number(), out);
      }
      return true;
    case Value::Kind::Bool:
      out += v->as_bool() ? "true" : "false";
      return true;
    case Value::Kind::SharedText:
    case Value::Kind::InlineText:
      write_json_string(v->as_text(), out);
      return true;
    case Value::Kind::List: {
      const ShapeNode* item_shape = s->entry("l");
      if (!item_shape) return false;
      out += '[';
      bool first = true;
      for (const Value& item : v->items()) {
        if (!first) out += ',';
        first = false;
        if (!write_shaped(item, *item_shape, out)) return false;
      }
      out += ']';
      return true;
    }
    case Value::Kind::Record: {
      const ShapeNode* fields = s->entry("r");
      if (!fields || fields->kind != ShapeNode::Kind::Array) return false;
      auto items = v->items();
      // The shorter side decides: values beyond the described fields, and fields beyond the
      // values, are left out.
      const std::size_t count = std::min(items.size(), fields->items.size());
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < count; ++i) {
        // An empty Option drops its field, name included, before its descriptor is looked at. In a
        // list the same value is written as null.
        if (items[i].is_optional() && !items[i].option_value()) continue;
        const ShapeNode& descriptor = fields->items[i];
        // A descriptor is an array that starts with the field name and its shape; further items
        // are ignored. Under {"r":[["x",0],["y",0]]}, a record of 1 and 2 becomes {"x":1,"y":2}.
        if (descriptor.kind != ShapeNode::Kind::Array || descriptor.items.size() < 2 ||
            descriptor.items[0].kind != ShapeNode::Kind::String) {
          return false;
        }
        if (!first) out += ',';
        first = false;
        write_json_string(descriptor.items[0].text, out);
        out += ':';
        if (!write_shaped(items[i], descriptor.items[1], out)) return false;
      }
      out += '}';
      return true;
    }
    default:
      return false;
  }
}

namespace handlers {
namespace {

// The text one pair contributes, or none when the pair fails the handler.
// `skip` is set for an empty Option, which writes nothing.
std::optional<std::string> property_text(const Value& key, const Value& raw, bool& skip) {
  const Value* value = &raw;
  if (raw.is_optional()) {
    value = raw.option_value();
    if (!value) {
      skip = true;
      return std::string();
    }
  }
  std::string text;
  if (key.is_text()) {
    if (value->is_number()) {
      write_number_text(value->as_number(), text);
    } else if (value->is_bool()) {
      text = value->as_bool() ? "true" : "false";
    } else if (value->is_text()) {
      text = value->as_text();
    } else {
      return std::nullopt;
    }
    return text;
  }
  auto parts = key.items();
  if (!key.is_list() || parts.size() != 2 || !parts[0].is_text() || !parts[1].is_text()) {
    return std::nullopt;
  }
  auto shape = parse_shape(parts[1].as_text());
  if (!shape || !write_shaped(*value, *shape, text)) return std::nullopt;
  return text;
}

// Relies on property_text having accepted the key, since the first list item is read without a
// check.
std::string_view property_name(const Value& key) {
  return key.is_text() ? key.as_text() : key.items()[0].as_text();
}

}  // namespace

EvalErrorKind native_props(Vm& vm, const LinkedInstruction& ins) {
  const std::uint64_t pairs = ins.operand;
  // Dividing the stack size rather than doubling the operand keeps a huge pair count from wrapping
  // past the check.
  if (pairs > vm.stack.size() / 2) return underflow(vm, ins);
  const std::size_t first = vm.stack.size() - 2 * pairs;
  std::string out = "{";
  bool wrote = false;
  EvalErrorKind failed = EvalErrorKind::None;
  for (std::size_t i = first; i < vm.stack.size(); i += 2) {
    bool skip = false;
    auto text = property_text(vm.stack[i], vm.stack[i + 1], skip);
    if (!text) {
      failed = type_mismatch(vm, ins, Opcode::NativeProps);
      break;
    }
    if (skip) continue;
    if (wrote) out += ',';
    wrote = true;
    write_json_string(property_name(vm.stack[i]), out);
    out += ':';
    // The encoded value is quoted once more as a string, so the number 12 arrives as "12" and the
    // list [1,2] as "[1,2]".
    write_json_string(*text, out);
    // Past the limit the result is lost anyway, so the remaining pairs are neither encoded nor
    // checked.
    if (out.size() > EvalLimits::kTextBytes) break;
  }
  // The pairs go even on failure, and only after the loop, because names and values are read in
  // place on the stack.
  vm.stack.resize(first);
  if (failed != EvalErrorKind::None) return failed;
  out += '}';
  // The closing brace came after the loop's own size check, so the limit is tested again.
  if (out.size() > EvalLimits::kTextBytes) return vm.fail_at(EvalErrorKind::StringTooLong, ins.pc);
  vm.stack.push_back(Value::text(out));
  return EvalErrorKind::None;
}

}  // namespace handlers
}  // namespace telso
