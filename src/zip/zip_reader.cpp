/*
 * Reads a ZIP archive through a ReadAt function and unpacks it to disk. Archive::open finds the
 * end record in the archive's tail and follows a ZIP64 locator if one sits just before it. It then
 * reads the whole central directory into memory, parses one Entry per record, and checks every
 * entry's local header and data range. Archive::read later streams one entry, stored or inflated
 * with zlib, checking its length and CRC-32. unpack first runs entry_problem and the method checks
 * over every entry, and only then creates folders and files and streams each entry into its file.
 */
#include "zip/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"

namespace vkt::zip {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Fixed length of each record, not counting the name, extra field or comment that may follow it.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The largest comment the end record's 16-bit length can state, which bounds how far before the
// archive's end that record can start.
constexpr std::size_t kMaxComment = 65535;
// A release package's directory is a few kilobytes; a bigger one is refused rather than read
// into memory.
constexpr std::uint64_t kMaxDirectory = 64u << 20;
// Size of each read, and of the inflate output buffer, in Archive::read.
constexpr std::size_t kPiece = 64 * 1024;
// As many entries as an archive without ZIP64 can hold: far above any release package, and it
// keeps a package from making a million files.
constexpr std::uint64_t kMaxEntries = 65535;

// Little-endian fields of a record held in memory; every caller has checked the length first.
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  // The byte at `at` is the low one: bytes 0x34 then 0x12 give 0x1234.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2))
                                                          << 16;
}
std::uint64_t u64(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint64_t>(u32(bytes, at)) | static_cast<std::uint64_t>(u32(bytes, at + 4))
                                                          << 32;
}

std::unexpected<std::string> damaged(std::string_view what) {
  return std::unexpected("the archive is damaged (" + std::string(what) + ")");
}

