#!/bin/sh
# Reports the C++ sources a clang-format pass (with .clang-format) would
# change, with the number of changed lines of each, and fails when there are
# any. Arguments: files to check (default: every tracked .h and .cpp).
# CLANG_FORMAT names the program (default: clang-format).
#
# One clang-format run checks many files at once (--dry-run --Werror); only the
# files it names are diffed for the line counts, so a clean tree takes seconds.
set -eu
cd "$(dirname "$0")/../.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null 2>&1 || { echo "check-format: no $format" >&2; exit 2; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if [ "$#" -eq 0 ]; then
  git ls-files -z '*.h' '*.cpp' >"$list"
else
  printf '%s\0' "$@" >"$list"
fi
total=$(tr -cd '\0' <"$list" | wc -c)
# clang-format names each file it would change in lines "FILE:LINE:COL: error: ...".
unformatted=$(xargs -0 -n 100 -P 2 "$format" --style=file --dry-run --Werror <"$list" 2>&1 |
  sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: .*/\1/p' | sort -u)
if [ -z "$unformatted" ]; then
  echo "check-format: $total files formatted"
  exit 0
fi
files=0
lines=0
for file in $unformatted; do
  changed=$("$format" --style=file "$file" | diff "$file" - | grep -c '^[<>]' || true)
  echo "$file: $changed lines"
  files=$((files + 1))
  lines=$((lines + changed))
done
echo "check-format: a format pass would change $lines lines in $files of $total files"
echo "check-format: run clang-format -i on them (or tools/format/check-format.sh FILE... to recheck)"
exit 1
