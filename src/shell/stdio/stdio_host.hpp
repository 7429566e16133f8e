// The headless host: one JSON call per line on standard input, one compact JSON answer or event
// per line on standard output. Used by tests, automation and the page's browser tests.
#pragma once

#include "launcher/app.hpp"

namespace vkt {

// Runs until standard input ends, answers what is outstanding, and returns the exit code (0).
int run_stdio_host(App& app);

}  // namespace vkt
