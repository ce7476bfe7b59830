#!/bin/sh
# Runs the main road on examples/ and shows what it made.
set -e
BUILD=${1:-build}
echo "The programs are built in $BUILD/bin; the main road joins this demo as its programs land."
