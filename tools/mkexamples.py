#!/usr/bin/env python3
"""Builds the sample documents of examples/ from the readable texts in
examples/src/.

    python3 tools/mkexamples.py        # rewrites examples/*.qvr, *.qhr, *.lst

Each source file examples/src/NAME.txt becomes examples/NAME.qvr (English) or
examples/NAME.qhr (Hebrew, "!language 2"). The list files are written from
the "!list" lines of examples/src/lists.txt.

Source markup, one item a line:

    % text                  a comment
    !language 1|2           header settings (before the first text)
    !width N                line width in columns (the far margin)
    !lines N                text lines per page: every Nth text line is
                            stored as a page-ending line (type '5')
    !firstpage N            the number of the document's first page
    !title text             the summary's title field
    = text                  a heading: a paragraph that carries the contents
                            mark, so that it becomes a line of the table of
                            contents
    == text                 the same, indented by four columns
    .margin TAG text        a margin-text line; TAG is four letters: pages
                            (A every, L even, R odd), H header or F footer,
                            line 1-3, alignment (C L R J I O); '#' in the
                            text stands for the page number, digits after it
                            set the page number
    .index main!sub         an index entry command record with page number
    .indexnp main!sub       the same without a page number
    .page                   a page end command record
    .ruler                  a ruler line of the document's format
    (empty line)            ends a paragraph
    any other line          paragraph text, wrapped to the width; {words}
                            are marked as index words (underlined)

Hebrew texts are written in UTF-8 in their logical order; they are stored in
code page 862 right to left, in display order: digit and Latin runs reversed,
blank, digits and punctuation of right-to-left runs with bit 7 set, the
controls 0x02/0x03 as 0xC2/0xC3.

Nothing here comes from outside the project.
"""

import os
import sys

import qvdoc

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "examples", "src")
OUT = os.path.join(ROOT, "examples")

UNDERLINE = 0x01
CONTENTS_MARK = 0x04  # on the paragraph mark


# ---- Hebrew storage order ----

def is_hebrew_letter(ch):
    return "\u05d0" <= ch <= "\u05ea"


def is_ltr(ch):
    return ch.isascii() and ch.isalnum()


# Neutral characters of right-to-left runs.
HEB_MODE = {"@": 0xD0, "[": 0x9B, "\\": 0x9C, "]": 0x9D, "^": 0x9E, "_": 0x9F, "`": 0xA7,
            "{": 0xD1, "|": 0xD2, "}": 0xD3, "~": 0xD4}


def heb_neutral(ch):
    c = ord(ch)
    if 0x20 <= c <= 0x3F:
        return c + 0x80
    return HEB_MODE.get(ch, c)


def hebrew_bytes(text):
    """Logical-order text -> stored bytes (the first byte is the rightmost
    character on the page)."""
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if is_ltr(ch):
            # A left-to-right run: letters and digits, with '.' ',' '-' ':'
            # between them; shown left to right, so stored reversed.
            j = i
            while j < len(text) and (is_ltr(text[j]) or (text[j] in ".,-:" and j + 1 < len(text)
                                                          and is_ltr(text[j + 1]))):
                j += 1
            run = []
            for c in text[i:j]:
                if c.isdigit():
                    run.append(0xB0 + int(c))  # Hebrew-mode digits
                elif c.isalpha():
                    run.append(ord(c))  # Latin letters keep their codes
                else:
                    run.append(heb_neutral(c))
            out.extend(reversed(run))
            i = j
            continue
        if is_hebrew_letter(ch):
            out.append(0x80 + ord(ch) - 0x5D0)
        elif ord(ch) < 0x80:
            out.append(heb_neutral(ch))
        else:
            sys.exit("no code page 862 form for %r" % ch)
        i += 1
    return out


class Lang:
    def __init__(self, language):
        self.hebrew = language == 2
        self.par_mark = 0xC3 if self.hebrew else 0x03
        self.blank = 0xA0 if self.hebrew else 0x20
        self.level_sep = 0xA1 if self.hebrew else ord("!")

    def encode(self, text):
        return hebrew_bytes(text) if self.hebrew else [ord(c) for c in text]


ENG_TAG = {0: "ALR", 1: "HF", 3: "CLRJIO"}
HEB_TAG = {
    0: {"A": 0x8B, "L": 0x89, "R": 0x99},
    1: {"H": 0x92, "F": 0x9A},
    3: {"C": 0x8E, "L": 0x99, "R": 0x89, "J": 0x80, "I": 0x94, "O": 0x87},
}


