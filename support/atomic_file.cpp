#include "support/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "support/os_error.h"
#include "support/random.h"
#include "support/sync_folder.h"
#include "support/try.h"

namespace support {

namespace {

Err<FileError> fail(const std::filesystem::path& path, int code) {
  return Err{FileError{path.string(), code}};
}

// The folder a file goes into (empty: the current one), made with its
// parents when missing.
Status<FileError> make_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return Unit{};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(folder, error.value());
  return Unit{};
}

// Closes on every path out; the result of an explicit close() is the
// caller's to check, so it is not closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes, going on after short writes and interruptions.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string unique_tag() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint8_t random[8] = {};
  (void)secure_random_bytes(random);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-";
  for (std::uint8_t byte : random) {
    tag += kDigits[byte >> 4];
    tag += kDigits[byte & 0xF];
  }
  return tag;
}

// The target's name without its extension, the way temporary_path_for
// replaces it: a leading dot alone is not an extension.
std::filesystem::path stem_path(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  if (path.has_extension()) path.replace_extension();
  return path;
}

}  // namespace

std::string FileError::reason() const {
  if (!detail.empty()) return detail;
  return os_error_text(code);
}

std::string FileError::message() const {
  return path + ": " + reason();
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path path = stem_path(target);
  path += ".json.tmp";
  return path;
}

Status<FileError> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  SUPPORT_TRY_STATUS(make_folder(folder));

  std::filesystem::path temporary;
  int fd = -1;
  if (options.unique_temporary) {
    do {
      temporary = stem_path(target);
      temporary += "." + unique_tag() + ".json.tmp";
      fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                         options.permissions.value_or(0666));
    } while (fd < 0 && errno == EEXIST);
  } else {
    temporary = temporary_path_for(target);
    // Not truncated on open: a stale temporary with looser bits gets the new
    // bits first, and only then loses its old content.
    fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT, options.permissions.value_or(0666));
  }
  if (fd < 0) return fail(temporary, errno);
  Descriptor file(fd);

  const auto abandon = [&](int code) {
    if (options.unique_temporary) ::unlink(temporary.c_str());
    return fail(temporary, code);
  };
  if (options.permissions && ::fchmod(file.get(), *options.permissions) != 0) {
    return abandon(errno);
  }
  if (!options.unique_temporary && ::ftruncate(file.get(), 0) != 0) return abandon(errno);
  if (const int code = write_all(file.get(), bytes)) return abandon(code);
  // Without this a crash soon after the rename can leave an empty target on
  // file systems that order metadata before data.
  if (::fsync(file.get()) != 0) return abandon(errno);
  if (file.close() != 0) return abandon(errno);

  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(target, code);
  }

  // The new file is in place whatever this gives.
  (void)sync_folder(folder);
  return Unit{};
}

Status<FileError> create_new_file(const std::filesystem::path& target, std::string_view bytes,
                                  const AtomicWriteOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  SUPPORT_TRY_STATUS(make_folder(folder));
  const mode_t mode = options.permissions.value_or(0666);

  std::filesystem::path temporary;
  int fd = -1;
  do {
    temporary = stem_path(target);
    temporary += "." + unique_tag() + ".json.tmp";
    fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return fail(temporary, errno);
  Descriptor file(fd);
  // The temporary name is this call's alone, so it never outlives the call.
  const auto abandon = [&](const std::filesystem::path& path, int code) {
    ::unlink(temporary.c_str());
    return fail(path, code);
  };
  if (options.permissions && ::fchmod(file.get(), mode) != 0) return abandon(temporary, errno);
  if (const int code = write_all(file.get(), bytes)) return abandon(temporary, code);
  if (::fsync(file.get()) != 0) return abandon(temporary, errno);
  if (file.close() != 0) return abandon(temporary, errno);

  if (::link(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    if (code != EPERM && code != ENOTSUP && code != EOPNOTSUPP && code != ENOSYS) {
      return abandon(target, code);
    }
    // A file system without hard links: claim the name by creating it
    // exclusively, then move the whole file over the claim. Readers may see
    // the empty claim for that moment, but two writers still never share
    // one name.
    const int claim = open_retrying(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (claim < 0) return abandon(target, errno);
    ::close(claim);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      const int rename_code = errno;
      ::unlink(target.c_str());
      return abandon(target, rename_code);
    }
  } else {
    ::unlink(temporary.c_str());
  }

  (void)sync_folder(folder);
  return Unit{};
}

bool is_temporary_of(std::string_view name, std::string_view stem) {
  constexpr std::string_view kSuffix = ".json.tmp";
  if (!name.starts_with(stem) || !name.ends_with(kSuffix)) return false;
  if (name.size() < stem.size() + kSuffix.size()) return false;
  std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - kSuffix.size());
  if (middle.empty()) return true;
  if (!middle.starts_with('.') || middle.size() == 1) return false;
  middle.remove_prefix(1);
  return std::all_of(middle.begin(), middle.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
  });
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds age) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".json.tmp")) continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::seconds(info.st_mtim.tv_sec) +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (now - changed > age) (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

Result<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t limit) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return fail(path, errno);
  Descriptor file(fd);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(path, errno);
  if (S_ISDIR(info.st_mode)) return fail(path, EISDIR);
  if (!S_ISREG(info.st_mode)) return Err{FileError{path.string(), 0, "not a regular file"}};
  const auto too_large = [&] {
    return Err{FileError{path.string(), EFBIG,
                         "larger than " + std::to_string(limit >> 20) + " MiB, the most read"}};
  };
  if (static_cast<std::uint64_t>(info.st_size) > limit) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(path, errno);
    }
    if (n == 0) break;
    // The file may have grown since it was looked at.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace support
