// Any bytes parsed as a tools/call `arguments` document read as a record or
// as an error the server can describe.
#include <cstdint>
#include <string_view>

#include "data/notes/notes_library.h"
#include "data/notes/tool_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = support::JsonValue::parse(bytes);
  if (!value.ok()) return 0;
  auto arguments = sonvale::read_tool_arguments(*value);
  if (!arguments.ok()) (void)sonvale::NotesLibrary::describe_json_error(arguments.error());
  return 0;
}
