// Files compiled into the program: the page (every file under ui/) and the shell's own page
// script. Constant data; any thread may read it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vkt::shell {

struct EmbeddedFile {
  const char* path;  // relative, with "/" between folders: "lang/en.json"
  const char* mime;
  const unsigned char* data;  // followed by a NUL that `size` leaves out
  std::size_t size;

  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Each table is sorted by path.
std::span<const EmbeddedFile> page_files();
std::span<const EmbeddedFile> shell_scripts();

// The file at that path in a table, or nullptr.
const EmbeddedFile* find_file(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace vkt::shell
