// What the package signature's check adds to an install: check_signature (the package read back
// into memory, then Ed25519 on OpenSSL, Linux's path) and the portable verifier on the same bytes
// (Windows' path), against `sha256sum` of the same file, the digest the download already proves,
// in the same run. Prints times, ratios and the memory the check holds.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "common/ed25519.hpp"
#include "common/ed25519_portable.hpp"
#include "platform/files.hpp"
#include "update/signature.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double median_of_5(F&& run) {
  std::vector<double> times;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    if (!run()) std::exit(1);
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) << 20;
  fs::path dir = fs::temp_directory_path() / ("vkt-signature-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path package = dir / "package.zip";
  std::string bytes(size, '\0');
  std::mt19937_64 random(1);
  for (char& c : bytes)
    c = static_cast<char>(random());
  std::ofstream(package, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));

  // A throw-away key and the package's signature, by OpenSSL.
  std::array<std::uint8_t, 32> seed{};
  for (auto& b : seed)
    b = static_cast<std::uint8_t>(random());
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
  vkt::ed25519::PublicKey public_key{};
  std::size_t length = 32;
  EVP_PKEY_get_raw_public_key(key, public_key.data(), &length);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  vkt::ed25519::Signature signature{};
  length = 64;
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(context, signature.data(), &length,
                 reinterpret_cast<const unsigned char*>(bytes.data()), size);
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);

  vkt::update::Release release{
      "1.0.0", "http://127.0.0.1/p.zip", std::string(64, '0'), size, "", "", ""};
  release.signature = vkt::ed25519::to_base64(signature);
  vkt::update::Sources sources;
  sources.public_key = vkt::ed25519::to_base64(public_key);

  double check = median_of_5([&] { return bool(check_signature(release, package, sources)); });
  double portable = median_of_5([&] {
    auto read = vkt::platform::read_file(package);
    return read && vkt::ed25519::portable::verify(
                       public_key, std::as_bytes(std::span(read->data(), read->size())), signature);
  });
  std::string command = "sha256sum '" + package.string() + "' >/dev/null";
  double reference = median_of_5([&] { return std::system(command.c_str()) == 0; });
  fs::remove_all(dir);

  std::printf("signature check of a %zu MiB package (medians of 5, page cache warm):\n",
              size >> 20);
  std::printf("  check_signature (read back + OpenSSL Ed25519)  %.3f s  ratio %.2f\n", check,
              check / reference);
  std::printf("  read back + portable verifier (Windows' path) %.3f s  ratio %.2f\n", portable,
              portable / reference);
  std::printf("  sha256sum of the same file (reference)         %.3f s\n", reference);
  std::printf("  memory held while checking: the package, %zu MiB\n", size >> 20);
  return 0;
}
