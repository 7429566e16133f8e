// A stand-in for the game executable vkt.exe, for the launcher's tests and its demo. It notes how
// it was started, may append lines to the game's log, runs for a while and exits with a chosen
// code. Single-threaded; its only other entry point is the SIGTERM handler.
//
// Told through its own environment:
//   VKT_STANDIN_RECORD  file to which one JSON line per start is appended (pid, arguments,
//                       working folder, every VKT_* variable); default: standin-record.jsonl
//                       in the working folder
//   VKT_STANDIN_LOG     text appended to vkt.log in VKT_DATA_DIR (else the working folder); the
//                       two characters \n stand for a line feed, and a last line feed is added
//   VKT_STANDIN_RUN_MS  how long to run before exiting, in milliseconds (default 0)
//   VKT_STANDIN_EXIT    the exit code (default 0)
// On POSIX the record also names every open descriptor and what it points to ("fds"), so tests
// can see what the game inherited.
// SIGTERM ends it at once, as the signal itself, so the launcher sees a process ended by it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t stop_asked = 0;

extern "C" void on_stop(int) {
  stop_asked = 1;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<long long> whole_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The environment as "NAME=value" texts in UTF-8. On Windows the C runtime's copy is in the
// local code page, so the system's own UTF-16 block is read instead.
std::vector<std::string> environment(char** envp) {
  std::vector<std::string> entries;
#ifdef _WIN32
  (void)envp;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    int length = static_cast<int>(std::wcslen(entry));
    int size = ::WideCharToMultiByte(CP_UTF8, 0, entry, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, entry, length, text.data(), size, nullptr, nullptr);
    entries.push_back(std::move(text));
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
#else
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
#endif
  return entries;
}

std::string record_line(int argc, char** argv, char** envp) {
  std::string line = "{\"pid\":";
#ifdef _WIN32
  line += std::to_string(::_getpid());
#else
  line += std::to_string(::getpid());
#endif
  line += ",\"args\":[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ',';
    line += json_text(argv[i]);
  }
  std::error_code ec;
  std::u8string cwd = std::filesystem::current_path(ec).u8string();
  line += "],\"cwd\":" + json_text(std::string(cwd.begin(), cwd.end())) + ",\"env\":{";
  std::map<std::string, std::string> vars;
  for (const std::string& entry : environment(envp)) {
    std::string_view text(entry);
    auto eq = text.find('=');
    if (!text.starts_with("VKT_") || eq == std::string_view::npos) continue;
    vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  bool first = true;
  for (const auto& [name, value] : vars) {
    if (!first) line += ',';
    first = false;
    line += json_text(name) + ":" + json_text(value);
  }
  line += "}";
#ifndef _WIN32
  // The listing's own descriptor is left out.
  line += ",\"fds\":{";
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(dir);
    bool first_fd = true;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == ".." || name == std::to_string(own)) continue;
      std::error_code unreadable;
      auto target = std::filesystem::read_symlink("/proc/self/fd/" + name, unreadable);
      if (!first_fd) line += ',';
      first_fd = false;
      line += json_text(name) + ":" + json_text(unreadable ? std::string("?") : target.string());
    }
    ::closedir(dir);
  }
  line += "}";
#endif
  return line + "}\n";
}

void append(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string log_text(std::string_view wanted) {
  std::string out;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] == '\\' && i + 1 < wanted.size() && wanted[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += wanted[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  std::signal(SIGTERM, on_stop);

  std::filesystem::path record = env("VKT_STANDIN_RECORD").value_or("standin-record.jsonl");
  append(record, record_line(argc, argv, envp));

  if (auto lines = env("VKT_STANDIN_LOG")) {
    std::filesystem::path dir = env("VKT_DATA_DIR").value_or(".");
    append(dir / "vkt.log", log_text(*lines));
  }

  long long run_ms = whole_number(env("VKT_STANDIN_RUN_MS")).value_or(0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop_asked) {
      std::signal(SIGTERM, SIG_DFL);
      std::raise(SIGTERM);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (stop_asked) {
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
  }
  return static_cast<int>(whole_number(env("VKT_STANDIN_EXIT")).value_or(0));
}
