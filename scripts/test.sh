#!/bin/sh
# Configures, builds and runs every test. Run from the repository's top folder.
# Builds through ccache when it is installed, as scripts/play.sh does, so that
# a fresh clone on a machine that built before compiles little.
set -e
launcher=
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
  # Paths under the clone are hashed relative to it: another clone's build
  # serves this one.
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_BASEDIR
fi
# shellcheck disable=SC2086 # optional words
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release $launcher
cmake --build build
if ! ctest --test-dir build --output-on-failure -j2; then
  # The failed assertions again, last, so that they are not lost in the long
  # output above (a test's own output can run to thousands of lines).
  echo "=== failed assertions"
  grep -h -A8 -E ': Failure$|^\[  FAILED  \]|^autoplay: line|Segmentation|Aborted|Timeout' \
    build/Testing/Temporary/LastTest.log | tail -150 || true
  exit 1
fi
