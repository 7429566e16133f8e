/*
 * Reads a file at given offsets and reports its size, owning one handle that move assignment hands
 * over and the destructor closes. open shares reading, writing and deleting, so other processes
 * can still change or remove the file while it is read. read_at fills a buffer with repeated
 * positioned reads and stops early at end of file, so a count below the buffer's size means the
 * file ended there.
 */
#include "platform/file_reader.hpp"

#include "platform/win32/errors.hpp"

namespace vkt::platform {

using win32::handle_of;

FileResult<FileReader> FileReader::open(const std::filesystem::path& path) {
  if (win32::holds_nul(path)) return std::unexpected(win32::file_error(ERROR_INVALID_NAME));
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Checked before opening so that a folder is reported as folder_error, whatever opening it would
  // otherwise report.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(win32::folder_error());
  }
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_file_error());
  return FileReader(win32::native_of(file));
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
}

FileResult<std::uint64_t> FileReader::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return std::unexpected(win32::last_file_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

FileResult<std::size_t> FileReader::read_at(std::uint64_t offset,
                                            std::span<std::byte> buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::uint64_t at = offset + done;
    // For example, an offset 10 below 2^64 with 10 bytes done wraps `at` round to 0, which is
    // below `offset`.
    if (at < offset) break;  // no file reaches this far: it has ended
    // A read at an offset; the file position it moves is not used by anyone.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    std::size_t left = buffer.size() - done;
    // Each read asks for at most 1 GiB, which fits a DWORD: a 3 GiB buffer takes three reads.
    DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), buffer.data() + done, piece, &got, &where)) {
      // A positioned read starting at or past the end fails with ERROR_HANDLE_EOF rather than
      // returning zero bytes.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return std::unexpected(win32::last_file_error());
    }
    // Zero bytes read also means the end; stopping here keeps the loop from repeating the same
    // read forever.
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace vkt::platform
