// What the tests that run the stand-in game through the real launcher share: a game folder, the
// launcher's options that tell the stand-in how to run, and the starts it noted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {

class StandInRun : public ::testing::Test {
 protected:
  // A launcher whose game runs `run_ms` and exits with `code`, noting its starts in record_.
  HostOptions options(int run_ms, int code = 0) const {
    HostOptions out;
    out.game_dir = game_dir_;
    out.env = {{"VKT_STANDIN_RECORD", record_.string()},
               {"VKT_STANDIN_RUN_MS", std::to_string(run_ms)},
               {"VKT_STANDIN_EXIT", std::to_string(code)}};
    return out;
  }

  // The starts the stand-in noted, waiting up to 10 s for at least `count`.
  std::vector<json> starts(std::size_t count = 1) const {
    using namespace std::chrono_literals;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::vector<json> out;
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);)
        out.push_back(json::parse(line));
      if (out.size() >= count || std::chrono::steady_clock::now() > deadline) return out;
      std::this_thread::sleep_for(10ms);
    }
  }

  static json snapshot(StdioHost& host) { return host.request("snapshot")["value"]; }

  TempDir temp_;
  std::filesystem::path game_dir_ = temp_ / "game";
  std::filesystem::path record_ = temp_ / "starts.jsonl";
};

}  // namespace vkt::test
