/*
 * Builds ISO 9660 images for the disc tests, either byte by byte in memory or by running an image
 * writer on the build machine. HandImage grows one byte string as structures are put at offsets.
 * record encodes a single directory record, directory lays a directory's records out sector by
 * sector, and volume writes the primary descriptor at sector 16 and a terminator at 17. tree_image
 * turns file paths into folders and places file data, then the directories, then the descriptor,
 * and declares the size last so it counts every sector written. The xorriso and reference helpers
 * write real files and run external programs, through run_linux on Windows.
 */
#include "disc_images.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "support/memory_reader.hpp"
#include "support/temp_dir.hpp"
#ifdef _WIN32
#include "support/wine_linux.hpp"
#endif

namespace vkt::test {

namespace fs = std::filesystem;

namespace {

// Writes the value little-endian; with `both` it also writes the big-endian copy in the next four
// bytes, the both-byte-order form ISO 9660 uses, so 19 becomes 13 00 00 00 00 00 00 13.
void put32(std::string& out, std::size_t at, std::uint32_t value, bool both = false) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  if (both) {
    for (int i = 0; i < 4; ++i)
      out[at + 4 + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
  }
}

// Rounds up to whole sectors: 0 bytes give 0, 2048 give 1, 2049 give 2.
std::uint32_t sectors_for(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + kSector - 1) / kSector);
}

}  // namespace

std::string record(const Entry& entry) {
  // 33 fixed bytes plus the name, padded to an even length: "SYSTEM.CNF;1" has 12 bytes, giving
  // 45, which becomes 46. The length must fit the record's first byte, so anything over 255
  // throws.
  std::size_t length = 33 + entry.name.size();
  length += length % 2;
  if (length > 255) throw std::runtime_error("record too long: " + entry.name);
  std::string out(length, '\0');
  out[0] = static_cast<char>(length);
  put32(out, 2, entry.extent, true);
  put32(out, 10, entry.size, true);
  out[25] = static_cast<char>(entry.flags);
  out[28] = 1;  // volume sequence number
  out[32] = static_cast<char>(entry.name.size());
  out.replace(33, entry.name.size(), entry.name);
  return out;
}

void HandImage::put(std::uint64_t offset, std::string_view data) {
  if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
  bytes.replace(offset, data.size(), data);
}

void HandImage::volume(std::uint32_t root_extent, std::uint32_t root_size, std::uint32_t blocks,
                       std::uint16_t block_size, std::uint8_t type) {
  // Volume size goes at byte 80, the block size at 128 (only its little-endian half; the
  // big-endian half stays zero), and the root record at 156. A one-byte name gives exactly 34
  // bytes.
  std::string pvd(kSector, '\0');
  pvd[0] = static_cast<char>(type);
  pvd.replace(1, 5, "CD001");
  pvd[6] = 1;
  put32(pvd, 80, blocks, true);
  pvd[128] = static_cast<char>(block_size & 0xFF);
  pvd[129] = static_cast<char>(block_size >> 8);
  pvd.replace(156, 34, record({std::string(1, '\0'), root_extent, root_size, 2}));
  put(16 * kSector, pvd);
  // A volume descriptor set terminator, as real images have.
  std::string end(kSector, '\0');
  end[0] = static_cast<char>(255);
  end.replace(1, 5, "CD001");
  put(17 * kSector, end);
}

// The descriptor must already be written by volume; otherwise offset 80 of sector 16 may lie past
// the bytes.
void HandImage::declare_whole_size() {
  bytes.resize(std::uint64_t{sectors_for(bytes.size())} * kSector, '\0');
  put32(bytes, 16 * kSector + 80, static_cast<std::uint32_t>(bytes.size() / kSector), true);
}

std::uint32_t HandImage::directory(std::uint32_t extent, const std::vector<Entry>& entries,
                                   std::uint32_t parent_extent) {
  // "." is named by a single 0 byte and ".." by a single 1 byte, both flagged as directories.
  // Their sizes start at 0; the "." size is filled in below.
  std::vector<std::string> records = {record({std::string(1, '\0'), extent, 0, 2}),
                                      record({std::string(1, '\1'), parent_extent, 0, 2})};
  for (const Entry& entry : entries)
    records.push_back(record(entry));
  std::uint64_t start = std::uint64_t{extent} * kSector;
  std::uint64_t at = 0;
  for (const std::string& r : records) {
    // A record that would cross into the next sector starts that sector instead: at 2040, a
    // 46-byte record moves to 2048.
    if (at % kSector + r.size() > kSector) at = (at / kSector + 1) * kSector;
    put(start + at, r);
    at += r.size();
  }
  // Resizing makes the rest of the last sector exist even when no record reached it; a one-sector
  // directory gives 2048.
  std::uint32_t length = sectors_for(at) * kSector;
  if (bytes.size() < start + length) bytes.resize(start + length, '\0');
  // The directory knows its own length through its "." record.
  put32(bytes, start + 10, length, true);
  return length;
}

