#!/bin/sh
# Runs the main road on a temporary copy of examples/ and shows what it made.
#
#   sh tools/demo.sh [build-dir]      (what `make demo` runs after building)
#
# A generated document is shown one line record a line: the six-character
# line header, then the text. Control bytes are shown as <XX> (<02> the
# leader flag, <03> the paragraph mark, <C2>/<C3> the same in Hebrew); Hebrew
# text goes through code page 862 in its stored (visual) order, with the
# Hebrew-mode blank, digits and punctuation shown as their plain forms.
set -e
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
BIN="$BUILD/bin"
HERE=$(cd "$(dirname "$0")/.." && pwd)

WORK=$(mktemp -d /tmp/qvdemo.XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM
cp "$HERE"/examples/*.qvr "$HERE"/examples/*.qhr "$HERE"/examples/*.lst "$HERE"/examples/*.skf "$WORK"/

# sed script: control bytes made visible.
VIS="$WORK/visible.sed"
: >"$VIS"
for h in 00 01 02 03 04 05 06 07 08 09 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \
         7F C0 C1 C2 C3 C4 C5 C6 C7; do
  printf 's/\\x%s/<%s>/g\n' "$h" "$h" >>"$VIS"
done

# show_doc FILE: the body of a generated document, readably.
show_doc() {
  lang=$(head -c 26 "$1" | tail -c 2)
  echo
  echo "---- $(basename "$1"): language $lang; five header records, then the body ----"
  if [ "$lang" = "02" ]; then
    to_plain() { LC_ALL=C tr '\240-\277' '\040-\077' | LC_ALL=C tr '\233-\237\320-\324' '[\\]^_@{|}~'; }
  else
    to_plain() { cat; }
  fi
  tail -n +6 "$1" | LC_ALL=C tr -d '\r' | LC_ALL=C sed -n '/^$/q;p' | LC_ALL=C sed -f "$VIS" | to_plain |
    iconv -f CP862 -t UTF-8 | sed 's/^\(......\)/  \1  /'
  if tail -n +6 "$1" | LC_ALL=C tr -d '\r' | grep -q '^$'; then echo "  (the empty end record)"; fi
}

cd "$WORK"
if [ -x "$BIN/qvcont" ]; then
  echo "qvcont book.lst contents.qvr f    (table of contents of the sample book, pages run on)"
  "$BIN/qvcont" book.lst contents.qvr f ""
  show_doc contents.qvr
  echo
  echo "qvcont hebrew.lst contents.qhr T  (table of contents of the Hebrew sample)"
  "$BIN/qvcont" hebrew.lst contents.qhr T ""
  show_doc contents.qhr
else
  echo "qvcont is not built in $BIN"
fi

if [ -x "$BIN/qvindx" ]; then
  echo
  echo "qvindx book.lst index.qvr 1 f     (index of the sample book: command records and underlined words)"
  "$BIN/qvindx" book.lst index.qvr 1 f "" </dev/null
  show_doc index.qvr
fi
if [ -x "$BIN/qvlexi" ]; then
  echo
  echo "qvlexi book.lst lexicon.qvr words.skf   (every line of the book, sorted by key AU-1-1)"
  "$BIN/qvlexi" book.lst lexicon.qvr words.skf "" </dev/null
  show_doc lexicon.qvr | head -40
  echo "  ..."
fi