// Exactly `count` bytes at `offset`, all inside the archive.
std::expected<std::string, std::string> read_exactly(const ReadAt& read_at, std::uint64_t size,
                                                     std::uint64_t offset, std::uint64_t count) {
  // The offset is tested first so that size - offset cannot wrap; an offset equal to `size` passes
  // only with a count of zero.
  if (offset > size || count > size - offset) return damaged("a record lies past its end");
  std::string bytes(static_cast<std::size_t>(count), '\0');
  auto got = read_at(offset, std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  if (!got) return std::unexpected(got.error());
  // A short read means the archive ends before the record does.
  if (*got != count) return damaged("it is shorter than it says");
  return bytes;
}

// Where the central directory starts, its length in bytes and its entry count, as the end record
// or ZIP64 end record states them.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

// Finds the end record (the last one whose comment runs exactly to the end of the archive) and,
// when the archive needs it, the ZIP64 end record it points to.
std::expected<Directory, std::string> find_directory(const ReadAt& read_at, std::uint64_t size) {
  if (size < kEndSize) return std::unexpected(std::string("it is not a ZIP archive"));
  // The end record starts at most 22 + 65535 bytes before the end, so that whole tail is read at
  // once, or the whole archive when it is smaller.
  std::uint64_t tail_size = std::min<std::uint64_t>(size, kEndSize + kMaxComment);
  auto tail = read_exactly(read_at, size, size - tail_size, tail_size);
  if (!tail) return std::unexpected(tail.error());
  std::optional<std::size_t> end;
  // Scans backward from the last position where a whole end record fits, so the match nearest the
  // end wins. A signature counts only where its comment length reaches the tail's end exactly: a
  // 10-byte comment in a 65557-byte tail puts the record at 65525.
  for (std::size_t at = tail->size() - kEndSize + 1; at-- > 0;) {
    if (u32(*tail, at) == kEndSignature && at + kEndSize + u16(*tail, at + 20) == tail->size()) {
      end = at;
      break;
    }
  }
  if (!end) return std::unexpected(std::string("it is not a ZIP archive"));
  std::uint64_t end_offset = size - tail_size + *end;
  // Both disk numbers must be zero, and the entries on this disk must equal the total.
  if (u16(*tail, *end + 4) != 0 || u16(*tail, *end + 6) != 0 ||
      u16(*tail, *end + 8) != u16(*tail, *end + 10)) {
    return std::unexpected(std::string("archives split over several disks are not supported"));
  }
  // Offset, size and count come from the 32-bit end record; for now the directory must end before
  // that record.
  Directory directory{u32(*tail, *end + 16), u32(*tail, *end + 12), u16(*tail, *end + 10)};
  std::uint64_t directory_end = end_offset;

  // A ZIP64 locator, when present, sits right before the end record; without one, the 32-bit
  // values stand.
  if (end_offset >= kZip64LocatorSize) {
    auto locator = read_exactly(read_at, size, end_offset - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator) return std::unexpected(locator.error());
    if (u32(*locator, 0) == kZip64LocatorSignature) {
      std::uint64_t record_offset = u64(*locator, 8);
      if (u32(*locator, 4) != 0 || u32(*locator, 16) > 1) {
        return std::unexpected(std::string("archives split over several disks are not supported"));
      }
      // The ZIP64 end record must fit whole before the locator. With the locator at 1000, a record
      // offset of 950 leaves 50 bytes, fewer than 56, and is refused.
      if (record_offset > end_offset - kZip64LocatorSize ||
          end_offset - kZip64LocatorSize - record_offset < kZip64EndSize) {
        return damaged("the ZIP64 end record lies outside it");
      }
      auto record = read_exactly(read_at, size, record_offset, kZip64EndSize);
      if (!record) return std::unexpected(record.error());
      if (u32(*record, 0) != kZip64EndSignature) return damaged("no ZIP64 end record");
      if (u32(*record, 16) != 0 || u32(*record, 20) != 0 || u64(*record, 24) != u64(*record, 32)) {
        return std::unexpected(std::string("archives split over several disks are not supported"));
      }
      // From here the directory must end before the ZIP64 end record instead.
      directory = {u64(*record, 48), u64(*record, 40), u64(*record, 32)};
      directory_end = record_offset;
    }
  }
  // Written as a comparison against the remaining room, so no subtraction can wrap.
  if (directory.offset > directory_end || directory.size > directory_end - directory.offset) {
    return damaged("its directory lies outside it");
  }
  if (directory.size > kMaxDirectory) return damaged("its directory is too large");
  // Each directory record takes at least 46 bytes, so a 460-byte directory holds at most 10. This
  // also bounds the reserve in open before any record is parsed.
  if (directory.count > directory.size / kCentralSize) {
    return damaged("its directory holds fewer entries than it says");
  }
  if (directory.count > kMaxEntries) {
    return std::unexpected("it holds more than " + std::to_string(kMaxEntries) + " entries");
  }
  return directory;
}

// Replaces the 32-bit fields set to all ones by the values of the entry's ZIP64 extra field.
std::expected<void, std::string> apply_zip64(Entry& entry, const std::string& extra,
                                             bool size_in_zip64, bool compressed_in_zip64,
                                             bool offset_in_zip64) {
  // With nothing to replace, the extra field is not searched, so an entry without all-ones fields
  // needs no ZIP64 block.
  if (!size_in_zip64 && !compressed_in_zip64 && !offset_in_zip64) return {};
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::uint16_t id = u16(extra, at);
    std::size_t length = u16(extra, at + 2);
    // A block whose stated length runs past the extra field ends the search, which gives the
    // missing-field error below.
    if (at + 4 + length > extra.size()) break;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      std::size_t field_end = field + length;
      // The ZIP64 block holds only the flagged values, eight bytes each, in the order size,
      // compressed size, offset. With only the offset flagged, the block's first eight bytes are
      // the offset.
      for (auto [wanted, value] : {std::pair{size_in_zip64, &entry.size},
                                   std::pair{compressed_in_zip64, &entry.compressed_size},
                                   std::pair{offset_in_zip64, &entry.local_header}}) {
        if (!wanted) continue;
        if (field + 8 > field_end) return damaged("a ZIP64 field is too short");
        *value = u64(extra, field);
        field += 8;
      }
      return {};
    }
    at += 4 + length;
  }
  return damaged("an entry lacks its ZIP64 field");
}

// Whether Windows reads a path step as a device (CON, NUL, COM1, LPT1... with any extension) in
// whatever folder it stands: a file of that name would be written to the device instead.
bool names_a_device(std::string_view step) {
  // Only the part before the first dot counts, with trailing spaces removed. So "nul.txt", "NUL
  // .log" and "Com1.tar.gz" match, while "com10" does not, since its number has two characters.
  std::string_view base = step.substr(0, step.find('.'));
  while (base.ends_with(' '))
    base.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (equals_ignoring_case(base, device)) return true;
  }
  if (base.size() < 4) return false;
  std::string_view prefix = base.substr(0, 3);
  if (!equals_ignoring_case(prefix, "com") && !equals_ignoring_case(prefix, "lpt")) return false;
  std::string_view number = base.substr(3);
  // A digit, or a superscript one, two or three.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Each entry's local record with its data, which must lie before the directory and apart from
