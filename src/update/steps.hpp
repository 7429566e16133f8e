// Work done as ordered steps, each of which may leave something to undo when a later one fails.
// One thread runs one list.
#pragma once

#include <functional>
#include <span>

#include "update/install_failure.hpp"

namespace vkt::update {

struct Step {
  std::function<InstallOutcome()> run;
  std::function<void()> undo;  // empty: the step leaves nothing to undo
};

// Runs the steps in order until one fails. Then undoes the steps that had succeeded, the last
// first, and answers that failure. A step that throws fails with the exception's text.
InstallOutcome run_steps(std::span<const Step> steps);

}  // namespace vkt::update
