#!/bin/sh
# Runs every benchmark in bench/ beside its peer. The machine may be shared:
# the load average is shown before each one (compare runs taken at like load).
set -e
BUILD=${1:-build-bench}
for b in "$BUILD"/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b"): load average $(cut -d' ' -f1-3 /proc/loadavg)"
  "$b"
done
