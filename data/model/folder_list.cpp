/*
 * Converts folder names between a JSON array and a vector; read errors gather in the JsonReader
 * and are checked once after finish(), so a failure anywhere returns the error instead of a
 * partial list.
 */
#include "data/model/folder_list.h"

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace sonvale {

support::Result<std::vector<std::string>, support::JsonError> read_folder_list(
    std::string_view bytes) {
  support::JsonReader r(bytes);
  std::vector<std::string> folders;
  support::JsonArrayReader a(r);
  while (a.next()) folders.push_back(r.read_string());
  a.end();
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return folders;
}

std::string write_folder_list(const std::vector<std::string>& folders) {
  support::JsonWriter w;
  w.begin_array();
  for (const std::string& name : folders) w.string(name);
  w.end_array();
  return std::move(w).take();
}

}  // namespace sonvale
