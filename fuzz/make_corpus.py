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
for base, _, names in os.walk(path("tests", "fixtures")):
    for n in sorted(names):
        if n.lower().endswith(".dca"):
            seed("fuzz_dcatoqv", read(os.path.join(base, n)))

# ---- Graphics ----
def tiff(mm, entries, strips):
    """entries: (tag, type, values); type 3 short, 4 long, 5 rational. Tags
    273 and 279 with no values get the strip offsets and counts."""
    e16 = ">H" if mm else "<H"
    e32 = ">I" if mm else "<I"
    f = bytearray(b"MM" if mm else b"II") + struct.pack(e16, 42) + b"\0\0\0\0"
    offs, counts = [], []
    for s in strips:
        offs.append(len(f))
        counts.append(len(s))
        f += s
    ents = []
    for tag, typ, vals in entries:
        if tag in (273, 279) and not vals:
            vals = offs if tag == 273 else counts
        data = b""
        for v in vals:
            data += struct.pack(e16, v) if typ == 3 else struct.pack(e32, v)
        count = len(vals) // 2 if typ == 5 else len(vals)
        if len(data) <= 4:
            field = data.ljust(4, b"\0")
        else:
            if len(f) % 2:
                f += b"\0"
            field = struct.pack(e32, len(f))
            f += data
        ents.append((tag, typ, count, field))
    if len(f) % 2:
        f += b"\0"
    d = len(f)
    f += struct.pack(e16, len(ents))
    for tag, typ, count, field in ents:
        f += struct.pack(e16, tag) + struct.pack(e16, typ) + struct.pack(e32, count) + field
    f += b"\0\0\0\0"
    f[4:8] = struct.pack(e32, d)
    return bytes(f)


def image(w, h, bits, comp, photo, rps, xres=300, yres=300, unit=2):
    return [(256, 3, [w]), (257, 3, [h]), (258, 3, [bits]), (259, 3, [comp]), (262, 3, [photo]),
            (273, 4, []), (278, 4, [rps]), (279, 4, []), (282, 5, [xres, 1]), (283, 5, [yres, 1]), (296, 3, [unit])]


rows = bytes((i * 7) & 0xFF for i in range(160))
coded = b"\x8c\x68\x00"
for mm in (False, True):
    seed("fuzz_tiff", tiff(mm, image(30, 40, 1, 1, 1, 9), [rows[:36], rows[36:]]))
    seed("fuzz_tiff", tiff(mm, image(7, 9, 8, 1, 0, 9), [b"\x9c" * 63]))
    seed("fuzz_tiff", tiff(mm, image(8, 8, 4, 1, 1, 8), [bytes(range(32))]))
    seed("fuzz_tiff", tiff(mm, image(16, 6, 1, 2, 0, 3), [coded * 3, coded * 3]))
    seed("fuzz_tiff", tiff(mm, image(16, 6, 1, 3, 0, 6, 200, 100, 3), [coded * 6]))

pic = bytearray(b"\x01" * 17)
for i in range(60):
    pic += bytes([0xA0, i, 0x10, (i * 3) & 0xFF, 0x20, 0xA2, (i * 5) & 0xFF, 0x04, i, 0x05])
    if i % 10 == 0:
        pic += b"\xA8\x21text\0"
    if i % 13 == 0:
        pic += b"\x30\x02abcdef"
    if i % 17 == 0:
        pic += b"\xAC\x01\x02\x03\x04\xB3\xA7\x01"
pic += b"\x60"
seed("fuzz_pic", bytes(pic) + b"\x00\x00")
seed("fuzz_pic", bytes(pic[:200]) + b"\x60\x25\x07")
seed("fuzz_pic", b"\x01" * 17 + b"\xA8\x25abc\0\xA0\x00\x00\x10\x10\xA2\xff\x0f\xff\x0f\x60\x13\x0b")

