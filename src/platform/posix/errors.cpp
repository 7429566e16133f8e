/*
 * Turns POSIX error numbers into FileErrors: the kind is picked from a short table of errno
 * values, and any other number becomes other. The message is the generic category's text for the
 * number.
 */
#include "platform/posix/errors.hpp"

#include <cerrno>
#include <system_error>

namespace vkt::platform::posix {

namespace {

FileErrorKind kind_of(int code) noexcept {
  switch (code) {
    case ENOENT:
      return FileErrorKind::missing;
    case EEXIST:
      return FileErrorKind::exists;
    case EACCES:
    // EPERM joins EACCES as denied, so a caller that retries on denied also retries this refusal.
    case EPERM:
      return FileErrorKind::denied;
    case EFBIG:
      return FileErrorKind::too_large;
    case EISDIR:
      return FileErrorKind::folder;
    default:
      return FileErrorKind::other;
  }
}

}  // namespace

std::string error_text(int code) {
  return std::generic_category().message(code);
}

FileError file_error(int code) {
  return FileError{kind_of(code), error_text(code)};
}

FileError last_file_error() {
  return file_error(errno);
}

bool holds_nul(const std::filesystem::path& path) noexcept {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace vkt::platform::posix
