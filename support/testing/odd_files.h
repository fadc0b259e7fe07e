// Things that can stand where a stored file should be: a FIFO, a link to an
// endless device, a socket, a folder, a file past the read bound. Each is
// made at `path` (its folder must exist).
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/atomic_file.h"

namespace support::testing {

enum class OddFile { Fifo, DeviceLink, Socket, Folder, OverTheBound };

inline std::string odd_file_name(OddFile kind) {
  switch (kind) {
    case OddFile::Fifo:
      return "FIFO";
    case OddFile::DeviceLink:
      return "link to /dev/zero";
    case OddFile::Socket:
      return "socket";
    case OddFile::Folder:
      return "folder";
    case OddFile::OverTheBound:
      return "file past the bound";
  }
  return "?";
}

inline const std::vector<OddFile>& odd_files() {
  static const std::vector<OddFile> all = {OddFile::Fifo, OddFile::DeviceLink, OddFile::Socket,
                                           OddFile::Folder, OddFile::OverTheBound};
  return all;
}

// Makes the thing; false when it could not be made. A socket's path must fit
// a socket address (under 108 bytes).
inline bool make_odd_file(OddFile kind, const std::filesystem::path& path) {
  switch (kind) {
    case OddFile::Fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case OddFile::DeviceLink:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case OddFile::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.native().size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, path.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);  // the socket file stays behind
      return bound;
    }
    case OddFile::Folder:
      return std::filesystem::create_directory(path);
    case OddFile::OverTheBound: {
      // Sparse: no disk is used for the bytes past the start.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return false;
      const bool sized = ::ftruncate(fd, static_cast<off_t>(kMaxReadBytes) + 1) == 0;
      ::close(fd);
      return sized;
    }
  }
  return false;
}

}  // namespace support::testing
