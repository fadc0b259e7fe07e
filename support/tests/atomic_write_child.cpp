// Writes versions of one file with atomic_write without end, to be killed
// mid-write: atomic_write_child TARGET. The bodies are made before the first
// write, so nearly all of the child's time is spent inside atomic_write.
#include <cstdio>
#include <string>
#include <vector>

#include "support/atomic_file.h"
#include "support/tests/atomic_write_versions.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::vector<std::string> bodies;
  for (unsigned k = 0; k < support::testing::kVersionBodies; ++k) {
    bodies.push_back(support::testing::version_body(k));
  }
  for (unsigned n = 1;; ++n) {
    const std::string text =
        "v" + std::to_string(n) + "\n" + bodies[n % support::testing::kVersionBodies];
    auto written = support::atomic_write(argv[1], text);
    if (!written.ok()) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
  }
}
