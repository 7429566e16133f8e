/*
 * Writes a ZIP archive into a string. Each item's local header and data go out first, while its
 * central directory entry is built in a second string; after the loop the directory is appended,
 * followed by the end records. put() writes fixed-width little-endian fields, and raw_deflate()
 * gives the compressed bytes. locals records each item's local header offset, so an item with
 * data_of can point at an earlier one without writing its own.
 */
#include "support/zip_maker.hpp"

#include <zlib.h>

#include <vector>

namespace vkt::test {

namespace {

void put(std::string& out, std::uint64_t value, int bytes) {
  // Low byte first: put(out, 0x1234, 2) appends 0x34 then 0x12, and bits above bytes*8 are
  // dropped.
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a raw deflate stream without zlib's header or checksum, the form
  // that ZIP method 8 stores.
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // The buffer is sized from deflateBound, so one Z_FINISH call ends the stream, and total_out
  // trims it to the bytes written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string build_zip(const std::vector<ZipItem>& items, bool zip64) {
  std::string out, central;
  std::vector<std::uint64_t> locals;
  for (const ZipItem& item : items) {
    std::string stored = item.deflated ? raw_deflate(item.data) : item.data;
    std::uint16_t method =
        item.method_override != 0xFFFF ? item.method_override : (item.deflated ? 8 : 0);
    // The CRC is always taken over the uncompressed data, whatever the method or declared size.
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), item.data.size()));
    // declared_size replaces only the uncompressed size; the compressed size is always the stored
    // bytes' own.
    std::uint64_t size = item.declared_size.value_or(item.data.size());
    // locals.at throws for an index that does not name an earlier item; a reused offset is pushed
    // too, so later items can refer to this one.
    std::uint64_t local = item.data_of ? locals.at(*item.data_of) : out.size();
    locals.push_back(local);
    std::string extra;
    if (zip64) {
      // ZIP64 extra field: tag 1 with 24 bytes holding the uncompressed size, compressed size and
      // local offset, while the 32-bit fields hold 0xFFFFFFFF; local headers carry no extra field.
      put(extra, 1, 2);
      put(extra, 24, 2);
      put(extra, size, 8);
      put(extra, stored.size(), 8);
      put(extra, local, 8);
    }
    if (!item.data_of) {
      put(out, 0x04034b50, 4);
      put(out, 45, 2);
      put(out, item.flags, 2);
      put(out, method, 2);
      put(out, 0, 4);
      put(out, crc, 4);
      put(out, zip64 ? 0xFFFFFFFF : stored.size(), 4);
      put(out, zip64 ? 0xFFFFFFFF : size, 4);
      put(out, item.name.size(), 2);
      put(out, 0, 2);
      out += item.name + stored;
    }

    put(central, 0x02014b50, 4);
    // A high byte of 3 in "version made by" marks the entry as made on Unix, so readers take the
    // mode from the high 16 bits of the external attributes below.
    put(central, item.unix_mode ? (3 << 8) | 45 : 45, 2);
    put(central, 45, 2);
    put(central, item.flags, 2);
    put(central, method, 2);
    put(central, 0, 4);
    put(central, crc, 4);
    put(central, zip64 ? 0xFFFFFFFF : stored.size(), 4);
    put(central, zip64 ? 0xFFFFFFFF : size, 4);
    put(central, item.name.size(), 2);
    put(central, extra.size(), 2);
    put(central, 0, 2);
    put(central, 0, 4);
    put(central, item.unix_mode.value_or(0) << 16, 4);
    put(central, zip64 ? 0xFFFFFFFF : local, 4);
    central += item.name + extra;
  }
  std::uint64_t directory = out.size();
  out += central;
  if (zip64) {
    // The ZIP64 end record's size field counts the bytes after its first 12; the locator that
    // follows gives that record's offset and a total of one disk.
    std::uint64_t record = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 8);
    put(out, items.size(), 8);
    put(out, items.size(), 8);
    put(out, central.size(), 8);
    put(out, directory, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, record, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  // With zip64, the classic end record's counts, size and offset are all saturated, so readers
  // turn to the ZIP64 record.
  put(out, zip64 ? 0xFFFF : items.size(), 2);
  put(out, zip64 ? 0xFFFF : items.size(), 2);
  put(out, zip64 ? 0xFFFFFFFF : central.size(), 4);
  put(out, zip64 ? 0xFFFFFFFF : directory, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace vkt::test
