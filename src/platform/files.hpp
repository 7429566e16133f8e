// File primitives with the system's own failure descriptions: whole-file reads, exclusive
// creation, durable writes and renaming over. Any thread; nothing here keeps shared state.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vkt::platform {

// A failed file operation: the system's error number and its description ("Permission denied").
struct FileError {
  int code = 0;
  std::string message;
};

template <class T>
using FileResult = std::expected<T, FileError>;

// The system's description of an error number.
std::string error_message(int code);

// The file or a folder on its way does not exist.
bool is_missing(const FileError& error) noexcept;
// Another file of that name exists (create_new).
bool is_existing(const FileError& error) noexcept;
// Access was refused, or (on Windows) another process holds the file: worth a retry.
bool is_permission_denied(const FileError& error) noexcept;

// The whole file's bytes; a file longer than `limit` fails with "File too large". Opening never
// waits (a FIFO without a writer reads as empty), a folder fails with "Is a directory", and a
// path holding a NUL character, which the system would cut there, fails with "Invalid argument".
FileResult<std::string> read_whole_file(const std::filesystem::path& path,
                                        std::size_t limit = static_cast<std::size_t>(-1));

// A file opened for writing by create_new; closed (without flushing to disk) when destroyed.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Gives the file the permission bits of `original`; nothing changes when `original` is missing.
  FileResult<void> keep_permissions_of(const std::filesystem::path& original);

  // Writes all the bytes, flushes them to the disk and closes the file.
  FileResult<void> write_sync_close(std::string_view bytes);

 private:
  friend FileResult<NewFile> create_new(const std::filesystem::path& path);
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates the file only if no file of that name exists (is_existing() tells that case apart).
FileResult<NewFile> create_new(const std::filesystem::path& path);

// Moves `from` over `to` in one step, replacing `to` when it exists.
FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the folder's list of names to the disk, so that a file renamed into it or created in it
// is still there after a power cut. The empty path is the current folder.
FileResult<void> flush_folder(const std::filesystem::path& folder);

// Removes a file; failures are ignored.
void remove_quietly(const std::filesystem::path& path) noexcept;

}  // namespace vkt::platform
