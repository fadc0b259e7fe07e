// telso_link_gen PLAN OUT_SOURCE OUT_HEADER NAMESPACE
// Reads a plan image, links every body it references and writes the source
// and header of its pre-linked routine table. A body that does not link is
// reported and left out; the table then says that not every body is linked.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core-links/routine_table_source.h"
#include "plan/decode.h"
#include "plan/plan_error.h"

namespace {

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: telso_link_gen PLAN OUT_SOURCE OUT_HEADER NAMESPACE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "telso_link_gen: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  auto plan = telso::decode_plan(image);
  if (!plan.ok()) {
    std::fprintf(stderr, "telso_link_gen: %s: %s\n", argv[1],
                 telso::to_string(plan.error()).c_str());
    return 1;
  }
  const telso::RoutinePlan routines = telso::plan_routines(plan.value());
  for (const std::string& text : routines.unlinked)
    std::fprintf(stderr, "telso_link_gen: a body is left unlinked: %s\n", text.c_str());
  const std::string header_path = argv[3];
  const std::string header_name = header_path.substr(header_path.find_last_of('/') + 1);
  if (!write_text(argv[2], telso::routine_table_source(routines, argv[4], header_name)) ||
      !write_text(header_path, telso::routine_table_header(argv[4]))) {
    std::fprintf(stderr, "telso_link_gen: cannot write the table\n");
    return 1;
  }
  return 0;
}