def margin_tag(tag, lang):
    if len(tag) != 4 or tag[2] not in "123":
        sys.exit("bad margin text tag %r" % tag)
    for k in (0, 1, 3):
        if tag[k] not in ENG_TAG[k]:
            sys.exit("bad margin text tag %r" % tag)
    if not lang.hebrew:
        return [ord(c) for c in tag]
    return [HEB_TAG[0][tag[0]], HEB_TAG[1][tag[1]], 0xB0 + int(tag[2]), HEB_TAG[3][tag[3]]]


# ---- Header records ----

def record1(name, s):
    # Column 1 is the near margin: its ruler type is the left margin's in
    # English, the right margin's in Hebrew.
    return qvdoc.record1(name, rulers=("4" if s["language"] == 2 else "3") + "2", language=s["language"],
                         width=s["width"], far_margin=s["width"], lines_per_page=s["lines"],
                         first_page=s["firstpage"])


def ruler_type(col, s):
    near, far = 1, s["width"]
    left, right = (3, 4) if s["language"] == 1 else (4, 3)
    if col == near:
        return left
    if col == far:
        return right
    if col > far:
        return 9
    return 5 if col in s["tabs"] else 2


def record2(s):
    return qvdoc.record2(lambda col: ruler_type(col, s))


def summary(s, lang):
    # Twelve fields over records 3 and 4: 8, 14, 12, 20, 20, 10, 16, 16, 8, 30, 30, 30.
    widths = [8, 14, 12, 20, 20, 10, 16, 16, 8, 30, 30, 30]
    date = "03-14-24"
    if lang.hebrew:
        date = date[::-1]  # dates are stored reversed in Hebrew documents
    values = [date, s.get("title", ""), "", "", "", "", "", "", date, "", "", ""]
    out = []
    for w, v in zip(widths, values):
        b = [ord(c) for c in v] if v.isascii() else lang.encode(v)
        b = b[:w]
        out.extend(b + [0x20] * (w - len(b)))
    return qvdoc.text_record(out[:126]), qvdoc.text_record(out[126:])


def record5():
    return qvdoc.record5(full=True, index_mark=UNDERLINE)


# ---- Body ----

class Body:
    def __init__(self, s, lang):
        self.s = s
        self.lang = lang
        self.lines = []   # (attribute bytes or None, text bytes)
        self.on_page = 0  # text lines on the current page

    def header(self, typ, flag, near, far):
        return list(qvdoc.line_header(typ, flag, near, far))

    def command(self, letter, text=b""):
        self.lines.append((None, self.header("1", 0, 1, self.s["width"]) + [0xC0, ord(letter)] + list(text)))

    def text_line(self, chars, attrs, end_of_par, indent):
        """chars: stored bytes of the line's text, paragraph mark included."""
        self.on_page += 1
        typ = "1"
        if self.on_page == self.s["lines"]:
            typ = "5"  # the last text line of the page
            self.on_page = 0
        flag = 1 if end_of_par else 0
        hdr = self.header(typ, flag, 1, self.s["width"])
        body = [0x00] * indent + chars
        if any(attrs):
            atr = self.header("0", flag, 1, self.s["width"]) + [0] * indent + attrs
            self.lines.append((atr, hdr + body))
        else:
            self.lines.append((None, hdr + body))

    def paragraph(self, text, mark=False, indent=0):
        # Split {marked} words out of the text.
        words = []  # (word, marked)
        marked = False
        for tok in text.replace("{", " { ").replace("}", " } ").split():
            if tok == "{":
                marked = True
            elif tok == "}":
                marked = False
            else:
                words.append((tok, marked))
        room = self.s["width"] - indent - 1  # columns for text; one for the paragraph mark
        lines, cur = [], []
        for w in words:
            length = sum(len(x) + 1 for x, _ in cur) + len(w[0])
            if cur and length > room:
                lines.append(cur)
                cur = []
            cur.append(w)
        lines.append(cur)
        for n, line in enumerate(lines):
            last = n == len(lines) - 1
            self.emit(line, last, mark and last, indent)

    def emit(self, words, last, contents, indent):
        lang = self.lang
        # The line in logical order with a parallel list of attributes.
        logical, attrs = [], []
        for k, (w, m) in enumerate(words):
            if k:
                logical.append(" ")
                attrs.append(UNDERLINE if m and words[k - 1][1] else 0)
            for c in w:
                logical.append(c)
                attrs.append(UNDERLINE if m else 0)
        if not last:
            logical.append(" ")  # the blank that ends a wrapped line
            attrs.append(0)
        if lang.hebrew:
            stored = hebrew_bytes("".join(logical))
            # The attributes follow their characters into storage order.
            stored_attrs = hebrew_attrs("".join(logical), attrs)
        else:
            stored = [ord(c) for c in logical]
            stored_attrs = attrs
        if last:
            stored.append(lang.par_mark)
            stored_attrs.append(CONTENTS_MARK if contents else 0)
        self.text_line(stored, stored_attrs, last, indent)

    def margin(self, tag, text):
        lang = self.lang
        t = margin_tag(tag, lang) + lang.encode(text)
        self.lines.append((None, self.header("2", 0, 1, self.s["width"]) + t))

    def ruler(self):
        s = self.s
        cols = [0x00] * s["width"]
        near_mark, far_mark = (ord("["), ord("]")) if s["language"] == 1 else (ord("]"), ord("["))
        for c in s["tabs"]:
            if c < s["width"]:
                cols[c - 1] = 0xFD
        cols[0] = near_mark
        cols[s["width"] - 2] = far_mark
        cols = cols[: s["width"] - 1]  # the record ends at the far marker
        self.lines.append((None, self.header("3", 0, 1, s["width"]) + cols))