std::string system_cnf_image(std::string_view cnf, std::string_view name) {
  HandImage image;
  image.volume(18, kSector, 0);
  image.directory(18, {{std::string(name), 19, static_cast<std::uint32_t>(cnf.size())}}, 18);
  image.put(19 * std::uint64_t{kSector}, cnf);
  // A zero byte at the last byte of sector 20 makes the image run past the file's data rather than
  // end with it.
  image.put(21 * std::uint64_t{kSector} - 1, std::string(1, '\0'));  // data after it, as on a disc
  image.declare_whole_size();
  return image.bytes;
}

std::string tree_image(const std::vector<TreeFile>& files, std::uint32_t data_sector,
                       bool reversed) {
  // Folder path ("" for the root, else ending in "/") -> its entries, in the order first seen.
  std::map<std::string, std::vector<std::pair<std::string, bool>>> folders{{"", {}}};
  for (const TreeFile& file : files) {
    std::string parent;
    std::string_view rest = file.path;
    // Each slash goes one folder deeper; a folder is listed among its parent's entries only the
    // first time it is seen.
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
      std::string folder = parent + std::string(rest.substr(0, slash)) + "/";
      auto& siblings = folders[parent];
      if (!folders.contains(folder)) {
        siblings.emplace_back(std::string(rest.substr(0, slash)), true);
        folders[folder];
      }
      parent = folder;
      rest.remove_prefix(slash + 1);
    }
    folders[parent].emplace_back(std::string(rest), false);
  }
  // One sector per folder from sector 18, in path order.
  std::map<std::string, std::uint32_t> folder_extent;
  std::uint32_t next = 18;
  // Extents follow the map's sorted path order, so the root "" gets 18, then "A/" 19, then "A/B/"
  // 20.
  for (const auto& [path, entries] : folders)
    folder_extent[path] = next++;
  // Throws only when the folder sectors would run into the first data sector; with `next` equal to
  // it they just fit.
  if (next > data_sector) throw std::runtime_error("tree_image: data_sector too low");

  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> file_place;
  HandImage image;
  std::uint32_t sector = data_sector;
  // Files take consecutive sectors. An empty file takes none, so its extent is the same as the
  // next file's.
  auto place = [&](const TreeFile& file) {
    file_place[file.path] = {sector, static_cast<std::uint32_t>(file.data.size())};
    image.put(std::uint64_t{sector} * kSector, file.data);
    sector += sectors_for(file.data.size());
  };
  if (reversed) {
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      place(*it);
  } else {
    for (const TreeFile& file : files)
      place(file);
  }

  for (const auto& [path, entries] : folders) {
    std::vector<Entry> records;
    for (const auto& [name, is_folder] : entries) {
      if (is_folder) {
        // A folder's size is one sector, matching the one sector each folder gets.
        records.push_back({name, folder_extent[path + name + "/"], kSector, 2});
      } else {
        auto [extent, size] = file_place[path + name];
        records.push_back({name + ";1", extent, size, 0});
      }
    }
    // Only the entries are reversed; directory still puts "." and ".." first.
    if (reversed) std::ranges::reverse(records);
    std::string parent;
    // The parent path drops the last folder: "A/B/" gives "A/", and "A/" gives the root "". The
    // root's own parent lookup returns its own extent, 18.
    if (!path.empty()) {
      std::string trimmed = path.substr(0, path.size() - 1);
      std::size_t slash = trimmed.rfind('/');
      parent = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
    }
    image.directory(folder_extent[path], records, folder_extent[parent]);
  }
  // The volume is written after the directories, and the size is declared last so it counts every
  // sector placed.
  image.volume(18, kSector, 0);
  image.declare_whole_size();
  return image.bytes;
}

disc::Image memory_image(const std::string& bytes) {
  return {bytes.size(), memory_reader(bytes)};
}

namespace {

// A path as the build machine's programs take it (a Windows test runs them under Wine).
std::string build_machine_path(const fs::path& path) {
#ifdef _WIN32
  return unix_path(path);
#else
  return path.string();
#endif
}

// Runs a program of the build machine to its end; throws when it fails.
void run_on_build_machine(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  run_linux(program, args, std::chrono::seconds(120));
#else
  ProcessResult made = run(program, args);
  if (made.code != 0) throw std::runtime_error(program + " failed: " + made.err);
#endif
}

}  // namespace

// "--norock" leaves out Rock Ridge, so the image holds plain ISO 9660 names.
void xorriso_image(const std::vector<TreeFile>& files, const fs::path& image) {
  TempDir folder;
  for (const TreeFile& file : files)
    write_file(folder / file.path, file.data);
  iso_image("/usr/bin/xorriso", {"-as", "mkisofs", "--norock"}, folder.path(), image);
}

void iso_image(const std::string& builder, std::vector<std::string> options, const fs::path& folder,
               const fs::path& image) {
  // The common options go after the caller's own.
  options.insert(options.end(),
                 {"-quiet", "-o", build_machine_path(image), build_machine_path(folder)});
  run_on_build_machine(builder, options);
}

void reference_files(const fs::path& folder) {
  run_on_build_machine(VKT_SOURCE_DIR "/tools/reference-disc/make-files",
                       {build_machine_path(folder)});
}

const fs::path& reference_image() {
  // Initialised once, on the first call, from the path the build defines.
  static const fs::path image = VKT_REFERENCE_IMAGE;
  return image;
}

}  // namespace vkt::test
