// Files through the platform: whole-file reads, durable replacement and appends, a streaming
// writer, and the one error type of every file operation. Paths are UTF-8 std::filesystem paths
// on every system. Any thread; a FileWriter belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace vkt::platform {

// What kind of failure a file operation met; callers decide by this, never by the text.
enum class FileErrorKind {
  missing,    // the file, or a folder on its way, does not exist
  exists,     // another file of that name exists (FileWriter::create_new)
  denied,     // access was refused, or (on Windows) another process holds the file
  too_large,  // longer than the reader's limit
  folder,     // a folder stands where a file was wanted
  other,
};

// A failed file operation: its kind, and the English description the player sees ("Permission
// denied", "No such file or directory"), the same words on every system.
struct FileError {
  FileErrorKind kind = FileErrorKind::other;
  std::string message;
};

template <class T>
using FileResult = std::expected<T, FileError>;

// An open file as the system knows it (a descriptor, or a handle), held by the classes below.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// The whole file's bytes; a file longer than `limit` fails as too_large. Opening never waits (a
// FIFO without a writer reads as empty), a folder fails as `folder`, and a path holding a NUL
// character, which the system would cut there, fails with "Invalid argument".
FileResult<std::string> read_file(const std::filesystem::path& path,
                                  std::size_t limit = static_cast<std::size_t>(-1));

// Replaces the file's whole content so that readers see the old file or the new one, never a
// part, and a replacement that answered survives a power cut: the bytes go to a new temporary
// file beside it ("<name>.<pid>-<n>.new", n counted by the whole process), which is flushed to
// the disk and renamed over the file, and then the folder is flushed. The file keeps its
// permission bits; a path that is a symbolic link (or a chain of them) keeps the link and
// replaces the file it leads to. A rename refused as `denied` (the game holding the file) is
// retried as retry_while_denied() does. On failure the old file stays as it was and the
// temporary file is removed; temporary files a killed earlier process with this id left beside
// the file are removed at its first replacement in the life of the process.
FileResult<void> replace_file(const std::filesystem::path& target, std::string_view bytes);

// Adds the bytes at the end of the file, created (empty) when missing; not flushed to the disk.
// Never waits: a FIFO in the file's place fails or takes what it can at once.
FileResult<void> append_file(const std::filesystem::path& path, std::string_view bytes);

// Renames a file in one step, replacing a file named `to`; a running program may be renamed.
FileResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the folder's list of names to the disk, so that a file renamed into it or created in it
// is still there after a power cut. The empty path is the current folder.
FileResult<void> flush_folder(const std::filesystem::path& folder);

// Whether the file's permission bits let its owner run it; always false on systems that mark no
// file so (a Windows program is one by its name).
bool is_executable(const std::filesystem::path& path);

// The file a path finally names through symbolic links: the path itself when it is none. A link
// that can't be read ends the walk there; the file at the end need not exist.
std::filesystem::path final_target(const std::filesystem::path& path);

// Runs `step` (returning a FileResult) again while it fails as `denied`, 25 ms apart, 21 times in
// all: on Windows the game may hold the file open for a moment.
template <class Step>
auto retry_while_denied(Step step) {
  auto result = step();
  for (int attempt = 1; attempt < 21 && !result && result.error().kind == FileErrorKind::denied;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    result = step();
  }
  return result;
}

// A file opened for writing from its start, for bytes that come in pieces (a download, an entry
// unpacked from an archive). Destroying it closes the file without flushing it and without a
// report: call close() to learn whether every byte reached the file.
class FileWriter {
 public:
  // Creates the file, or empties the one that is there. A symbolic link in its place is refused,
  // never followed. `executable`: a new file may be run (on systems that mark that).
  static FileResult<FileWriter> create(const std::filesystem::path& path, bool executable = false);

  // Creates the file only when no file of that name exists (else fails as `exists`).
  static FileResult<FileWriter> create_new(const std::filesystem::path& path);

  FileWriter(FileWriter&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  // Gives the file the permission bits of `original`; nothing changes when `original` is missing.
  FileResult<void> copy_permissions_from(const std::filesystem::path& original);

  // Lets whoever may read the file also run it (on systems that mark programs so; elsewhere
  // nothing changes).
  FileResult<void> make_executable();

  // Writes all the bytes.
  FileResult<void> write(std::string_view bytes);

  // Writes the whole of another file's bytes, read in large pieces.
  FileResult<void> write_from(const std::filesystem::path& source);

  // Flushes what was written to the disk.
  FileResult<void> flush_to_disk();

  // Closes the file, reporting a write the system had delayed; the writer is closed either way.
  FileResult<void> close();

 private:
  explicit FileWriter(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

}  // namespace vkt::platform
