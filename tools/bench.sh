#!/bin/sh
# Runs every benchmark in bench/ beside its peer: each regular executable file
# of <build>/bench (one for each bench/*_bench.cpp, whoever added it). The
# machine may be shared: the load average is shown before and after each one
# (compare runs taken at like load); each benchmark prints its own ratios.
BUILD=${1:-build-bench}
status=0
found=0
for b in "$BUILD"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b"): load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if ! "$b"; then
    echo "== $(basename "$b") FAILED"
    status=1
  fi
  echo "== $(basename "$b") done: load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
[ "$found" = 1 ] || { echo "no benchmarks under $BUILD/bench"; exit 1; }
exit $status
