/*
 * Makes a uniquely named folder under /dev/shm or the system temporary folder and removes it with
 * its contents when destroyed, plus whole-file write and read helpers.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vkt::test {

TempDir::TempDir(Place place) {
  std::error_code ec;
  // An error while checking /dev/shm counts as its absence, so the folder goes on disk.
  std::filesystem::path base = place == in_memory && std::filesystem::is_directory("/dev/shm", ec)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  // A name no other folder has: create_directory fails on an existing one.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int tries = 0; tries < 100; ++tries) {
    std::filesystem::path candidate = base / ("vkt-test-" + std::to_string(random() % 1000000000));
    // This overload returns false for a name already taken but throws for other failures, such as
    // a base folder that can't be written.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("can't make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // owner_all is added to every entry, so read-only folders can be emptied; errors are swallowed
    // and the destructor never throws.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream stays failed after a failed open or a failed write, so this one check covers both.
  if (!out) throw std::runtime_error("can't write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that didn't open inserts nothing, so the result is "".
  out << in.rdbuf();
  return out.str();
}

}  // namespace vkt::test
