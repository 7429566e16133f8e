#include "support/syscall_trace.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>

namespace vkt::test {

namespace fs = std::filesystem;

namespace {

// The texts between double quotes on a strace line, in order (strace escapes a quote inside).
std::vector<std::string> quoted_texts(std::string_view line) {
  std::vector<std::string> texts;
  std::optional<std::string> open;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (open && c == '\\' && i + 1 < line.size()) {
      *open += line[++i];
    } else if (c == '"') {
      if (open) {
        texts.push_back(*open);
        open.reset();
      } else {
        open.emplace();
      }
    } else if (open) {
      *open += c;
    }
  }
  return texts;
}

// The call's name on a line such as `1234 fsync(3</a>) = 0` or `rename("a", "b") = 0`.
std::string_view call_name(std::string_view line) {
  std::size_t paren = line.find('(');
  if (paren == std::string_view::npos) return {};
  std::string_view head = line.substr(0, paren);
  std::size_t space = head.rfind(' ');
  return space == std::string_view::npos ? head : head.substr(space + 1);
}

bool succeeded(std::string_view line) {
  return line.ends_with(" = 0");
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path : out;
}

}  // namespace

std::optional<SyscallTrace> SyscallTrace::start(const std::string& calls, std::string& why) {
  static std::atomic<int> counter{0};
  // Without Yama this fails harmlessly; with it, a child may trace its parent only when allowed.
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  fs::path output = fs::temp_directory_path() / ("vkt-trace-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter++) + ".txt");
  std::optional<ChildProcess> strace;
  try {
    strace.emplace(
        ChildOptions{.args = {"strace", "-f", "-y", "-e", "trace=" + calls, "-e", "signal=none",
                              "-o", output.string(), "-p", std::to_string(::getpid())},
                     .err = Stream::pipe});
  } catch (const std::runtime_error& e) {
    why = e.what();
    return std::nullopt;
  }

  // strace says "Process N attached" on its standard error once it watches every thread.
  int err = strace->take_err();
  std::string said;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (said.find("attached") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{err, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    ssize_t n = ::read(err, buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err);
  if (said.find("attached") == std::string::npos) {
    strace.reset();  // killed and reaped
    std::error_code ec;
    fs::remove(output, ec);
    why = "strace can't watch this process: " + said;
    return std::nullopt;
  }
  return SyscallTrace(std::move(*strace), output);
}

SyscallTrace::~SyscallTrace() {
  if (strace_) stop();
}

std::vector<std::string> SyscallTrace::stop() {
  std::vector<std::string> lines;
  if (!strace_) return lines;
  // On SIGINT strace lets go of the process and writes out what it saw.
  strace_->signal(SIGINT);
  strace_->wait();
  strace_.reset();
  std::ifstream in(output_);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::error_code ec;
  fs::remove(output_, ec);
  return lines;
}

// The path strace shows for the descriptor of a line such as `fsync(3</a/b>) = 0`.
std::optional<fs::path> descriptor_path(std::string_view line) {
  std::size_t open = line.find('<');
  std::size_t close = line.find('>', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  return fs::path(line.substr(open + 1, close - open - 1));
}

bool file_flushed_before_rename(const std::vector<std::string>& calls, const fs::path& file) {
  fs::path target = canonical_or_same(file);
  std::vector<fs::path> flushed;
  bool renamed = false;
  for (const std::string& line : calls) {
    std::string_view name = call_name(line);
    if ((name == "fsync" || name == "fdatasync") && succeeded(line)) {
      if (auto path = descriptor_path(line)) flushed.push_back(canonical_or_same(*path));
      continue;
    }
    if (!name.starts_with("rename") || !succeeded(line)) continue;
    std::vector<std::string> paths = quoted_texts(line);
    if (paths.size() < 2 || canonical_or_same(paths.back()) != target) continue;
    // Every rename onto the file must carry flushed bytes.
    fs::path from = canonical_or_same(paths[paths.size() - 2]);
    if (std::find(flushed.begin(), flushed.end(), from) == flushed.end()) return false;
    renamed = true;
  }
  return renamed;
}

bool folder_flushed_after_rename(const std::vector<std::string>& calls, const fs::path& file) {
  fs::path target = canonical_or_same(file);
  fs::path folder = canonical_or_same(file.parent_path());
  bool renamed = false;
  for (const std::string& line : calls) {
    std::string_view name = call_name(line);
    if (name.starts_with("rename") && succeeded(line)) {
      std::vector<std::string> paths = quoted_texts(line);
      if (!paths.empty() && canonical_or_same(paths.back()) == target) renamed = true;
      continue;
    }
    if ((name == "fsync" || name == "fdatasync") && renamed && succeeded(line)) {
      // With -y strace shows a descriptor as 3</the/path>.
      std::size_t open = line.find('<');
      std::size_t close = line.find('>', open);
      if (open != std::string::npos && close != std::string::npos &&
          fs::path(line.substr(open + 1, close - open - 1)) == folder) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace vkt::test
