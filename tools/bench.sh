#!/bin/sh
# Runs every benchmark in bench/ beside its peer.
set -e
BUILD=${1:-build-bench}
for b in "$BUILD"/bench/*; do [ -x "$b" ] && "$b"; done
