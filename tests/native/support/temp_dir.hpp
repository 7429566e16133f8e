// A fresh folder for a test, removed with everything in it (read-only parts too) at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vkt::test {

class TempDir {
 public:
  enum Place {
    on_disk,  // under the system's temporary folder
    // On the memory-backed file system (/dev/shm) when there is one, else on disk: every save
    // flushes to the disk, which on a real disk costs milliseconds that tests of many saves need
    // not spend.
    in_memory,
  };
  explicit TempDir(Place place = on_disk);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for tests: bytes in, bytes out. read_file answers "" for a missing file.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace vkt::test
