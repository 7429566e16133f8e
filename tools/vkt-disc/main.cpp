// vkt-disc: the maintainer's look at a disc image with the launcher's own readers.
//   vkt-disc verdict IMAGE          the player's sentence, or nothing when the image passes
//   vkt-disc files IMAGE            path<TAB>extent<TAB>size per file, in walk order
//   vkt-disc fingerprint IMAGE      digest, file count and first unknown file ("-": none)
//   vkt-disc table IMAGE [FILE]     the supported-disc data file for a clean dump
// Exit codes: 0 done, 1 not usable / not the supported files, 2 bad use or a failed read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/fingerprint.hpp"
#include "disc/verdict.hpp"
#include "disc/walk.hpp"
#include "platform/file_reader.hpp"
#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;
using vkt::disc::DiscError;
using vkt::disc::Failure;

constexpr std::string_view kUsage =
    "usage: vkt-disc verdict IMAGE | files IMAGE | fingerprint IMAGE | table IMAGE [FILE]\n";

int fail(std::string_view message, int code) {
  std::cerr << "vkt-disc: " << message << '\n';
  return code;
}

int report(const DiscError& error, std::string_view what) {
  switch (error.kind) {
    case Failure::not_usable:
      return fail("not usable", 1);
    case Failure::not_supported_files:
      return fail("not the supported files", 1);
    case Failure::stopped:
      return fail("stopped", 1);
    case Failure::io_error:
      break;
  }
  return fail(std::string(what) + ": " + error.message, 2);
}

int verdict(const fs::path& image) {
  if (std::optional<std::string> problem = vkt::disc::disc_problem(image)) {
    std::cout << *problem << '\n';
  }
  return 0;
}

int files(const vkt::disc::Image& image, const fs::path& path) {
  auto listed = vkt::disc::disc_files(image);
  if (!listed) return report(listed.error(), path.string());
  std::string out;
  for (const vkt::disc::DiscFile& file : *listed) {
    out += file.path + '\t' + std::to_string(file.extent) + '\t' + std::to_string(file.size) + '\n';
  }
  std::cout << out;
  return 0;
}

int fingerprint(const vkt::disc::Image& image, const fs::path& path) {
  auto result =
      vkt::disc::fingerprint_disc(image, [](std::uint64_t, std::uint64_t) { return true; });
  if (!result) return report(result.error(), path.string());
  std::cout << vkt::sha256_hex(result->digest) << ' ' << result->count << ' '
            << result->first_unknown.value_or("-") << '\n'
            << (vkt::disc::is_supported_fingerprint(result->digest) ? "the supported disc"
                                                                    : "not the supported disc")
            << '\n';
  return 0;
}

int write_table(const vkt::disc::Image& image, const fs::path& path,
                std::optional<fs::path> out_path) {
  auto table = vkt::disc::disc_table(image, [](std::uint64_t, std::uint64_t) { return true; });
  if (!table) return report(table.error(), path.string());

  std::string text =
      "# The supported disc, Velmoor Torvane (USA), QVUS-40418: the fingerprint of its files and\n"
      "# the known-file table (the first four bytes, big-endian, of the SHA-256 of each file\n"
      "# record, sorted). Written by `vkt-disc table IMAGE FILE` from a clean dump of the disc;\n"
      "# the build embeds it. Do not edit by hand.\n";
  text += "fingerprint " + vkt::sha256_hex(table->fingerprint) + '\n';
  text += "files " + std::to_string(table->known.size()) + '\n';
  char line[32];
  for (std::uint32_t entry : table->known) {
    std::snprintf(line, sizeof line, "known %08x\n", entry);
    text += line;
  }
  if (!out_path) {
    std::cout << text;
    return 0;
  }
  // A failure leaves the old table whole.
  if (auto written = vkt::platform::replace_file(*out_path, text); !written) {
    return fail("can't write " + out_path->string() + ": " + written.error().message, 2);
  }
  std::cerr << "vkt-disc: wrote " << out_path->string() << " (" << table->known.size()
            << " files)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() < 2 || (args[0] != "table" && args.size() != 2) || args.size() > 3) {
    std::cerr << kUsage;
    return 2;
  }
  fs::path path(args[1]);
  if (args[0] == "verdict") return verdict(path);

  auto file = vkt::platform::FileReader::open(path);
  if (!file) return fail(path.string() + ": " + file.error().message, 2);
  auto image = vkt::disc::image_of(*file);
  if (!image) return fail(path.string() + ": " + image.error(), 2);
  if (args[0] == "files") return files(*image, path);
  if (args[0] == "fingerprint") return fingerprint(*image, path);
  if (args[0] == "table") {
    return write_table(*image, path,
                       args.size() == 3 ? std::optional<fs::path>(args[2]) : std::nullopt);
  }
  std::cerr << kUsage;
  return 2;
}
