/*
 * Reads files at byte offsets through one POSIX descriptor. open() retries an interrupted open,
 * then drops O_NONBLOCK so later reads block normally, and refuses folders with EISDIR. read_at
 * uses pread, which takes its offset on each call and leaves the descriptor's own position alone.
 * That lets several threads share one reader.
 */
#include "platform/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/posix/errors.hpp"

namespace vkt::platform {

namespace {

FileError error_of(int code) {
  return posix::file_error(code);
}

int fd_of(NativeHandle handle) {
  return static_cast<int>(handle);
}

}  // namespace

FileResult<FileReader> FileReader::open(const std::filesystem::path& path) {
  if (posix::holds_nul(path)) return std::unexpected(error_of(EINVAL));
  int fd;
  do {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(error_of(errno));
  // The reader owns fd from here on, so every failure below closes it through the destructor.
  FileReader reader(fd);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(error_of(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(error_of(errno));
  // Windows can't open a folder as a file; refusing it here keeps both platforms alike.
  if (S_ISDIR(info.st_mode)) return std::unexpected(error_of(EISDIR));
  return reader;
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(fd_of(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != kNoHandle) ::close(fd_of(handle_));
}

FileResult<std::uint64_t> FileReader::size() const {
  struct stat info {};
  if (::fstat(fd_of(handle_), &info) != 0) return std::unexpected(error_of(errno));
  // A negative size can't be returned unsigned, so it is reported as EOVERFLOW.
  if (info.st_size < 0) return std::unexpected(error_of(EOVERFLOW));
  return static_cast<std::uint64_t>(info.st_size);
}

FileResult<std::size_t> FileReader::read_at(std::uint64_t offset,
                                            std::span<std::byte> buffer) const {
  // Comparing offset with kMaxOffset - done, rather than adding, keeps the unsigned sum from
  // wrapping. An offset of kMaxOffset still reads once, then stops after the first byte.
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (offset > kMaxOffset - done) break;  // no file reaches this far: it has ended
    ssize_t got = ::pread(fd_of(handle_), buffer.data() + done, buffer.size() - done,
                          static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_of(errno));
    }
    // A return of 0 is end of file; a short nonzero read loops for the rest.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace vkt::platform
