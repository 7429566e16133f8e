// A file opened for reading at byte offsets, as the disc image readers need it. Opening and
// reading may be done from any thread; read_at may run on several threads at once (each read
// names its own offset), the other members on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/files.hpp"

namespace vkt::platform {

class FileReader {
 public:
  // Opens an existing file for reading; a folder is refused like a file that can't be opened.
  static FileResult<FileReader> open(const std::filesystem::path& path);

  FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // The file's size in bytes now.
  FileResult<std::uint64_t> size() const;

  // Reads into the whole buffer starting at `offset`: how many bytes were read, fewer than the
  // buffer's size only when the file ends first.
  FileResult<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) const;

 private:
  explicit FileReader(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

}  // namespace vkt::platform
