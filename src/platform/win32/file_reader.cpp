#include "platform/file_reader.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/win32/system.hpp"

namespace vkt::platform {

using win32::error_of;
using win32::last_error;

namespace {

// A folder opened as a file; newer SDKs name it ERROR_DIRECTORY_NOT_SUPPORTED.
constexpr DWORD kIsAFolder = 336;

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

FileResult<FileReader> FileReader::open(const std::filesystem::path& path) {
  if (win32::holds_nul(path)) return std::unexpected(error_of(ERROR_INVALID_NAME));
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(error_of(kIsAFolder));
  }
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return std::unexpected(error_of(ERROR_TOO_MANY_OPEN_FILES));
  }
  return FileReader(fd);
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::_close(fd_);
}

FileResult<std::uint64_t> FileReader::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(fd_), &size)) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

FileResult<std::size_t> FileReader::read_at(std::uint64_t offset,
                                            std::span<std::byte> buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::uint64_t at = offset + done;
    if (at < offset) break;  // no file reaches this far: it has ended
    // A read at an offset: the file position is not shared with anyone, so moving it is harmless.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    std::size_t left = buffer.size() - done;
    DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(handle_of(fd_), buffer.data() + done, piece, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace vkt::platform
