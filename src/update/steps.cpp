#include "update/steps.hpp"

#include <exception>

namespace vkt::update {

InstallOutcome run_steps(std::span<const Step> steps) {
  std::size_t done = 0;
  InstallOutcome outcome;
  for (; done < steps.size(); ++done) {
    try {
      outcome = steps[done].run();
    } catch (const std::exception& error) {
      outcome = std::unexpected(install_failure(error.what()));
    }
    if (!outcome) break;
  }
  if (outcome) return outcome;
  while (done > 0) {
    const Step& step = steps[--done];
    if (!step.undo) continue;
    try {
      step.undo();
    } catch (...) {
      // Undoing is best effort: the failure that started it is the one to report.
    }
  }
  return outcome;
}

}  // namespace vkt::update
