#!/bin/sh
# Runs the main road on a copy of examples/ in BUILD/demo/ and shows each
# document it made as plain text, through doctext (the plain-text export).
#
#   sh tools/demo.sh [build-dir]      (what `make demo` runs after building)
#
# Everything stays in BUILD/demo/: the sample documents, the generated
# documents (.qvr, .qhr), their plain-text copies (.txt) and what each
# program printed (.log). Hebrew text is shown in code page 862 turned into
# UTF-8, in its stored (visual) order, as the programs show it on screen.
set -e
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
BIN="$BUILD/bin"
HERE=$(cd "$(dirname "$0")/.." && pwd)
OUT="$BUILD/demo"

for p in qvcont qvindx qvlexi doctext; do
  if [ ! -x "$BIN/$p" ]; then echo "$p is not built in $BIN"; exit 1; fi
done

rm -rf "$OUT"
mkdir -p "$OUT"
cp "$HERE"/examples/*.qvr "$HERE"/examples/*.qhr "$HERE"/examples/*.lst "$HERE"/examples/*.skf "$OUT"/
cd "$OUT"

# run LOG PROGRAM ARGS...: runs a program in the demo directory, with what it
# prints kept in LOG and no keys to read; stops the demo when it fails.
run() {
  log=$1
  shift
  if ! "$BIN/$@" </dev/null >"$log" 2>&1; then
    echo "failed: $*  (see $OUT/$log)"
    cat "$log"
    exit 1
  fi
}

# show DOC WHAT COMMAND [MAX]: what the document is and which command made
# it, then its plain-text copy (doctext DOC NAME.txt), indented.
# Empty lines are left out; at most MAX lines (default 40) are shown.
show() {
  txt="${1%.*}.txt"
  "$BIN/doctext" "$1" "$txt" </dev/null >/dev/null 2>&1
  max=${4:-40}
  echo
  echo "== $2"
  echo "   $1, made by: $3"
  LC_ALL=C tr -d '\r' <"$txt" | iconv -f CP862 -t UTF-8 | sed -e '/^ *$/d' -e 's/^/    /' >"$txt.shown"
  head -n "$max" "$txt.shown"
  if [ "$(wc -l <"$txt.shown")" -gt "$max" ]; then echo "    ... (the whole text: $OUT/$txt)"; fi
  rm -f "$txt.shown"
}

echo "Demo of the companion programs on the sample book in examples/."
echo "Results in $OUT/: the generated documents (.qvr, .qhr), their plain-text"
echo "copies made by doctext (.txt), and what each program printed (.log)."

run contents.log qvcont book.lst contents.qvr f ""
show contents.qvr "table of contents of the sample book (pages run on)" 'qvcont book.lst contents.qvr f ""'

run hebcont.log qvcont hebrew.lst hebcont.qhr T ""
show hebcont.qhr "table of contents of the Hebrew sample (each document from its own first page)" \
  'qvcont hebrew.lst hebcont.qhr T ""'

run index.log qvindx book.lst index.qvr 1 f ""
show index.qvr "index of the sample book: index commands and underlined words (mask 1)" \
  'qvindx book.lst index.qvr 1 f ""'

run lexicon.log qvlexi book.lst lexicon.qvr words.skf ""
show lexicon.qvr "lexicon: every body line of the book, sorted" 'qvlexi book.lst lexicon.qvr words.skf ""' 20

echo
echo "About the lexicon: words.skf is its sort-key file. Its first line is empty:"
echo "the keys are fixed columns of each line. Its one key line AU-1-1 means"
echo "type A (text, as it stands), U (up: ascending), from column 1, 1 column"
echo "long: the lines are sorted by their first character (a blank comes first)."
echo "While it works, qvlexi prints its progress as letters (kept in"
echo "$OUT/lexicon.log): 'i' for every 32 lines taken in, 's' for every 32"
echo "comparisons of the sort, 'o' for every 32 lines written out, then"
echo "\"Successful sort\"."
echo
echo "Each plain-text copy was made by: doctext <document> <document>.txt"
