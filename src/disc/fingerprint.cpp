#include "disc/fingerprint.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/sha256.hpp"
#include "disc/iso9660.hpp"
#include "disc/supported_disc.hpp"
#include "disc/walk.hpp"

namespace vkt::disc {

namespace {

// The digest of one whole text with a digest object that is reused.
Digest digest_of(Sha256& sha, std::string_view bytes) {
  sha.add(bytes);
  return sha.finish();
}

struct Record {
  std::string bytes;  // path, a zero byte, the size (64 bits, little-endian), the data's digest
  std::size_t path_length;
};

Record file_record(const DiscFile& file, const Digest& data_digest) {
  Record record{file.path, file.path.size()};
  record.bytes += '\0';
  std::uint64_t size = file.size;
  for (int i = 0; i < 8; ++i)
    record.bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
  record.bytes.append(reinterpret_cast<const char*>(data_digest.data()), data_digest.size());
  return record;
}

}  // namespace

namespace {

std::uint32_t head_of(const Digest& digest) {
  return (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
         (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
}

// Every file's record, sorted by its bytes (unsigned, a prefix first).
std::expected<std::vector<Record>, DiscError> sorted_records(const Image& image,
                                                             const Progress& progress,
                                                             Sha256& sha) {
  auto walked = disc_files(image);
  if (!walked) {
    if (walked.error().kind == Failure::io_error) return std::unexpected(walked.error());
    return std::unexpected(DiscError{Failure::not_supported_files, {}});
  }
  std::vector<DiscFile>& files = *walked;
  // Sector order keeps the reads sequential, which matters on hard disks.
  std::ranges::stable_sort(files, {}, &DiscFile::extent);

  std::uint64_t total = 0;
  for (const DiscFile& file : files)
    total += file.size;
  std::uint64_t done = 0;
  if (!progress(done, total)) return std::unexpected(DiscError{Failure::stopped, {}});

  std::vector<std::byte> buffer(kFingerprintBuffer);
  std::vector<Record> records;
  records.reserve(files.size());
  for (const DiscFile& file : files) {
    std::uint64_t offset = std::uint64_t{file.extent} * kSectorSize;
    std::uint64_t left = file.size;
    while (left > 0) {
      std::span<std::byte> chunk(buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
      auto got = image.read_at(offset, chunk);
      if (!got) return std::unexpected(DiscError{Failure::io_error, got.error()});
      if (*got != chunk.size()) return std::unexpected(DiscError{Failure::not_supported_files, {}});
      sha.add(chunk);
      offset += chunk.size();
      left -= chunk.size();
      done += chunk.size();
      if (!progress(done, total)) return std::unexpected(DiscError{Failure::stopped, {}});
    }
    records.push_back(file_record(file, sha.finish()));
  }
  std::ranges::sort(records, {}, &Record::bytes);
  return records;
}

Digest digest_of_all(const std::vector<Record>& records, Sha256& sha) {
  for (const Record& record : records)
    sha.add(record.bytes);
  return sha.finish();
}

}  // namespace

std::expected<Fingerprint, DiscError> fingerprint_disc(const Image& image,
                                                       const Progress& progress) {
  Sha256 sha;
  auto records = sorted_records(image, progress, sha);
  if (!records) return std::unexpected(records.error());
  Fingerprint fingerprint{digest_of_all(*records, sha), records->size(), std::nullopt};
  std::span<const std::uint32_t> known = known_files();
  for (const Record& record : *records) {
    if (!std::ranges::binary_search(known, head_of(digest_of(sha, record.bytes)))) {
      fingerprint.first_unknown = record.bytes.substr(0, record.path_length);
      break;
    }
  }
  return fingerprint;
}

std::expected<DiscTable, DiscError> disc_table(const Image& image, const Progress& progress) {
  Sha256 sha;
  auto records = sorted_records(image, progress, sha);
  if (!records) return std::unexpected(records.error());
  DiscTable table{digest_of_all(*records, sha), {}};
  table.known.reserve(records->size());
  for (const Record& record : *records)
    table.known.push_back(head_of(digest_of(sha, record.bytes)));
  std::ranges::sort(table.known);
  return table;
}

bool is_supported_fingerprint(const Digest& digest) {
  return sha256_hex(digest) == expected_fingerprint();
}

}  // namespace vkt::disc
