// Temporary folders with small executable scripts that stand in for the
// agent programs, and scoped changes of environment variables.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sonvale::testing {

// Sets (or, with none, removes) a variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder removed at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonvale-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    EXPECT_FALSE(path_.empty());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rest) const { return path_ + "/" + rest; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(path.c_str(), mode);
}

inline void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body, 0755);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits a file of NUL-terminated records.
inline std::vector<std::string> read_records(const std::string& path) {
  std::vector<std::string> out;
  std::string text = read_file(path), item;
  for (char c : text) {
    if (c == '\0') {
      out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

// A script body that records its arguments, environment, working folder and
// input into `record_dir`, then answers with the contents of
// `record_dir`/reply and the exit code in `record_dir`/code (0 when absent).
inline std::string recording_body(const std::string& record_dir) {
  return "rec='" + record_dir + "'\n" +
         "mkdir -p \"$rec\"\n"
         ": > \"$rec/args\"\n"
         "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$rec/args\"; done\n"
         "env -0 > \"$rec/env\"\n"
         "pwd > \"$rec/cwd\"\n"
         "cat > \"$rec/stdin\"\n"
         "[ -f \"$rec/reply\" ] && cat \"$rec/reply\"\n"
         "[ -f \"$rec/reply_err\" ] && cat \"$rec/reply_err\" >&2\n"
         "exit $(cat \"$rec/code\" 2>/dev/null || echo 0)\n";
}

}  // namespace sonvale::testing
