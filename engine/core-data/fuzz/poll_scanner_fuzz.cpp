// Random declaration texts through the poll scanners: an object found lies
// inside the text and holds no unmatched closing brace at its depth, a
// number found is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core-data/src/polls.h"
#include "support/check.h"

using namespace telso;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the key's length (at most 15) from what follows.
  if (size < 1) return 0;
  std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t key_length = std::min<std::size_t>(data[0] % 16, all.size());
  std::string_view key = all.substr(0, key_length);
  std::string_view text = all.substr(key_length);
  for (std::string_view k :
       {key, std::string_view(R"("poll")"), std::string_view(R"("default")")}) {
    if (auto object = find_object_after_key(text, k)) {
      support::expect(object->data() >= text.data() &&
                          object->data() + object->size() <= text.data() + text.size(),
                      "object inside the text");
      support::expect(object->data() + object->size() < text.data() + text.size() &&
                          object->data()[object->size()] == '}',
                      "object closed by a brace");
    }
    if (auto number = find_number_after_key(text, k))
      support::expect(std::isfinite(*number), "finite number");
  }
  return 0;
}
