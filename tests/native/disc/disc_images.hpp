// Disc images for the disc tests: hand-made ones laid out sector by sector (broken ones too),
// real ones written by xorriso, and the project's reference disc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "disc/image.hpp"
#include "support/child_process.hpp"

namespace vkt::test {

inline constexpr std::uint32_t kSector = 2048;

// One directory record as the tests want it; `name` is written as given (";1" included).
struct Entry {
  std::string name;
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;  // 2: a directory, 128: continued in a further record
};

// An image's bytes, built by placing structures at sectors. Grows as needed.
class HandImage {
 public:
  // The primary volume descriptor at sector 16 (type 1, "CD001" unless told otherwise).
  void volume(std::uint32_t root_extent, std::uint32_t root_size, std::uint32_t blocks,
              std::uint16_t block_size = 2048, std::uint8_t type = 1);
  // Records of a directory from sector `extent` on, after its "." and ".." records; a record
  // that would cross a sector starts the next one. The directory's length in bytes.
  std::uint32_t directory(std::uint32_t extent, const std::vector<Entry>& entries,
                          std::uint32_t parent_extent = 0);
  void put(std::uint64_t offset, std::string_view bytes);
  // Sets the volume's declared size to the image's length in whole sectors.
  void declare_whole_size();

  std::string bytes;
};

// One directory record's bytes (even length).
std::string record(const Entry& entry);

// A one-sector root holding SYSTEM.CNF (as `name`) with the text `cnf`; the volume declares
// exactly the image's size.
std::string system_cnf_image(std::string_view cnf, std::string_view name = "SYSTEM.CNF;1");

inline constexpr std::string_view kUsaCnf = "BOOT2 = cdrom0:\\QVUS_404.18;1\r\nVER = 1.00\r\n";

// A file of a tree image: a path of names joined by "/" and its bytes.
struct TreeFile {
  std::string path;
  std::string data;
};

// An image holding the files, directories first from sector 18, file data from `data_sector`.
// `reversed` writes every directory's records and the files' data in reverse order.
std::string tree_image(const std::vector<TreeFile>& files, std::uint32_t data_sector,
                       bool reversed);

// An Image over bytes held in memory (which must outlive it).
disc::Image memory_image(const std::string& bytes);

// Writes `files` into a folder and has xorriso make a plain ISO 9660 image of it.
void xorriso_image(const std::vector<TreeFile>& files, const std::filesystem::path& image);

// Has an ISO image writer of the build machine (xorriso, genisoimage) make `image` of the folder,
// with its own options before the common ones (-quiet, -o).
void iso_image(const std::string& builder, std::vector<std::string> options,
               const std::filesystem::path& folder, const std::filesystem::path& image);

// Writes the reference disc's files into the folder (tools/reference-disc/make-files).
void reference_files(const std::filesystem::path& folder);

// The project's reference disc (tools/reference-disc/make-iso), made once by the build.
const std::filesystem::path& reference_image();

}  // namespace vkt::test
