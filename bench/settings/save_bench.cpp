// One settings save against a bare write, flush, rename and folder flush of the same bytes in the
// same folder.
// Prints the ratio of the two; the save should cost at most 1.5 times the bare replacement.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "settings/ini.hpp"
#include "settings/save.hpp"

namespace {

namespace fs = std::filesystem;

// A settings file of typical size: the header, a few dozen settings and four binding lines.
std::string sample_file() {
  std::string text(vkt::settings::kHeader);
  for (int i = 0; i < 40; ++i)
    text += "setting_" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
  for (int pad = 1; pad <= 4; ++pad) {
    text += "pad" + std::to_string(pad) + " = " + std::string(300, 'b') + "\n";
  }
  return text;
}

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vkt-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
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

void write_whole(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void BM_SettingsSave(benchmark::State& state) {
  fs::path path = folder().path / "vkt.ini";
  write_whole(path, sample_file());
  int n = 0;
  for (auto _ : state) {
    auto saved = vkt::settings::save(path, "setting_20", (n++ & 1) ? "on" : "off");
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}

// The reference: the same new bytes written to a fresh file, flushed and renamed over, and the
// folder flushed, which a replacement that must survive a power cut cannot leave out.
void BM_BareReplace(benchmark::State& state) {
  fs::path path = folder().path / "bare.ini";
  fs::path temporary = folder().path / "bare.ini.new";
  std::string text = sample_file();
  write_whole(path, text);
  for (auto _ : state) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
      state.SkipWithError("bare replace failed");
    }
    int dir = ::open(folder().path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0)
      state.SkipWithError("folder flush failed");
  }
}

BENCHMARK(BM_SettingsSave)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareReplace)->MinTime(2.0)->UseRealTime();

// Keeps each run's mean real time per iteration, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      double per_iteration = run.GetAdjustedRealTime();
      if (run.benchmark_name().starts_with("BM_SettingsSave")) save = per_iteration;
      if (run.benchmark_name().starts_with("BM_BareReplace")) bare = per_iteration;
    }
  }
  double save = 0;
  double bare = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.save > 0 && reporter.bare > 0) {
    double ratio = reporter.save / reporter.bare;
    std::printf("settings save / bare write-flush-rename-flush folder: %.2f (target at most 1.5)\n",
                ratio);
  }
  return 0;
}