pcl = b"\x1b*p+20Y\x1b*p300X\x1b*r1A\x1b*b4Wabcd\x1b*rB\x0c\x1bE\x1b&l0E\x1b*r0000000000B"
seed("fuzz_pcl", b"\x00" + pcl)
seed("fuzz_pcl", b"\x01" + pcl * 3)
seed("fuzz_pcl", b"\x1b&l1E\x1b*p-12Y\x1b*p+7X\x1b*b2W\xff\x00\x1b*p12X\x1b*b25Y\x1b*rB\x0c\x1bE")
seed("fuzz_pcl", b"*%$#" + pcl)
hpgl = b"IN;SP1;PU0,0;PD100,100,200,0;PU;LBtext\x03;CI50;PA300,300;SP0;\x1b%0A"
seed("fuzz_hpgl", hpgl)
seed("fuzz_hpgl", b"\x1b%1B" + hpgl + pcl)


def companion(gfi="40"):
    out = b""
    for r in range(1, 6):
        rec = bytearray(b" " * 126 if r in (3, 4) else b"0" * 126)
        if r == 5:
            rec[0:4] = b"5135"
            rec[66:68] = gfi.encode()
        out += bytes(rec) + b"\r\n"
    return out + b"100000text\r\n\r\n"


def bitmap(xres, yres, w, h):
    b = struct.pack("<hhhh", xres, yres, w, h)
    for r in range(h):
        b += bytes([r + 1]) * ((w + 7) // 8)
    return b


bm = bitmap(300, 300, 16, 4)
txt = struct.pack("<hhh", 5, 10, 20) + b"\x01\x05abcd\0"
seed("fuzz_qvtg", b"ab@ x@@G.TIF@@ cd\x0c", [("DOC.QVR", companion()), ("G.BTM", bm)])
seed("fuzz_qvtg", b"\x01@@$10,20,G.PIC,N,-5@@end", [("DOC.QVR", companion()), ("G.BTM", bm), ("G.TXT", txt)])
seed("fuzz_qvtg", b"x@@P.HPG,P,+12@@y", [("DOC.QVR", companion()), ("P.HPG", hpgl)])
seed("fuzz_qvtg", b"x##R.BIN##y##G##", [("DOC.QVR", companion("23")), ("R.BIN", pcl), ("G.BTM", bm)])

# ---- The filing service: requests, documents, damage ----
def req(*lines):
    out = b""
    for i, l in enumerate(lines):
        out += (l if l or i == len(lines) - 1 else " ").encode("latin-1") + b"\r"
    return out + b"\r"


rdocs = path("tests", "fixtures", "rebuild", "docs")
docs = [("DOCS\\" + n, read(os.path.join(rdocs, n))) for n in sorted(os.listdir(rdocs))]
ident = bytes(range(256))
xt = bytearray(ident)
for c in range(ord("a"), ord("z") + 1):
    xt[c] = c - 32
base_reqs = (req("V", "I", "C:\\QV") + req("V", "U", "C:\\DOCS", "", "ALPHA") + req("V", "U", "C:\\DOCS", "", "BETA") +
             req("V", "U", "C:\\DOCS", "", "GAMMA") + req("V", "U", "C:\\DOCS", "BETA", "DELTA") +
             req("V", "R", "C:\\DOCS") + req("V", "R", "C:\\DOCS", "", "", "", "", "", "report") +
             req("V", "R", "C:\\DOCS", "", "", "01/01/90", "12/31/99", "tax audit"))
heb_reqs = (req("H", "I", "C:\\QV") + req("H", "U", "C:\\DOCS", "", "SHALOM") + req("H", "U", "C:\\DOCS", "", "TOV") +
            req("H", "R", "C:\\DOCS"))
seed("fuzz_filing", b"\x00" + base_reqs, docs)
seed("fuzz_filing", b"\x01" + base_reqs, docs)
seed("fuzz_filing", b"\x00" + heb_reqs, docs + [("QV\\XTABLE.DAT", bytes(xt))])
seed("fuzz_filing", b"\x00" + base_reqs, docs + [("PATCH", b"\x00\x14\x00\x01\x01")])
seed("fuzz_filing", b"\x00" + base_reqs, docs + [("PATCH", b"\x02\x16\x00\x04\xff\xff\xff\x7f")])
seed("fuzz_filing", b"\x00" + base_reqs, docs + [("PATCH", b"\x00\x40\x00\x00")])
seed("fuzz_filing", b"\x00" + base_reqs, docs + [("FAULT", b"\x00\x05"), ("AFTER", req("V", "R", "C:\\DOCS"))])
seed("fuzz_filing", b"\x01" + base_reqs, docs + [("FAULT", b"\x01\x02"), ("AFTER", req("V", "U", "C:\\DOCS", "", "GAMMA"))])
seed("fuzz_filing", b" " + req(" ", "N") + req("V", "X", "C:\\DOCS") + req("V", "R", "A:\\"), docs)
seed("fuzz_xtable", bytes(xt))
seed("fuzz_xtable", ident)
seed("fuzz_xtable", ident[:100])
for m in range(5):
    seed("fuzz_resident", bytes([m]) + req(" ", "N"))
    seed("fuzz_resident", bytes([m]) + base_reqs[:300])
seed("fuzz_resident", b"\x01" + b"m" * 400)
seed("fuzz_resident", b"\x01")
seed("fuzz_resident", b"\x00" + req("V", "R", "C:\\DOCS", "", "", "", "", "x" * 200))

# ---- Help files, keystroke libraries, terminal keys ----
def help_file(topics, images):
    h = bytearray(1380)
    for i, (idx, ptr, x1, y1, x2, y2, title) in enumerate(topics):
        r = struct.pack("<HHBBBB", idx, ptr, x1, y1, x2, y2) + bytes([len(title)]) + title.ljust(60, b"\0")
        h[i * 69:i * 69 + 69] = r
    return bytes(h) + b"".join(images)


def himage(cols, rows, base):
    return b"".join(bytes([(base + i % 20) & 0xFF, 0x1E + i % 3]) for i in range(cols * rows))


seed("fuzz_help", help_file([(5, 0, 10, 5, 49, 14, b"Five"), (9, 800, 1, 1, 3, 2, b"Nine"), (0, 812, 0, 0, 0, 0, b"")],
                            [himage(40, 10, 65), himage(3, 2, 97)]))
seed("fuzz_help", help_file([(1, 0, 1, 1, 80, 25, b"All"), (0, 4000, 0, 0, 0, 0, b"")], [himage(80, 25, 48)]))
seed("fuzz_help", help_file([(7, 0, 70, 20, 90, 30, b"Off"), (0, 10, 0, 0, 0, 0, b"")], [b"x" * 10]))
seed("fuzz_keylib", b"a\r\xc8")
seed("fuzz_keylib", b"")
seed("fuzz_keylib", b"k" * 300)
seed("fuzz_keylib", bytes([0xBB, 0x41, 0x14, 0x42, 0xC1, 0x3B + 128, 0x1B, 0x0D]))
for s in [b"\x1b[A\x1b[B\x1b[C\x1b[D", b"\x1bOP\x1b[11~\x1b[21~\x1b[[A", b"\x1b[1;5D\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
          b"\x1b", b"\x1bx\x1bA", "\u05d0\u05d1".encode(), b"\x7f\x08\x09\x0d", b"\x1b[", b"\x1b[1;5"]:
    seed("fuzz_termkeys", s)
    seed("fuzz_termkeys", b"\x01" + s)

# ---- 5params.val and the directories it names ----
def params(slots, size=1014):
    b = bytearray(b" " * size)
    for i, s in enumerate(slots, 1):
        at = 266 + 68 * i
        for k, ch in enumerate(s.encode()):
            if at + k < size:
                b[at + k] = ch
    return bytes(b)


seed("fuzz_params", params(["C:\\DOCS"] + [""] * 9), docs)
seed("fuzz_params", b"\x01" + params(["C:\\DOCS"])[1:], docs)
seed("fuzz_params", params(["C:\\DOCS", " ", "", "A:\\", "c:\\docs\\", "C:\\", "C:\\NOPE", "X" * 67]), docs)
seed("fuzz_params", params(["C:\\DOCS"], 300), docs)
