// The steps replace_file() is made of that differ between systems. For the platform's own
// implementations only; any thread.
#pragma once

#include <filesystem>

#include "platform/files.hpp"

namespace vkt::platform::steps {

// Moves `from` over `to` in one step, replacing `to` when it exists.
FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file (never a folder, even an empty one); failures are ignored.
void remove_quietly(const std::filesystem::path& path) noexcept;

}  // namespace vkt::platform::steps
