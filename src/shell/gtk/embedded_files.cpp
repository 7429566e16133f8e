/*
 * Binary-searches a table of compiled-in files by path, so the table must be sorted by path, and
 * returns only an exact match.
 */
#include "shell/gtk/embedded_files.hpp"

#include <algorithm>

namespace vkt::shell {

const EmbeddedFile* find_file(std::span<const EmbeddedFile> table, std::string_view path) {
  auto it = std::ranges::lower_bound(
      table, path, {}, [](const EmbeddedFile& f) { return std::string_view(f.path); });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace vkt::shell
