/*
 * Opens the folder itself and calls fsync on its descriptor, answering with the path and errno of
 * the step that failed.
 */
#include "support/sync_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace support {

Status<FileError> sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder.empty() ? std::filesystem::path(".") : folder;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{FileError{path.string(), errno}};
  // The code is taken before close, which may change errno.
  const int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (code != 0) return Err{FileError{path.string(), code}};
  return Unit{};
}

}  // namespace support
