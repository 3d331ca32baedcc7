#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and the tests, and runs every test.
# Tests run with HOME pointed at a temporary folder (see tests/support), never at the real one.
# The test run installs Ardour as well, and ardour_render must then run rather than skip.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$REPO_ROOT/scripts/setup.sh" --test-host
export SORBEL_REQUIRE_ARDOUR=1
# The benchmarks are not run here, so they are not built either (a cold build spends its time on
# what the tests need); SORBEL_BUILD_BENCH=ON in the environment builds them as well.
# SORBEL_STATE_TSAN_RUNNER=ON adds the state chunk's ThreadSanitizer runner and its test (half as
# much compile work again on a cold build); CI turns it on.
cmake -S "$REPO_ROOT" -B "$REPO_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DSORBEL_BUILD_BENCH="${SORBEL_BUILD_BENCH:-OFF}" \
      -DSORBEL_STATE_TSAN_RUNNER="${SORBEL_STATE_TSAN_RUNNER:-OFF}"
cmake --build "$REPO_ROOT/build" -j "$JOBS"
ctest --test-dir "$REPO_ROOT/build" --output-on-failure -j "$JOBS"