// every other entry's: entries that share bytes would unpack the same data many times over.
std::expected<void, std::string> check_data_ranges(const ReadAt& read_at, std::uint64_t size,
                                                   std::uint64_t directory_offset,
                                                   const std::vector<Entry>& entries) {
  // Each range runs from the local header to the end of the data. The data's start uses the local
  // header's own name and extra lengths, read at offsets 26 and 28.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(entries.size());
  for (const Entry& entry : entries) {
    auto local = read_exactly(read_at, size, entry.local_header, kLocalSize);
    if (!local) return std::unexpected(local.error());
    if (u32(*local, 0) != kLocalSignature) return damaged("an entry's header is missing");
    std::uint64_t data = entry.local_header + kLocalSize + u16(*local, 26) + u16(*local, 28);
    // The data must end at or before the directory start; comparing against the remaining room
    // keeps the arithmetic from wrapping.
    if (data > directory_offset || entry.compressed_size > directory_offset - data) {
      return damaged("an entry's data lies outside it");
    }
    ranges.emplace_back(entry.local_header, data + entry.compressed_size);
  }
  // Once sorted by start, any overlap shows between neighbours. [0,100) and [80,150) fail because
  // 80 < 100, while [0,100) and [100,150) only touch and pass.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) return damaged("two entries share their data");
  }
  return {};
}

}  // namespace

std::uint64_t unpacked_size(const Archive& archive) {
  std::uint64_t total = 0;
  for (const Entry& entry : archive.entries()) {
    // Saturates at UINT64_MAX instead of wrapping, so a huge declared total still compares as more
    // than any free space.
    total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
  }
  return total;
}

