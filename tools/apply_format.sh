#!/bin/sh
# Rewrites every tracked C++ source in the style of .clang-format
# (clang-format 14), in place. Commit the result on its own.
#
#   sh tools/apply_format.sh
set -e
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 "$CLANG_FORMAT" --style=file -i
