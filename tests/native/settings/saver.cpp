// A second process that saves settings, for the tests: `saver once PATH NAME VALUE` waits for a
// line on standard input and then saves once, printing "ok" or the error; `saver loop PATH`
// saves the setting `counter` with 1, 2, 3, ... until it is killed, and after its first save
// creates the file READY when one is named (`saver loop PATH [READY]`).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "settings/save.hpp"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "once" && argc == 5) {
    std::string go;
    std::getline(std::cin, go);
    auto saved = vkt::settings::save_setting(argv[2], argv[3], argv[4]);
    std::cout << (saved ? std::string("ok") : saved.error()) << std::endl;
    return saved ? 0 : 1;
  }
  if (mode == "loop" && (argc == 3 || argc == 4)) {
    for (unsigned long n = 1;; ++n) {
      auto saved = vkt::settings::save(argv[2], "counter", std::to_string(n));
      if (!saved) {
        std::cerr << saved.error() << std::endl;
        return 3;
      }
      if (n == 1 && argc == 4) std::ofstream(argv[3]).put('r');
    }
  }
  std::cerr << "usage: saver once PATH NAME VALUE | saver loop PATH [READY]" << std::endl;
  return 2;
}
