#!/usr/bin/env python3
"""Seed corpora of the fuzz targets, made from the test fixtures and the
examples (and, for the DCA reader, from the examples converted to DCA by the
build's own qvtodca).

  make_corpus.py <source tree> <corpus dir> [<bin dir>]

One folder per target under the corpus dir. A seed of several files is the
first file, then for each further file the marker line, its name and its
bytes (fuzz/harness.h reads it back)."""
import hashlib, os, shutil, struct, subprocess, sys, tempfile

MARK = b"\n==QVFUZZ==\n"
SRC, OUT = sys.argv[1], sys.argv[2]
BIN = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
LIMIT = 64 * 1024


def read(p):
    with open(p, "rb") as f:
        return f.read()


def seed(target, first, others=()):
    data = first
    for name, b in others:
        data += MARK + name.encode() + b"\n" + b
    if len(data) > LIMIT:
        return
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def path(*p):
    return os.path.join(SRC, *p)


def fixture_dirs(kind):
    root = path("tests", "fixtures", kind)
    return sorted(os.path.join(root, d) for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))


def files_of(d, skip=("args", "expected", "output", "status", "expect.qvr")):
    out = []
    for base, _, names in os.walk(d):
        for n in sorted(names):
            if n in skip or n.endswith(".py"):
                continue
            out.append((n, read(os.path.join(base, n))))
    return out


documents = []
for base, _, names in os.walk(path("tests", "fixtures")):
    for n in sorted(names):
        if n.lower().endswith((".qvr", ".qhr")):
            documents.append(read(os.path.join(base, n)))
for n in sorted(os.listdir(path("examples"))):
    if n.lower().endswith((".qvr", ".qhr")):
        documents.append(read(path("examples", n)))
documents = [d for d in documents if len(d) <= LIMIT]

# Documents alone: the converters and the document utilities.
for d in documents:
    seed("fuzz_qvtodca", d)
    seed("fuzz_docutil", d)
    seed("fuzz_convert45", d, [("OLD.PRH", b"x"), ("B.QPH", d[:700])])

# The list programs: the list (or key file) first, then the files it names.
def args_of(d):
    return read(os.path.join(d, "args")).decode().split("\n")

for d in fixture_dirs("qvcont"):
    a = args_of(d)
    fs = [(n, b) for n, b in files_of(d) if n != a[0]]
    seed("fuzz_qvcont", read(os.path.join(d, a[0])) if os.path.exists(os.path.join(d, a[0])) else b"", fs)
for d in fixture_dirs("qvindx"):
    a = args_of(d)
    fs = [(n, b) for n, b in files_of(d) if n != a[0]]
    seed("fuzz_qvindx", read(os.path.join(d, a[0])) if os.path.exists(os.path.join(d, a[0])) else b"", fs)
lexi_args = {}
for d in fixture_dirs("qvlexi"):
    fs = files_of(d)
    keys = [(n, b) for n, b in fs if n.upper().endswith(".SKF")]
    rest = [(("INP.LST" if n.lower() == "inp.lst" else n), b) for n, b in fs if not n.upper().endswith(".SKF")]
    seed("fuzz_qvlexi", keys[0][1] if keys else b"", rest)

ex = [(n, read(path("examples", n))) for n in sorted(os.listdir(path("examples"))) if os.path.isfile(path("examples", n))]
exd = dict(ex)
book = [(n, b) for n, b in ex if n.startswith("book") and n.endswith(".qvr")]
seed("fuzz_qvcont", exd["book.lst"], book)
seed("fuzz_qvindx", exd["book.lst"], book)
seed("fuzz_qvlexi", exd["words.skf"], [("INP.LST", exd["book.lst"])] + book)
seed("fuzz_qvlexi", exd["words.skf"], [("INP.LST", exd["hebrew.lst"]), ("hebrew.qhr", exd["hebrew.qhr"])])
seed("fuzz_docutil", exd["hebrew.qhr"][:1] + exd["hebrew.qhr"][1:])

# DCA files: the documents converted by qvtodca.
if BIN and os.path.exists(os.path.join(BIN, "qvtodca")):
    with tempfile.TemporaryDirectory() as t:
        for i, d in enumerate(documents):
            src = os.path.join(t, "IN%d.QVR" % i)
            with open(src, "wb") as f:
                f.write(d)
            out = os.path.join(t, "OUT%d.DCA" % i)
            subprocess.run([os.path.join(BIN, "qvtodca"), os.path.basename(src), os.path.basename(out)], cwd=t, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, QV_DRIVES="C=" + t))
            if os.path.exists(out) and os.path.getsize(out) > 0:
                seed("fuzz_dcatoqv", read(out))
seed("fuzz_dcatoqv", b"\x00\x05\xd3\xa8\x00")
