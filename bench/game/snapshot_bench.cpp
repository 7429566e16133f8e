// A snapshot over a worst-case game log against two plain reads of that log, 8 KiB at a time,
// in the same run. The log holds more than 4 MiB, every line of it a scale line to parse and no
// software adapter line, so both passes read the whole 4 MiB. Prints the ratio; the snapshot
// should cost no more than the two plain reads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/commands.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLimit = 4 * 1024 * 1024;

class NoHost final : public vkt::Services {
 public:
  void emit(std::string_view, const vkt::json&) override {}
  std::optional<fs::path> pick_file(std::string_view, std::string_view, std::string_view,
                                    const vkt::json&) override {
    return std::nullopt;
  }
  std::expected<void, std::string> open(std::string_view) override { return {}; }
  void window(vkt::WindowOp) override {}
  bool has_window() override { return false; }
};

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vkt-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    std::string line =
        "gs native: resolution scale 3x, capped: 4x asked; this GPU allows up to 3x "
        "(graphics memory)\n";
    std::string log;
    while (log.size() < kLimit + 4096)
      log += line;
    std::ofstream(path / "vkt.log", std::ios::binary) << log;
    std::ofstream(path / "vkt.ini", std::ios::binary) << "iso =\nscale = 3\n";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const Folder& folder() {
  static Folder f;
  return f;
}

using Clock = std::chrono::steady_clock;

// The log's first 4 MiB read twice through an 8 KiB buffer, nothing looked at.
void two_plain_reads(const fs::path& log) {
  static char buffer[8192];
  for (int pass = 0; pass < 2; ++pass) {
    std::FILE* file = std::fopen(log.c_str(), "rb");
    if (file == nullptr) std::abort();
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::size_t total = 0;
    while (total < kLimit) {
      std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
      if (got == 0) break;
      total += got;
    }
    benchmark::DoNotOptimize(buffer);
    std::fclose(file);
  }
}

template <typename Work>
double seconds(Work work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// The two are timed in turns and the fastest run of each is compared, so that other work on a
// shared machine slows neither side more than the other.
int main() {
  const Folder& f = folder();
  vkt::App app;
  app.game_dir = f.path;
  app.data_dir = f.path;
  NoHost host;
  const vkt::Command& snapshot = *vkt::find_command("snapshot");
  double best_snapshot = 1e9;
  double best_plain = 1e9;
  for (int round = 0; round < 200; ++round) {
    best_plain = std::min(best_plain, seconds([&] { two_plain_reads(f.path / "vkt.log"); }));
    best_snapshot = std::min(best_snapshot, seconds([&] {
                               auto answer =
                                   vkt::run_command(snapshot, app, vkt::json::object(), host);
                               if (!answer || (*answer)["scale"].is_null()) std::abort();
                               benchmark::DoNotOptimize(answer);
                             }));
  }
  std::printf("snapshot, worst-case 4 MiB log: %.3f ms\n", best_snapshot * 1e3);
  std::printf("two plain reads of that log:    %.3f ms\n", best_plain * 1e3);
  std::printf("snapshot / two plain reads: %.2f (target at most 1.0)\n",
              best_snapshot / best_plain);
  return 0;
}
