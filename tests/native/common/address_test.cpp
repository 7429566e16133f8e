// The one rule for an address lying under another, as the backup's download and the page's
// project links use it.
#include <gtest/gtest.h>

#include "common/address.hpp"

namespace vkt {
namespace {

TEST(Address, LiesUnderItsBaseOnlyWithoutClimbingOut) {
  const std::string project = "https://github.test/o/r";
  const std::string downloads = project + "/releases/download/";
  struct Case {
    std::string address;
    std::string base;
    bool under;
  };
  const Case cases[] = {
      {project, project, true},
      {project + "/issues", project, true},
      {project + "?tab=readme", project, true},
      {project + "#install", project, true},
      {project + "-fork/issues", project, false},  // another repository's name begins the same
      {"https://github.test/o/other", project, false},
      {downloads + "v1/p.zip", downloads, true},
      {downloads + "../../../evil/p.zip", downloads, false},
      {downloads + "v1/%2E%2E/p.zip", downloads, false},
      {downloads + "v1/%2e./p.zip", downloads, false},
      {downloads + "v1\\..\\p.zip", downloads, false},
      {"http://github.test/o/r/releases/download/p.zip", downloads, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(address_lies_under(c.address, c.base), c.under) << c.address << " under " << c.base;
  }
}

}  // namespace
}  // namespace vkt
