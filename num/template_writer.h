// Writes a template text with a value in place of its "{}" placeholder.
#pragma once

#include <string>
#include <string_view>

namespace telso {

// Copies `pattern` to `out`, calling `writer(out, value)` for each "{}".
template <typename T, typename Writer>
void write_template(std::string& out, std::string_view pattern, const T& value, Writer writer) {
  size_t pos = 0;
  for (;;) {
    size_t hole = pattern.find("{}", pos);
    if (hole == std::string_view::npos) break;
    out.append(pattern.substr(pos, hole - pos));
    writer(out, value);
    pos = hole + 2;
  }
  out.append(pattern.substr(pos));
}

}  // namespace telso
