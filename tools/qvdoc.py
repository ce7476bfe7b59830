"""Writes documents: the five header records and the line records, laid out
as docformat/include/docformat/format.h describes them (the column of every
header field is written here once, beside its name there).

Used by tools/mkexamples.py and by the fixture generators under
tests/fixtures/ (which put this folder on their module path).
"""

CRLF = b"\r\n"
RECORD_LEN = 126  # characters of a header record, without its CR LF


def hex2(v):
    """A byte as two upper-case hexadecimal digits."""
    return "%02X" % (v & 0xFF)


def hex4(v):
    """A 16-bit value as four hexadecimal digits, low byte first."""
    return hex2(v) + hex2(v >> 8)


def name_field(name):
    """Record 1's name field: the base name up to its first '.', upper-cased,
    blank-padded to 8, each character as two hexadecimal digits."""
    base = name.split(".")[0].upper()[:8].ljust(8)
    return "".join(hex2(ord(c)) for c in base)


# ---- Record 1 ----
# field: (column, digits); rec1:: in format.h
RECORD1 = {
    "language": (24, 2),
    "width": (32, 4),
    "near_margin": (44, 4),
    "far_margin": (48, 4),
    "leader": (56, 2),
    "page_end_marking": (64, 2),
    "top_margin": (66, 2),
    "near_page_margin": (68, 2),
    "r_value": (78, 2),
    "page_num_line": (80, 2),
    "page_num_align": (82, 2),
    "page_num_first_page": (84, 2),
    "far_page_margin": (86, 2),
    "bottom_margin": (88, 2),
    "line_spacing": (90, 2),
    "justified": (92, 2),
    "lines_per_page": (108, 2),
    "first_page": (110, 4),
    "page_length": (114, 4),
    "page_width": (118, 4),
    "chars_per_inch": (122, 2),
}
RULER_COLS = 124  # ruler types of columns 1 and 2, one digit each
# The columns no program interprets, as every header carries them.
RECORD1_CARRIED = {16: "01010101", 26: "000000", 36: "0101", 40: "0000", 52: "03", 54: "00", 58: "00",
                   60: "0101", 70: "00", 72: "01", 74: "0000", 94: "02", 96: "01" * 6}
# The values of a complete header of an ordinary English document.
RECORD1_ORDINARY = {
    "language": 1, "width": 80, "near_margin": 1, "far_margin": 80, "leader": ord("."),
    "page_end_marking": 1, "top_margin": 20, "near_page_margin": 20, "r_value": 1, "page_num_line": 0,
    "page_num_align": 1, "page_num_first_page": 0, "far_page_margin": 20, "bottom_margin": 10,
    "line_spacing": 0xB2, "justified": 0, "lines_per_page": 50, "first_page": 1, "page_length": 280,
    "page_width": 216, "chars_per_inch": 10,
}

# ---- Record 5 ----
RECORD5 = {
    "text_width_pct": (40, 2),
    "text_width_mm": (46, 4),
    "header_distance": (50, 2),
    "footer_distance": (52, 2),
    "index_mark": (64, 2),
    "graphics_chr": (66, 2),
}
SIGNATURE5 = "5135"
RECORD5_CARRIED = {42: "64"}
RECORD5_ORDINARY = {"text_width_pct": 99, "text_width_mm": 176, "header_distance": 26, "footer_distance": 26,
                    "index_mark": 0, "graphics_chr": 0}


def _hex_record(layout, carried, ordinary, full, fields, start=""):
    r = list(start + "0" * (RECORD_LEN - len(start)))

    def put(col, text):
        r[col:col + len(text)] = text

    values = {}
    if full:
        for col, text in carried.items():
            put(col, text)
        values.update(ordinary)
    values.update(fields)
    for key, v in values.items():
        col, digits = layout[key]
        put(col, hex2(v) if digits == 2 else hex4(v))
    return r, put


def record1(name, rulers="32", full=True, **fields):
    """Header record 1 of a document called `name`, with the ruler types of
    columns 1 and 2 and the given fields (names of RECORD1). A full record
    holds the carried columns and, for every field not given, the ordinary
    value; otherwise every other column is "00" but the "01010101" at 16."""
    r, put = _hex_record(RECORD1, RECORD1_CARRIED, RECORD1_ORDINARY, full, fields)
    if not full:
        put(16, RECORD1_CARRIED[16])
    put(0, name_field(name))
    put(RULER_COLS, rulers)
    assert len(r) == RECORD_LEN, len(r)
    return "".join(r).encode()


def record2(type_of=lambda column: 2):
    """Header record 2: the ruler types of columns 3 to 254, two a byte;
    type_of(column) gives each (by default every column ordinary, 0x22)."""
    return bytes((type_of(2 * k + 3) << 4) | type_of(2 * k + 4) for k in range(RECORD_LEN))


def text_record(text=b""):
    """A plain-text header record (3 or 4, the summary): blank-padded."""
    assert len(text) <= RECORD_LEN
    return bytes(text).ljust(RECORD_LEN)


def record5(full=False, **fields):
    """Header record 5: the signature and the given fields (names of
    RECORD5); a full record also the carried column and the ordinary
    values of the fields not given; every other column "00"."""
    r, _ = _hex_record(RECORD5, RECORD5_CARRIED, RECORD5_ORDINARY, full, fields, SIGNATURE5)
    assert len(r) == RECORD_LEN, len(r)
    return "".join(r).encode()


def line_header(typ, flag, near, far):
    """The six characters that open a line record: type, flag digit, near and
    far margin in two hexadecimal digits each."""
    return (typ + str(flag) + hex2(near) + hex2(far)).encode()


def document(records, lines, end=True):
    """The bytes of a document: the header records, the line records, each
    with its CR LF, and (when `end`) the empty record that ends it."""
    return b"".join(bytes(r) + CRLF for r in list(records) + list(lines)) + (CRLF if end else b"")