std::expected<Archive, std::string> Archive::open(std::uint64_t size, ReadAt read_at) {
  auto directory = find_directory(read_at, size);
  if (!directory) return std::unexpected(directory.error());
  // The whole directory is read in one piece; find_directory has already capped it at 64 MiB.
  auto bytes = read_exactly(read_at, size, directory->offset, directory->size);
  if (!bytes) return std::unexpected(bytes.error());

  Archive archive(size, std::move(read_at));
  archive.entries_.reserve(static_cast<std::size_t>(directory->count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < directory->count; ++i) {
    // `at` never passes the directory's length, because each record was checked to fit before
    // being stepped over, so this subtraction cannot wrap.
    if (bytes->size() - at < kCentralSize || u32(*bytes, at) != kCentralSignature) {
      return damaged("a directory entry is broken");
    }
    std::size_t name_length = u16(*bytes, at + 28);
    std::size_t extra_length = u16(*bytes, at + 30);
    std::size_t comment_length = u16(*bytes, at + 32);
    // Three 16-bit lengths sum to at most 196605, so the addition cannot overflow.
    if (bytes->size() - at - kCentralSize < name_length + extra_length + comment_length) {
      return damaged("a directory entry is broken");
    }
    Entry entry;
    // Bit 0 of the general-purpose flags marks encryption.
    entry.encrypted = (u16(*bytes, at + 8) & 1) != 0;
    entry.method = u16(*bytes, at + 10);
    entry.crc32 = u32(*bytes, at + 16);
    entry.compressed_size = u32(*bytes, at + 20);
    entry.size = u32(*bytes, at + 24);
    entry.local_header = u32(*bytes, at + 42);
    entry.name = bytes->substr(at + kCentralSize, name_length);
    // The upper byte of the made-by field names the system. A value of 3 (Unix) places the file
    // mode in the upper 16 bits of the external attributes.
    if (u16(*bytes, at + 4) >> 8 == 3) entry.unix_mode = u32(*bytes, at + 38) >> 16;
    std::string extra = bytes->substr(at + kCentralSize + name_length, extra_length);
    // A field of all ones means its real value is in the ZIP64 extra field.
    auto applied =
        apply_zip64(entry, extra, entry.size == 0xFFFFFFFF, entry.compressed_size == 0xFFFFFFFF,
                    entry.local_header == 0xFFFFFFFF);
    if (!applied) return std::unexpected(applied.error());
    // A first check using the directory record alone; check_data_ranges later adds the local
    // header's own lengths.
    if (entry.local_header > directory->offset ||
        entry.compressed_size > directory->offset - entry.local_header) {
      return damaged("an entry's data lies outside it");
    }
    archive.entries_.push_back(std::move(entry));
    at += kCentralSize + name_length + extra_length + comment_length;
  }
  // Reads every entry's local header, one read each, before the archive is returned.
  auto apart = check_data_ranges(archive.read_at_, size, directory->offset, archive.entries_);
  if (!apart) return std::unexpected(apart.error());
  return archive;
}

std::expected<void, std::string> Archive::read(
    const Entry& entry, const std::function<bool(std::span<const char>)>& sink) const {
  // Checked before any byte is read, so a caller that skips unpack's checks gets the same refusal.
  if (entry.encrypted) return std::unexpected("the entry " + entry.name + " is encrypted");
  if (entry.method != 0 && entry.method != 8) {
    return std::unexpected("the entry " + entry.name + " is compressed in a way not supported");
  }
  // A stored entry's data is its content, so both sizes must agree.
  if (entry.method == 0 && entry.compressed_size != entry.size) {
    return damaged("a stored entry's sizes differ");
  }
  auto local = read_exactly(read_at_, size_, entry.local_header, kLocalSize);
  if (!local) return std::unexpected(local.error());
  if (u32(*local, 0) != kLocalSignature) return damaged("an entry's header is missing");
  // The data follows the local header's own name and extra field, whose lengths are read here
  // instead of taken from the directory.
  std::uint64_t data = entry.local_header + kLocalSize + u16(*local, 26) + u16(*local, 28);
  auto name = read_exactly(read_at_, size_, entry.local_header + kLocalSize, u16(*local, 26));
  if (!name) return std::unexpected(name.error());
  // The local name must match the directory's name byte for byte.
  if (*name != entry.name) return damaged("an entry's two names differ");
  // Here the data range is checked against the archive's size, using the lengths just read.
  if (data > size_ || entry.compressed_size > size_ - data) {
    return damaged("an entry's data lies outside it");
  }

  std::uint64_t given = 0;
  // zlib's starting CRC value.
  uLong crc = crc32(0, nullptr, 0);
  // Every piece of output passes through here. Bytes beyond the declared size are refused before
  // the sink sees them, so a sink never receives more than entry.size. A sink that answers false
  // ends the read with "stopped".
  auto give = [&](const char* bytes, std::size_t count) -> std::expected<void, std::string> {
    if (count > entry.size - given) {
      return damaged("the entry " + entry.name + " is longer than it says");
    }
    given += count;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count));
    if (!sink(std::span(bytes, count))) return std::unexpected(std::string("stopped"));
    return {};
  };

  std::vector<char> in(kPiece);
  std::vector<char> out(kPiece);
  z_stream stream{};
  bool inflating = entry.method == 8;
  // Negative window bits make zlib read raw deflate data with no zlib header.
  if (inflating && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    return std::unexpected(std::string("out of memory"));
  }
  // Ends the inflate stream on every return below, including early errors.
  struct End {
    z_stream* stream;
    bool on;
    ~End() {
      if (on) inflateEnd(stream);
    }
  } end{&stream, inflating};

  std::uint64_t offset = data;
  std::uint64_t left = entry.compressed_size;
  bool finished = !inflating;
  // Runs while compressed bytes remain or, for deflate, until the stream reports its end; a stored
  // entry of size zero skips the loop entirely.
  while (left > 0 || (inflating && !finished)) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
    if (piece > 0) {
      auto got = read_at_(offset, std::as_writable_bytes(std::span(in.data(), piece)));
      if (!got) return std::unexpected(got.error());
      if (*got != piece) return damaged("it is shorter than it says");
      offset += piece;
      left -= piece;
    }
    // Stored data goes to the sink exactly as read.
    if (!inflating) {
      if (auto done = give(in.data(), piece); !done) return done;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(piece);
    // Inflates again whenever a pass fills the whole output buffer, since more output may be
    // pending for the same input.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      int status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        return damaged("the entry " + entry.name + " does not inflate");
      }
      std::size_t made = out.size() - stream.avail_out;
      if (auto done = give(out.data(), made); !done) return done;
      if (status == Z_STREAM_END) {
        finished = true;
        break;
      }
      if (status == Z_BUF_ERROR) break;  // it needs more input
    } while (stream.avail_out == 0);
    // The input is used up and the stream still wants more: the entry's compressed data ended
    // early.
    if (!finished && piece == 0) {
      return damaged("the entry " + entry.name + " ends early");
    }
    // The stream ended while input remained, either in this piece or still unread.
    if (finished && (stream.avail_in > 0 || left > 0)) {
      return damaged("the entry " + entry.name + " is longer than it says");
    }
  }
  // The bytes given must reach the declared size exactly; give has already refused any excess.
  if (given != entry.size) return damaged("the entry " + entry.name + " is shorter than it says");
  if (crc != entry.crc32) return damaged("the entry " + entry.name + " fails its check");
  return {};
}