def hebrew_attrs(logical, attrs):
    """The attribute of every stored byte, following hebrew_bytes' order."""
    out = []
    i = 0
    while i < len(logical):
        if is_ltr(logical[i]):
            j = i
            while j < len(logical) and (is_ltr(logical[j]) or (logical[j] in ".,-:" and j + 1 < len(logical)
                                                                and is_ltr(logical[j + 1]))):
                j += 1
            out.extend(reversed(attrs[i:j]))
            i = j
            continue
        out.append(attrs[i])
        i += 1
    return out


def build(name):
    src = os.path.join(SRC, name + ".txt")
    s = {"language": 1, "width": 60, "lines": 20, "firstpage": 1, "tabs": [6, 11, 21, 31, 41]}
    items = []
    with open(src, encoding="utf-8") as f:
        para = []
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("%"):
                continue
            if line.startswith("!"):
                key, _, val = line[1:].partition(" ")
                s[key] = val.strip() if key == "title" else int(val)
                continue
            if not line.strip():
                if para:
                    items.append(("par", " ".join(para)))
                    para = []
                continue
            if line.startswith("== "):
                items.append(("head2", line[3:].strip()))
            elif line.startswith("= "):
                items.append(("head", line[2:].strip()))
            elif line.startswith("."):
                items.append(("dir", line[1:].strip()))
            else:
                para.append(line.strip())
        if para:
            items.append(("par", " ".join(para)))
    lang = Lang(s["language"])
    body = Body(s, lang)
    for kind, val in items:
        if kind == "par":
            body.paragraph(val)
        elif kind == "head":
            body.paragraph(val, mark=True)
        elif kind == "head2":
            body.paragraph(val, mark=True, indent=4)
        else:
            word, _, rest = val.partition(" ")
            if word == "margin":
                tag, _, text = rest.partition(" ")
                body.margin(tag, text)
            elif word in ("index", "indexnp"):
                entry = [lang.level_sep if c == ord("!") else c for c in lang.encode(rest)]
                body.command("I" if word == "index" else "J", entry)
            elif word == "page":
                body.command("P")
                body.on_page = 0
            elif word == "ruler":
                body.ruler()
            else:
                sys.exit("%s: unknown directive .%s" % (src, word))
    ext = ".qhr" if lang.hebrew else ".qvr"
    fname = name + ext
    r3, r4 = summary(s, lang)
    recs = [record1(fname, s), record2(s), r3, r4, record5()]
    lines = []
    for atr, txt in body.lines:
        for rec in ([atr] if atr else []) + [txt]:
            if len(rec) > 255:
                sys.exit("%s: a line record longer than 255 characters" % src)
            lines.append(bytes(rec))
    out = qvdoc.document(recs, lines)
    with open(os.path.join(OUT, fname), "wb") as f:
        f.write(out)
    return fname


def main():
    made = {}
    for entry in sorted(os.listdir(SRC)):
        if entry.endswith(".txt") and entry != "lists.txt":
            name = entry[:-4]
            made[name] = build(name)
    with open(os.path.join(SRC, "lists.txt"), encoding="utf-8") as f:
        for raw in f:
            parts = raw.split()
            if not parts or parts[0].startswith("%"):
                continue
            if parts[0] != "!list":
                sys.exit("lists.txt: unknown line %r" % raw)
            names = [made[n] if n in made else sys.exit("lists.txt: no document %s" % n) for n in parts[2:]]
            with open(os.path.join(OUT, parts[1]), "wb") as out:
                out.write(b"".join(n.encode() + b"\r\n" for n in names))
    print("examples: " + ", ".join(sorted(made.values())))


if __name__ == "__main__":
    main()
