// Writes the links test plan's image to the path given, for the generator.
#include <cstdio>
#include <fstream>

#include "engine/core-links/tests/links_test_plan.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_links_plan_seeds OUT\n");
    return 2;
  }
  const std::vector<std::uint8_t> bytes = telso::links_testing::links_test_plan().bytes();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.flush() ? 0 : 1;
}
