#!/bin/sh
# Fails when a tracked C++ source differs from the style of .clang-format
# (clang-format 14); lists each place it would change.
#
#   sh tools/check_format.sh
set -e
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 "$CLANG_FORMAT" --style=file --dry-run -Werror
echo "format: every source is in the house style"
