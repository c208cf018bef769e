#!/bin/sh
# Configures, builds and runs every test. Run from the repository's top folder.
set -e
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j2
