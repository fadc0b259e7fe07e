/*
 * Turns a Value tree into JSON text appended to the caller's string. value_to_json visits the tree
 * in document order with its own stack of open arrays, and hands numbers and texts to the two
 * writers above it. Present Optionals are stepped through, so they leave no trace in the output.
 */
#include "plan/value_json.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "num/shortest.h"

namespace telso {
namespace {

void write_json_number(double x, std::string& out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  // All exponent bits set means infinity or NaN, which JSON numbers cannot express.
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    out += "null";
    return;
  }
  constexpr double kIntegerLimit = 1e15;
  // Below 1e15 the cast cannot overflow int64, so 3.0 is written as 3 and -0.0 as 0; 2.5 and 1e15
  // go on to format_shortest.
  if (std::fabs(x) < kIntegerLimit) {
    const auto whole = static_cast<std::int64_t>(x);
    if (static_cast<double>(whole) == x) {
      out += std::to_string(whole);
      return;
    }
  }
  StringSink sink(out);
  format_shortest(x, ShortestMode::Plain, sink);
}

// One open List or Record of the writer.
struct OpenItems {
  // Points into the Value being written, which must stay unchanged during the walk.
  const Value* items;
  std::size_t next;
  std::size_t count;
};

}  // namespace

void write_json_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would compare below 0x20 and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          // Two hex digits are enough here: 0x1f ends in 1f.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Iterative, so that a value deeper than any budget (an answer that failed
// its type, say) is written without exhausting the native stack.
void value_to_json(const Value& value, std::string& out) {
  std::vector<OpenItems> open;
  const Value* v = &value;
  while (true) {
    while (v->is_optional() && v->option_value()) v = v->option_value();
    switch (v->kind()) {
      case Value::Kind::Number:
        write_json_number(v->as_number(), out);
        break;
      case Value::Kind::Bool:
        out += v->as_bool() ? "true" : "false";
        break;
      case Value::Kind::SharedText:
      case Value::Kind::InlineText:
        write_json_string(v->as_text(), out);
        break;
      case Value::Kind::Unit:
      // Only an absent Optional gets here.
      case Value::Kind::Optional:
        out += "null";
        break;
      case Value::Kind::List:
      case Value::Kind::Record: {
        out += '[';
        auto items = v->items();
        open.push_back({items.data(), 0, items.size()});
        break;
      }
    }
    // Close finished blocks, then move to the next item of the innermost one.
    while (!open.empty() && open.back().next == open.back().count) {
      out += ']';
      open.pop_back();
    }
    if (open.empty()) return;
    OpenItems& top = open.back();
    // In [1,[2]] the outer next is 0 before the 1 and 1 before the inner list, so only the latter
    // gets a comma.
    if (top.next > 0) out += ',';
    v = top.items + top.next;
    ++top.next;
  }
}

}  // namespace telso
