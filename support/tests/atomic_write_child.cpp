// Writes versions of one file with atomic_write without end, to be killed
// mid-write: atomic_write_child TARGET. Version n is "v<n>\n" followed by a
// body whose length and bytes follow from n, so a reader can tell a whole
// version from a torn one.
#include <cstdio>
#include <string>

#include "support/atomic_file.h"

std::string version_text(unsigned n) {
  std::string text = "v" + std::to_string(n) + "\n";
  const std::size_t length = 4096 + (n * 7919u) % 2000000u;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (n + i) % 26);
  return text;
}

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  for (unsigned n = 1;; ++n) {
    auto written = support::atomic_write(argv[1], version_text(n));
    if (!written.ok()) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
  }
}
