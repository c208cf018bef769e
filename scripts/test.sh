#!/bin/sh
# Configures, builds and runs every test. Run from the repository's top folder.
set -e
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
if ! ctest --test-dir build --output-on-failure -j2; then
  # The failed assertions again, last, so that they are not lost in the long
  # output above (a test's own output can run to thousands of lines).
  echo "=== failed assertions"
  grep -h -A8 -E ': Failure$|^\[  FAILED  \]|^autoplay: line|Segmentation|Aborted|Timeout' \
    build/Testing/Temporary/LastTest.log | grep -v 'Complete!' | tail -150 || true
  exit 1
fi
