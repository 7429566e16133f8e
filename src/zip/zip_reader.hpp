// A reader of ZIP archives as release packages are made: stored and deflated entries, ZIP64 where
// sizes or offsets need it, no encryption, one disk. Everything is read through a function at
// byte offsets (a file, or bytes in memory), and every size, offset and count the archive states
// is checked against the archive's own size before it is used; an archive of more than 65535
// entries, or whose entries share data, is refused when opened. One Archive belongs to one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::zip {

// Reads into the whole buffer at a byte offset: how many bytes were read (fewer only where the
// archive ends), or the reason a read failed.
using ReadAt =
    std::function<std::expected<std::size_t, std::string>(std::uint64_t, std::span<std::byte>)>;

struct Entry {
  std::string name;          // as stored: '/' separates folders, a folder's name ends with '/'
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header = 0;          // offset of the entry's local header
  std::optional<std::uint32_t> unix_mode;  // when the archive was made on Unix and says so
  bool encrypted = false;

  bool is_folder() const { return name.ends_with('/'); }
};

class Archive {
 public:
  // Reads the archive's directory. The error says what is wrong with the archive.
  static std::expected<Archive, std::string> open(std::uint64_t size, ReadAt read_at);

  const std::vector<Entry>& entries() const { return entries_; }

  // Streams the entry's bytes to `sink` in pieces, checking its length and CRC-32 as they come.
  // `sink` answers false to stop (the error is then "stopped"). Encrypted entries and methods
  // other than stored and deflated fail before any byte is given.
  std::expected<void, std::string> read(
      const Entry& entry, const std::function<bool(std::span<const char>)>& sink) const;

 private:
  Archive(std::uint64_t size, ReadAt read_at) : size_(size), read_at_(std::move(read_at)) {}
  std::uint64_t size_ = 0;
  ReadAt read_at_;
  std::vector<Entry> entries_;
};

// The sum of the sizes the entries declare (at most the largest 64-bit number): what unpacking
// writes at most, since an entry longer than it says fails.
std::uint64_t unpacked_size(const Archive& archive);

// Why an entry may not be unpacked, or nothing: it must stay inside the folder it unpacks to (no
// absolute path, drive, ".." step or name that Windows reads as a device), and no symbolic link
// is made.
std::optional<std::string> entry_problem(const Entry& entry);

// Checks every entry, then writes them all under `folder` (made when missing) through the
// platform's files: a refused archive writes nothing. A failure names the file and gives the
// system's words. Executables made on Unix keep their executable bits where the system has them.
std::expected<void, std::string> unpack(const Archive& archive,
                                        const std::filesystem::path& folder);

}  // namespace vkt::zip
