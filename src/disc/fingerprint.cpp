#include "disc/fingerprint.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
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

std::uint32_t head_of(const Digest& digest) {
  return (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
         (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
}

// One file's data digest is a chain that no core can share, but the files are independent: a few
// threads hash a file each, side by side, each reading its file front to back. More threads than
// cores only add buffers; more than a few would take a player's whole machine for one check.
constexpr unsigned kMaxHashThreads = 4;

unsigned hash_threads(std::size_t files) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(
      std::min<std::size_t>({cores, kMaxHashThreads, std::max<std::size_t>(files, 1)}));
}

// The data digests of the files (in sector order), hashed on a few threads. The answer is the
// one a single thread reading the files in that order gives: the failure of the first file that
// fails, or stopped once the progress function said stop. The progress function is called by one
// thread at a time, with a count that only grows.
class FileHashing {
 public:
  FileHashing(const Image& image, const std::vector<DiscFile>& files, const Progress& progress,
              std::uint64_t total)
      : image_(image), files_(files), progress_(progress), total_(total), digests_(files.size()) {
    // The largest files first, so that no thread is left alone with a big one at the end.
    order_.resize(files.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
      order_[i] = i;
    std::ranges::stable_sort(order_, std::ranges::greater{},
                             [&](std::size_t i) { return files[i].size; });
  }

  std::expected<std::vector<Digest>, DiscError> run() {
    unsigned threads = hash_threads(files_.size());
    {
      std::vector<std::jthread> helpers;
      for (unsigned i = 1; i < threads; ++i) {
        try {
          helpers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          break;  // fewer threads hash the same files, only more slowly
        }
      }
      work();
    }  // every helper has ended here
    if (thrown_) std::rethrow_exception(thrown_);
    if (stopped_) return std::unexpected(DiscError{Failure::stopped, {}});
    if (failure_) return std::unexpected(failure_->second);
    return std::move(digests_);
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  void work() {
    try {
      std::vector<std::byte> buffer(kFingerprintBuffer);
      Sha256 sha;
      for (std::size_t at = next_++; at < order_.size() && !halted_; at = next_++) {
        std::size_t index = order_[at];
        // A file after one that failed no longer counts: the first failure is the answer.
        if (index > failed_at_) continue;
        if (!hash_file(index, sha, buffer)) sha.finish();  // a fresh start for the next file
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex_);
      if (!thrown_) thrown_ = std::current_exception();
      halted_ = true;
    }
  }

  bool hash_file(std::size_t index, Sha256& sha, std::span<std::byte> buffer) {
    const DiscFile& file = files_[index];
    std::uint64_t offset = std::uint64_t{file.extent} * kSectorSize;
    std::uint64_t left = file.size;
    while (left > 0) {
      std::span<std::byte> chunk = buffer.first(std::min<std::uint64_t>(left, buffer.size()));
      std::expected<std::size_t, std::string> got;
      {
        // Held while the read runs, so that a stop (taken alone, below) lets no read begin after.
        std::shared_lock lock(reading_);
        if (halted_ || index > failed_at_) return false;
        got = image_.read_at(offset, chunk);
      }
      if (!got) return fail(index, DiscError{Failure::io_error, got.error()});
      if (*got != chunk.size()) return fail(index, DiscError{Failure::not_supported_files, {}});
      sha.add(chunk);
      offset += chunk.size();
      left -= chunk.size();
      std::unique_lock lock(reading_);
      if (halted_) return false;  // another thread's progress call said stop meanwhile
      done_ += chunk.size();
      if (!progress_(done_, total_)) {
        stopped_ = true;
        halted_ = true;
        return false;
      }
    }
    digests_[index] = sha.finish();
    return true;
  }

  bool fail(std::size_t index, DiscError error) {
    std::lock_guard lock(failure_mutex_);
    if (!failure_ || index < failure_->first) {
      failure_.emplace(index, std::move(error));
      failed_at_ = index;
    }
    return false;
  }

  const Image& image_;
  const std::vector<DiscFile>& files_;
  const Progress& progress_;
  const std::uint64_t total_;
  std::vector<std::size_t> order_;    // indices into files_, in the order the threads take them
  std::vector<Digest> digests_;       // each element written by the one thread that hashed it
  std::atomic<std::size_t> next_{0};  // the next position in order_ to take

  // Each read holds it shared, each progress call alone: once the progress function has said
  // stop, no read begins.
  std::shared_mutex reading_;
  std::uint64_t done_ = 0;  // guarded by reading_
  bool stopped_ = false;    // guarded by reading_

  std::atomic<bool> halted_{false};            // stopped, or a thread threw
  std::atomic<std::size_t> failed_at_{kNone};  // failure_'s index, kNone without one
  std::mutex failure_mutex_;
  std::optional<std::pair<std::size_t, DiscError>> failure_;  // guarded by failure_mutex_
  std::exception_ptr thrown_;                                 // guarded by failure_mutex_
};

// Every file's record, sorted by its bytes (unsigned, a prefix first).
std::expected<std::vector<Record>, DiscError> sorted_records(const Image& image,
                                                             const Progress& progress) {
  auto walked = disc_files(image);
  if (!walked) {
    if (walked.error().kind == Failure::io_error) return std::unexpected(walked.error());
    return std::unexpected(DiscError{Failure::not_supported_files, {}});
  }
  std::vector<DiscFile>& files = *walked;
  // Sector order decides which failure is the answer when several files fail.
  std::ranges::stable_sort(files, {}, &DiscFile::extent);

  std::uint64_t total = 0;
  for (const DiscFile& file : files)
    total += file.size;
  if (!progress(0, total)) return std::unexpected(DiscError{Failure::stopped, {}});

  auto digests = FileHashing(image, files, progress, total).run();
  if (!digests) return std::unexpected(digests.error());
  std::vector<Record> records;
  records.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    records.push_back(file_record(files[i], (*digests)[i]));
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
  auto records = sorted_records(image, progress);
  if (!records) return std::unexpected(records.error());
  Sha256 sha;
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
  auto records = sorted_records(image, progress);
  if (!records) return std::unexpected(records.error());
  Sha256 sha;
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
