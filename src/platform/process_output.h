// Running a short-lived tool to its end with its standard output and error captured (the
// connection test's `ping`), under a time limit after which the tool is ended.
#pragma once

#include "platform/process.h"
#include "platform/test_seam.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {

struct OutputRunSpec {
    // Searched in the folders of PATH when it holds no "/".
    std::string program;
    std::vector<std::string> args; // each one argument, the program itself not included
};

struct OutputRun {
    // False when the time limit passed first; the process (with every process it started in its
    // group) was then ended and reaped, and `status` is none.
    bool finished = false;
    std::optional<ExitStatus> status;
    std::string out; // standard output as received (when the limit passed, what came until then)
    std::string err; // standard error likewise
};

// Starts the program without a console or terminal (its own session, standard input on the null
// device, no inherited descriptors), reads both outputs to their end and waits for its end, for at
// most `limit` counted from just after the start. Fails when the program cannot be started or an
// output cannot be read; in every case the process is reaped before this returns.
std::expected<OutputRun, OsError> run_with_output(const OutputRunSpec &spec,
                                                  std::chrono::steady_clock::duration limit);

// The clock the time limit is counted on: the steady clock, or a test's own.
using OutputRunClock = std::function<std::chrono::steady_clock::time_point()>;
TestSeam<OutputRunClock> &output_run_clock_seam();

// Counts the time limit of every run on `clock` while it lives (tests: a clock they move
// themselves; a run looks at it again at least once per `limit`, or once a minute).
using ScopedOutputRunClock = ScopedOverride<OutputRunClock, &output_run_clock_seam>;

} // namespace vx::platform
