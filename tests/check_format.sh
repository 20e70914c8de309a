#!/bin/sh
# Checks that every C++ file of the tree, and the C of the benchmarks' floor programs, is laid out
# as .clang-format says, with the clang-format of Debian 12 (another version lays some constructs
# out differently, so it is skipped rather than compared). Usage: check_format.sh SOURCE_DIR
set -eu
cd "$1"
format=$(command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "SKIP: clang-format-14 not found (Debian: clang-format-14)"
  exit 77
fi
files=$(find src tests fuzz bench tools -name '*.cpp' -o -name '*.h' -o -name '*.c' | LC_ALL=C sort)
if ! "$format" --dry-run -Werror $files; then
  echo "Some files are not formatted; run: $format -i FILE..."
  exit 1
fi
echo "$(echo "$files" | wc -l) C and C++ files formatted as .clang-format says"
