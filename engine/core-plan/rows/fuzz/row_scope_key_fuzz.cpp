// The row scope key reader on any bytes: it never reads past the text, what
// it accepts lies inside the text, and composing the parts it gives back
// writes the same key (a leading '+' or zeros aside).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core-plan/rows/row_scope_key.h"
#include "engine/core-plan/rows_api.h"
#include "support/check.h"
#include "support/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte splits the rest into a list key and a scope key.
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = data[0] % (bytes.size() + 1);
  const std::string list_key = bytes.substr(0, split);
  const std::string_view input(bytes);

  if (const auto read = telso::read_row_scope_key(input, list_key)) {
    const char* begin = input.data();
    const char* end = begin + input.size();
    support::expect(
        read->row_key.data() >= begin && read->row_key.data() + read->row_key.size() <= end,
        "the row key lies inside the text");
    support::expect(read->rest.empty() || read->rest.front() == '/',
                    "the rest begins with a slash");
    const std::string again =
        telso::compose_row_key(list_key, read->row_key) + std::string(read->rest);
    const auto reread = telso::read_row_scope_key(again, list_key);
    support::expect(reread && reread->row_key == read->row_key && reread->rest == read->rest,
                    "a composed key reads back");
  }

  // Compose then read gives back the parts for every UTF-8 row key.
  const std::string_view row_key = input.substr(split);
  if (support::is_valid_utf8(row_key)) {
    const std::string composed = telso::compose_row_key(list_key, row_key);
    const auto read = telso::read_row_scope_key(composed, list_key);
    support::expect(read && read->row_key == row_key && read->rest.empty(),
                    "a composed key reads back its row key");
  }
  return 0;
}
