// FolderWatch: whether anything in one folder may have changed since it was
// last asked, from the kernel's change notices, so that a reader of many
// files need not read every file's stamp to learn that none changed.
#pragma once

#include <filesystem>

namespace support {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching `folder` for changes to its entries and to itself; false
  // when it cannot be watched (it is missing, or the system has no watch to
  // spare). Arm it before reading the folder: a change made while the folder
  // is read is then told by the next call of `changed`.
  bool watch(const std::filesystem::path& folder);
  bool watching() const { return fd_ >= 0; }

  // Whether something in the folder may have changed since `watch` or the
  // previous call; true whenever it is not watching. A lost notice, or the
  // folder itself deleted or moved, ends the watch and answers true.
  bool changed();

  void stop();

 private:
  int fd_ = -1;
};

}  // namespace support