std::optional<std::string> entry_problem(const Entry& entry) {
  std::string_view name = entry.name;
  if (name.empty()) return "an entry has no name";
  if (!is_valid_utf8(name) || name.find('\0') != std::string_view::npos) {
    return "an entry's name is not text";
  }
  // A leading slash or backslash, or ':' as the second character as in "C:x", makes the path
  // absolute.
  if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':')) {
    return "the entry " + std::string(name) + " has an absolute path";
  }
  // A colon elsewhere names a Windows file's alternate stream or a drive.
  if (name.find(':') != std::string_view::npos) {
    return "the entry " + std::string(name) + " points outside the update";
  }
  std::size_t start = 0;
  // Splits at both '/' and '\\', so neither separator can hide a step. The `<=` also visits the
  // empty step after a final separator, which passes. "a/../b" fails at "..", and "docs\\aux.txt"
  // fails at "aux.txt".
  while (start <= name.size()) {
    std::size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = name.size();
    std::string_view step = name.substr(start, stop - start);
    if (step == ".." || names_a_device(step)) {
      return "the entry " + std::string(name) + " points outside the update";
    }
    start = stop + 1;
  }
  // File-type bits equal to the POSIX symbolic-link type refuse the entry.
  if (entry.unix_mode && (*entry.unix_mode & 0170000) == 0120000) {
    return "the entry " + std::string(name) + " is a symbolic link";
  }
  return std::nullopt;
}

std::expected<void, std::string> unpack(const Archive& archive, const fs::path& folder) {
  // Nothing is created until every entry has passed, so a refused archive does not even make
  // `folder`.
  for (const Entry& entry : archive.entries()) {
    if (auto problem = entry_problem(entry)) return std::unexpected(*problem);
    if (entry.encrypted) return std::unexpected("the entry " + entry.name + " is encrypted");
    if (entry.method != 0 && entry.method != 8) {
      return std::unexpected("the entry " + entry.name + " is compressed in a way not supported");
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(utf8_of(folder) + ": " + ec.message());
  for (const Entry& entry : archive.entries()) {
    std::string name = entry.name;
    // Backslashes become folder separators before the path is built, so "a\\b.txt" becomes folder
    // a and file b.txt on every system; relative_path drops any root part.
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path target = folder / path_from_utf8(name).relative_path();
    // A name ending in '/' only makes its folder; no file is written.
    if (entry.is_folder()) {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(utf8_of(target) + ": " + ec.message());
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(utf8_of(target.parent_path()) + ": " + ec.message());
    // Executables made on Unix stay executable; no other mode bits are taken from the archive.
    bool executable = entry.unix_mode && (*entry.unix_mode & 0111) != 0;
    auto out = platform::FileWriter::create(target, executable);
    if (!out) return std::unexpected(utf8_of(target) + ": " + out.error().message);
    // A failed write makes read end with "stopped", so the writer's own error is kept here and
    // reported ahead of read's.
    std::optional<platform::FileError> unwritten;
    auto done = archive.read(entry, [&](std::span<const char> bytes) {
      auto written = out->write(std::string_view(bytes.data(), bytes.size()));
      if (!written) unwritten = written.error();
      return written.has_value();
    });
    if (unwritten) return std::unexpected(utf8_of(target) + ": " + unwritten->message);
    if (!done) return done;
    // A failure reported by close also fails the unpack, naming the file.
    if (auto closed = out->close(); !closed) {
      return std::unexpected(utf8_of(target) + ": " + closed.error().message);
    }
  }
  return {};
}

}  // namespace vkt::zip
