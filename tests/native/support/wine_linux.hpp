// Linux programs started by a Windows test program under Wine (openssl, socat, xorriso): Wine runs
// them as children but gives no process to wait for, and they take the files' Unix paths, which
// Wine tells. Windows builds only; throws std::runtime_error outside Wine.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vkt::test {

// The Unix path Wine gives the file.
std::string unix_path(const std::filesystem::path& path);

// Starts /bin/sh -c `script` with its arguments ($1...) and its standard streams on /dev/null,
// without waiting.
void start_linux_shell(const std::string& script, const std::vector<std::string>& args);

// Runs the Linux `program` with its arguments to its end, through a shell that writes its exit
// status to a file when it is done; throws with what it wrote to standard error when it fails or
// has not ended within `patience`.
void run_linux(const std::string& program, const std::vector<std::string>& args,
               std::chrono::seconds patience = std::chrono::seconds(60));

}  // namespace vkt::test
