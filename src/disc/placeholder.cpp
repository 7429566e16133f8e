// Placeholder until the disc reader lands.
#include "disc/verdict.hpp"

namespace vkt::disc {

std::optional<std::string> disc_problem(const std::filesystem::path&) { return std::nullopt; }

}  // namespace vkt::disc
