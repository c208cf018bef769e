#!/bin/sh
# Reports the C++ sources a clang-format pass (with .clang-format) would
# change, with the number of changed lines of each, and fails when there are
# any. Arguments: files to check (default: every tracked .h and .cpp).
# CLANG_FORMAT names the program (default: clang-format).
set -eu
cd "$(dirname "$0")/../.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null 2>&1 || { echo "check-format: no $format" >&2; exit 2; }
if [ "$#" -eq 0 ]; then
  set -- $(git ls-files '*.h' '*.cpp')
fi
files=0
lines=0
for file in "$@"; do
  changed=$("$format" --style=file "$file" | diff "$file" - | grep -c '^[<>]' || true)
  if [ "$changed" -gt 0 ]; then
    echo "$file: $changed lines"
    files=$((files + 1))
    lines=$((lines + changed))
  fi
done
if [ "$files" -gt 0 ]; then
  echo "check-format: a format pass would change $lines lines in $files of $# files"
  exit 1
fi
echo "check-format: $# files formatted"
