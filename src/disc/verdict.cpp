/*
 * Decides what a disc image is from a few sector reads: the primary volume descriptor at sector
 * 16, the root directory's first sectors, and the first sector of SYSTEM.CNF. The descriptor gives
 * the declared volume size and the root's extent. The root is scanned for SYSTEM.CNF, whose text
 * is cleaned of control bytes. It either names the supported boot file, which passes only when the
 * image holds the declared size, or yields another boot name, which is copied into the caller's
 * buffer.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "disc/iso9660.hpp"
#include "disc/supported_disc.hpp"
#include "disc/verdict.hpp"

namespace vkt::disc {

namespace {

// The root scan stops after 16 sectors, however long the root claims to be.
constexpr std::size_t kRootScanLimit = 16 * kSectorSize;
constexpr std::string_view kSystemCnf = "SYSTEM.CNF";

bool names_system_cnf(const std::uint8_t* name, std::size_t length) {
  if (length < kSystemCnf.size()) return false;
  for (std::size_t i = 0; i < kSystemCnf.size(); ++i) {
    char c = static_cast<char>(name[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSystemCnf[i]) return false;
  }
  // A version after ';' is allowed, so SYSTEM.CNF;1 matches, but SYSTEM.CNFX does not.
  return length == kSystemCnf.size() || name[kSystemCnf.size()] == ';';
}

struct Extent {
  std::uint32_t sector;
  std::uint32_t length;
};

// The first root record naming SYSTEM.CNF within the first 16 sectors of the root directory.
// Nothing when there is none or a sector can't be read.
std::optional<Extent> find_system_cnf(const ReadExactly& read, Extent root) {
  std::array<std::uint8_t, kSectorSize> sector;
  for (std::uint64_t offset = 0; offset < root.length && offset < kRootScanLimit;
       offset += kSectorSize) {
    // A root length of 5000 gives offsets 0, 2048 and 4096: three sectors from root.sector onward.
    std::uint64_t at = (root.sector + offset / kSectorSize) * kSectorSize;
    if (!read(at, sector.data(), sector.size())) return std::nullopt;
    std::size_t pos = 0;
    while (pos + kRecordFixedSize <= kSectorSize) {
      std::uint8_t length = sector[pos];
      // A zero length byte ends this sector's records, and the scan moves on to the next sector.
      if (length == 0) break;
      std::size_t name_length = sector[pos + kRecordNameLength];
      std::size_t name_end = pos + kRecordFixedSize + name_length;
      if (name_length >= kSystemCnf.size() && name_end <= kSectorSize &&
          names_system_cnf(&sector[pos + kRecordFixedSize], name_length)) {
        return Extent{le32(&sector[pos + kRecordExtent]), le32(&sector[pos + kRecordDataLength])};
      }
      pos += length;
    }
  }
  return std::nullopt;
}

// Copies the boot file named after the first BOOT2 into `name` (see disc_verdict).
void copy_boot_name(std::string_view text, char* name, std::size_t name_size) {
  std::size_t boot = text.find("BOOT2");
  if (boot == std::string_view::npos) return;
  std::size_t start = text.find_first_of("\\:", boot);
  // A BOOT2 with no backslash or colon after it leaves the name empty.
  if (start == std::string_view::npos || name_size == 0) return;
  // Skips the whole run of separators: `BOOT2 = cdrom0:\ABCD_123.45;1` gives ABCD_123.45 once the
  // ';' cut below is applied.
  start = text.find_first_not_of("\\:", start);
  std::string_view rest = start == std::string_view::npos ? std::string_view() : text.substr(start);
  rest = rest.substr(0, rest.find_first_of(";\r\n "));
  std::size_t count = std::min(rest.size(), name_size - 1);
  std::memcpy(name, rest.data(), count);
  name[count] = '\0';
}

}  // namespace

Verdict disc_verdict(const ReadExactly& read, std::uint64_t image_size, char* name,
                     std::size_t name_size, std::uint64_t* declared_size) {
  if (name_size > 0) name[0] = '\0';
  if (declared_size != nullptr) *declared_size = 0;

  std::array<std::uint8_t, kSectorSize> sector;
  if (!read(kVolumeDescriptorOffset, sector.data(), sector.size()) || !is_primary_volume(sector)) {
    return Verdict::no_volume;
  }
  std::uint64_t declared =
      std::uint64_t{le32(&sector[kPvdVolumeBlocks])} * std::uint64_t{le16(&sector[kPvdBlockSize])};
  if (declared_size != nullptr) *declared_size = declared;

  Extent root{le32(&sector[kPvdRootExtent]), le32(&sector[kPvdRootLength])};
  if (root.length == 0) return Verdict::no_system_cnf;
  std::optional<Extent> cnf = find_system_cnf(read, root);
  if (!cnf) return Verdict::no_system_cnf;
  // Only SYSTEM.CNF's first sector is read, so any text past 2048 bytes is ignored.
  if (!read(std::uint64_t{cnf->sector} * kSectorSize, sector.data(), sector.size())) {
    return Verdict::no_system_cnf;
  }

  std::string text(reinterpret_cast<const char*>(sector.data()),
                   std::min<std::size_t>(cnf->length, kSectorSize));
  // The text ends at the first zero byte; without one, find returns npos and min keeps the whole
  // text.
  text.resize(std::min(text.size(), text.find('\0')));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  }

  if (text.find(kSupportedBootFile) != std::string::npos) {
    // A declared size of 0, from a zero block count or block size, counts as incomplete.
    return declared != 0 && image_size >= declared ? Verdict::supported : Verdict::incomplete;
  }
  copy_boot_name(text, name, name_size);
  return Verdict::other_disc;
}

}  // namespace vkt::disc
