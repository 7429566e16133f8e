// A save from another process whose next temporary names are all taken.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "memory_dir.hpp"
#include "support/temp_dir.hpp"

namespace vkt::settings {
namespace {

namespace fs = std::filesystem;
using test::MemoryDir;
using test::read_file;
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

TEST(SettingsSaver, EveryTemporaryNameTakenFailsAndChangesNothing) {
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
