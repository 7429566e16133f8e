// Downloading and verifying an update package against the tools a maintainer would use: the
// launcher's download (digest computed while writing, one pass) over loopback against
// `curl -o` followed by `sha256sum` of the same file, in the same run. Prints the ratio.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "update/download.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The package is 256 MiB (268,435,456 bytes); the same value is the length the server declares and
// the size the release expects.
constexpr std::size_t kSize = 256u << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string sha256_of_file(const fs::path& file) {
  // The path is put in single quotes for the shell. sha256sum prints the 64 hex characters of the
  // digest first, so only those are read. The zeroed 65th byte ends the string. Fewer than 64
  // bytes ends the program.
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char digest[65] = {};
  if (pipe == nullptr || std::fread(digest, 1, 64, pipe) != 64) std::exit(1);
  ::pclose(pipe);
  return digest;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("vkt-download-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path source = dir / "package.zip";
  {
    // The fixed seed 1 writes the same bytes on every run. Each block is 2^17 words of 8 bytes, 1
    // MiB, so 256 blocks fill kSize.
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(source, std::ios::binary);
    for (std::size_t written = 0; written < kSize; written += block.size() * 8) {
      for (auto& word : block)
        word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
  }
  // The expected digest comes from sha256sum, so the launcher's download is checked against the
  // same tool the reference uses.
  std::string digest = sha256_of_file(source);

  httplib::Server server;
  server.Get("/package.zip", [&](const httplib::Request&, httplib::Response& res) {
    // Each request opens its own stream, so requests never share a read position.
    auto file = std::make_shared<std::ifstream>(source, std::ios::binary);
    res.set_content_provider(
        kSize, "application/zip", [file](size_t offset, size_t length, httplib::DataSink& sink) {
          static thread_local std::vector<char> buffer(1 << 20);
          file->seekg(static_cast<std::streamoff>(offset));
          file->read(buffer.data(), static_cast<std::streamsize>(std::min(length, buffer.size())));
          sink.write(buffer.data(), static_cast<size_t>(file->gcount()));
          return true;
        });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  // This waits until the server listens, so the first download is not refused.
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/package.zip";

  // The release names the loopback address, the expected digest and the size; its other three
  // strings stay empty.
  vkt::update::Release release{"1.0.0", url, digest, kSize, "", "", ""};
  std::vector<double> ours, reference;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto done = vkt::update::download_package(release, dir / "ours.zip");
    ours.push_back(seconds_since(start));
    if (!done) {
      std::fprintf(stderr, "download failed: %s\n", done.error().detail.c_str());
      return 1;
    }

    start = Clock::now();
    // The reference time covers curl's download and then sha256sum of the result, compared against
    // the same digest.
    std::string command = "curl -s -o '" + (dir / "curl.zip").string() + "' " + url;
    if (std::system(command.c_str()) != 0) return 1;
    if (sha256_of_file(dir / "curl.zip") != digest) return 1;
    reference.push_back(seconds_since(start));
    // Both files are removed, so every round writes them afresh.
    fs::remove(dir / "ours.zip");
    fs::remove(dir / "curl.zip");
  }
  server.stop();
  thread.join();
  fs::remove_all(dir);

  std::sort(ours.begin(), ours.end());
  std::sort(reference.begin(), reference.end());
  // With three sorted times, index 1 is the median. A ratio above 1.2 means the launcher took more
  // than 20 % longer.
  double ratio = ours[1] / reference[1];
  std::printf("download+verify 256 MiB: launcher %.3f s, curl -o + sha256sum %.3f s (medians)\n",
              ours[1], reference[1]);
  std::printf("ratio %.2f (target <= 1.20): %s\n", ratio, ratio <= 1.2 ? "met" : "NOT met");
  return 0;
}
