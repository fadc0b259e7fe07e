/*
 * Delegates the write to support::atomic_write and narrows its error to the reason text, so
 * callers handle a plain string.
 */
#include "data/model/atomic_write.h"

namespace sonvale {

support::Status<std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                          const support::AtomicWriteOptions& options) {
  auto written = support::atomic_write(path, bytes, options);
  if (!written.ok()) return support::Err{written.error().reason()};
  return support::Unit{};
}

}  // namespace sonvale
