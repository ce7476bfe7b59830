#!/usr/bin/env bash
# Runs fuzz targets for a set time each, several at once, on their seed
# corpora and dictionaries; one summary line a target (executions, cov:, ft:)
# and a failure for any finding or a target that did not run.
#
#   fuzz/run.sh <build dir> <seconds> <parallel> <work dir> [target...]
#
# Without targets every fuzz_* of <build dir>/fuzz runs. Findings are left as
# <work dir>/<target>/crash-*, timeout-*, oom-*; logs as <work dir>/<target>.log.
set -uo pipefail
# (all in one function: bash has read it whole before it runs, so the script
# may change while a long campaign runs)
main() {
HERE="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 4 ] || { echo "usage: fuzz/run.sh <build dir> <seconds> <parallel> <work dir> [target...]" >&2; return 2; }
SECONDS_EACH="$2" PAR="$3"
# Absolute paths: the targets work in a scratch directory of their own.
[ -d "$1/fuzz" ] || { echo "fuzz: no fuzz targets in $1/fuzz" >&2; return 1; }
BUILD="$(cd "$1" && pwd)"
mkdir -p "$4" && WORK="$(cd "$4" && pwd)" || return 1
shift 4
if [ $# -eq 0 ]; then
  set -- $(cd "$BUILD/fuzz" && ls fuzz_* 2>/dev/null | grep -v '\.' || true)
fi
[ $# -gt 0 ] || { echo "fuzz: no fuzz targets built" >&2; return 1; }
mkdir -p "$WORK"
python3 "$HERE/make_corpus.py" "$HERE/.." "$WORK/seeds" "$BUILD/bin" || return 1

dict_of() {
  case "$1" in
    fuzz_dcatoqv) echo dca ;;
    fuzz_qvtodca|fuzz_docutil|fuzz_convert45) echo document ;;
    fuzz_qvcont|fuzz_qvindx|fuzz_qvlexi) echo list ;;
    *) echo "${1#fuzz_}" ;;
  esac
}

one() {
  local t="$1" dir="$WORK/$1" d
  mkdir -p "$dir/corpus"
  [ -d "$WORK/seeds/$t" ] && cp -n "$WORK/seeds/$t"/* "$dir/corpus/" 2>/dev/null
  d="$HERE/dict/$(dict_of "$t").dict"
  local dictarg=()
  [ -f "$d" ] && dictarg=(-dict="$d")
  nice -n 10 "$BUILD/fuzz/$t" "${dictarg[@]}" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2560 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" 2>&1 | cat >"$WORK/$t.log"
  # (through a pipe: the targets cap the size of the files they write)
  echo "${PIPESTATUS[0]}" >"$dir/rc"
}

running=0
for t in "$@"; do
  [ -x "$BUILD/fuzz/$t" ] || { echo "fuzz: $t not built" >&2; return 1; }
  one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$PAR" ]; then wait -n; running=$((running - 1)); fi
done
wait

bad=0
printf '%-20s %12s %8s %8s  %s\n' target executions cov ft result
for t in "$@"; do
  log="$WORK/$t.log"
  rc=$(cat "$WORK/$t/rc" 2>/dev/null || echo 1)
  runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  last=$(grep -a -E '^#[0-9]+' "$log" | grep -a 'cov:' | tail -1)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*')
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*')
  res=ok
  if [ "$rc" != 0 ] || ls "$WORK/$t"/crash-* "$WORK/$t"/timeout-* "$WORK/$t"/oom-* "$WORK/$t"/leak-* >/dev/null 2>&1; then
    res="FINDING (see $log)"
    bad=1
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$res"
done
return $bad
}; main "$@"; exit $?
