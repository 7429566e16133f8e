// The parts of the file service every system shares: the temporary file's name and clean-up, the
// order of the steps of a replacement, and following symbolic links.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_reader.hpp"
#include "platform/file_steps.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace vkt::platform {

namespace fs = std::filesystem;

namespace {

// Symbolic links followed from a path to the file itself, as the system allows.
constexpr int kLinkHops = 40;
constexpr int kTemporaryNames = 64;
constexpr std::size_t kCopyPiece = 1 << 20;

// Shared by every replacement of the process, so two threads never pick the same name.
std::atomic<std::uint64_t> temporary_counter{0};

// Files whose stale temporary files this process has removed already.
std::mutex cleaned_mutex;
std::set<fs::path> cleaned_paths;  // guarded by cleaned_mutex

bool holds_nul(const fs::path& path) {
  return path.native().find(fs::path::value_type{}) != fs::path::string_type::npos;
}

// The name as UTF-8 on every system (path::string() would use Windows' ANSI code page).
std::string utf8_name(const fs::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// "<name>.<pid>-<digits>.new"
bool is_own_temporary(std::string_view file, std::string_view prefix) {
  if (!file.starts_with(prefix) || !file.ends_with(".new")) return false;
  std::string_view digits = file.substr(prefix.size(), file.size() - prefix.size() - 4);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ".<pid>-"; appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on a chain of "." + text.
std::string own_infix(std::uint32_t pid) {
  std::string infix = ".";
  infix += std::to_string(pid);
  infix += '-';
  return infix;
}

// Files a killed earlier replacement by a process with this id may have left behind; another
// process's temporary files are never touched.
void remove_own_stale_temporaries(const fs::path& file, std::uint32_t pid) {
  if (holds_nul(file)) return;  // its folder's name would be cut short
  {
    std::lock_guard lock(cleaned_mutex);
    if (!cleaned_paths.insert(file).second) return;
  }
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::string prefix = utf8_name(file) + own_infix(pid);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_own_temporary(utf8_name(it->path()), prefix)) steps::remove_quietly(it->path());
  }
}

}  // namespace

fs::path final_target(const fs::path& path) {
  // The system would read such a path only up to the NUL: a link there is not this path's.
  if (holds_nul(path)) return path;
  fs::path current = path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
    fs::path link = fs::read_symlink(current, ec);
    if (ec) return current;
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
  return current;
}

FileResult<void> FileWriter::write_from(const fs::path& source) {
  auto in = FileReader::open(source);
  if (!in) return std::unexpected(in.error());
  std::vector<std::byte> buffer(kCopyPiece);
  for (std::uint64_t offset = 0;;) {
    auto got = in->read_at(offset, buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return {};
    auto done = write(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got));
    if (!done) return done;
    offset += *got;
  }
}

FileResult<void> rename_file(const fs::path& from, const fs::path& to) {
  return steps::rename_over(from, to);
}

FileResult<void> replace_file(const fs::path& target, std::string_view bytes) {
  // Players keep vkt.ini in a synced folder and link it: the link stays, its file is replaced.
  const fs::path file = final_target(target);
  const std::uint32_t pid = current_pid();
  remove_own_stale_temporaries(file, pid);

  const std::string infix = own_infix(pid);
  for (int tries = 0; tries < kTemporaryNames; ++tries) {
    fs::path temporary = file;
    temporary += infix;
    temporary += std::to_string(temporary_counter.fetch_add(1));
    temporary += ".new";
    auto writer = FileWriter::create_new(temporary);
    if (!writer) {
      if (writer.error().kind == FileErrorKind::exists) continue;
      return std::unexpected(writer.error());
    }
    // The file keeps its permission bits (a player's private 0600 stays private).
    auto done = writer->copy_permissions_from(file);
    if (done) done = writer->write(bytes);
    if (done) done = writer->flush_to_disk();
    if (done) done = writer->close();
    if (done) done = retry_while_denied([&] { return steps::rename_over(temporary, file); });
    if (!done) {
      (void)writer->close();
      steps::remove_quietly(temporary);
      return std::unexpected(done.error());
    }
    // Without this a power cut can bring back the old file after the replacement answered. The
    // file is replaced already, so a folder that can't be flushed (some file systems refuse) is
    // passed over.
    (void)flush_folder(file.parent_path());
    return {};
  }
  return std::unexpected(FileError{FileErrorKind::other, "no free name for the temporary file"});
}

}  // namespace vkt::platform
