// The self-test behind "--selftest": every capability's worked example
// computed with its figures, every worked question asked in words, every
// catalogue formula typeset; the report on standard output and PASS or FAIL.
#pragma once

namespace ko::desktop {

// Runs the whole self-test without a window and prints its report; returns
// the exit code, 0 for PASS and 1 for FAIL. KESTRO_SELFTEST_VERBOSE (any
// value) keeps the texts of caught crashes and the "start {model}" lines on
// standard error.
int selftest_run();

}  // namespace ko::desktop
