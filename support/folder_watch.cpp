#include "support/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace support {

FolderWatch::~FolderWatch() {
  stop();
}

bool FolderWatch::watch(const std::filesystem::path& folder) {
  stop();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // Every change to an entry's bytes, stamp, bits or name, and the folder
  // itself going away. IN_ONLYDIR: a file at the folder's path is no folder.
  constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR;
  if (::inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool FolderWatch::changed() {
  if (fd_ < 0) return true;
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return any;
    if (got <= 0) {
      stop();
      return true;
    }
    any = true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Without the watch, or with notices lost, nothing more can be told.
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        stop();
        return true;
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
}

void FolderWatch::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace support
