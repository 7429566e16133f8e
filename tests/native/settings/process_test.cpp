// Saves from other processes: a saver killed at random moments, and a saver whose next
// temporary names are all taken.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "memory_dir.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"
#include "support/temp_dir.hpp"

namespace vkt::settings {
namespace {

namespace fs = std::filesystem;
using test::MemoryDir;
using test::read_file;
using test::TempDir;
using test::write_file;

// The saver program as a child process with its standard input and output as pipes.
class Saver {
 public:
  explicit Saver(std::vector<std::string> args) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    static std::string program = VKT_SETTINGS_SAVER;
    argv.push_back(program.data());
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Saver() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(in_);
    ::close(out_);
  }
  int pid() const { return pid_; }
  void send(std::string_view text) { (void)!::write(in_, text.data(), text.size()); }
  std::string read_all() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
      text.append(buffer, n);
    return text;
  }
  void kill_now() { ::kill(pid_, SIGKILL); }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

std::string version(const std::string& base, unsigned long n) {
  return base + "counter = " + std::to_string(n) + "\n";
}

TEST(SettingsCrash, KilledSaverLeavesOneCompleteVersion) {
  MemoryDir dir;
  fs::path path = dir / "vkt.ini";
  // A large file, so that a save that wrote in place could be caught half done.
  const std::string base =
      std::string(kHeader) + "padding = " + std::string(192 * 1024, 'p') + "\n";
  write_file(path, version(base, 0));

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  unsigned long last = 0;
  for (int kill = 0; kill < 200; ++kill) {
    // A forked copy of this process that saves until it is killed.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned long n = 1;; ++n) {
        if (!save(path, "counter", std::to_string(n))) ::_exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended on its own: " << status;

    std::string text = read_file(path);
    auto counter = raw_value(text, "counter");
    ASSERT_TRUE(counter.has_value()) << "after kill " << kill;
    ASSERT_EQ(text, version(base, std::stoul(*counter))) << "after kill " << kill;
    last = std::max(last, std::stoul(*counter));
  }
  EXPECT_GT(last, 0u) << "no saver ever finished a save";

  // Kills that landed inside a save left temporary files; they belong to other processes.
  std::vector<fs::path> foreign;
  for (const auto& item : fs::directory_iterator(dir.path())) {
    if (item.path() != path) foreign.push_back(item.path());
  }
  EXPECT_FALSE(foreign.empty()) << "no kill landed inside a save";
  ASSERT_TRUE(save(path, "counter", "done"));
  for (const auto& file : foreign)
    EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(read_file(path), base + "counter = done\n");
}

TEST(SettingsCrash, SaverWithEveryTemporaryNameTakenFailsAndChangesNothing) {
  MemoryDir dir;
  fs::path path = dir / "vkt.ini";
  write_file(path, "fps = 60\n");
  Saver saver({"once", path.string(), "fps", "120"});
  // A fresh process: its counter starts at 0. Its own stale files are cleaned before the first
  // name is chosen, so the names are taken by folders, which the cleaning leaves alone.
  for (int n = 0; n < 64; ++n) {
    fs::create_directory(
        dir / ("vkt.ini." + std::to_string(saver.pid()) + "-" + std::to_string(n) + ".new"));
  }
  saver.send("go\n");
  EXPECT_EQ(saver.read_all(), "can't save vkt.ini: no free name for the temporary file\n");
  EXPECT_NE(saver.wait(), 0);
  EXPECT_EQ(read_file(path), "fps = 60\n");

  Saver next({"once", path.string(), "fps", "120"});
  next.send("go\n");
  EXPECT_EQ(next.read_all(), "ok\n");
  EXPECT_EQ(read_file(path), "fps = 120\n");
}

}  // namespace
}  // namespace vkt::settings
