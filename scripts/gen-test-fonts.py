#!/usr/bin/python3
"""Makes small valid TrueType fonts with distinct family names, for tests,
demos and benchmarks (nothing binary is kept in the tree).

  gen-test-fonts.py OUTDIR FAMILY...              one font per family name
  gen-test-fonts.py OUTDIR --count N [--prefix P] N fonts, families P00000..

Each font is written to OUTDIR/<family>.ttf (spaces become '_') and its path
printed, one a line. Every font has the glyphs .notdef, space and A..Z (simple
boxes) so that font tools treat it as a real, usable font.
"""
import argparse
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box_glyph(width, inset):
    pen = TTGlyphPen(None)
    pen.moveTo((inset, 0))
    pen.lineTo((inset, 700))
    pen.lineTo((width - inset, 700))
    pen.lineTo((width - inset, 0))
    pen.closePath()
    return pen.glyph()


def empty_glyph():
    return TTGlyphPen(None).glyph()


def build_template():
    letters = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
    order = [".notdef", "space"] + letters
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    cmap = {0x20: "space"}
    cmap.update({ord(c): c for c in letters})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": box_glyph(500, 50), "space": empty_glyph()}
    # Letters of different widths: a proportional font, as most are.
    widths = {".notdef": 500, "space": 250}
    widths.update({c: 500 + (ord(c) - 65) % 5 * 50 for c in letters})
    glyphs.update({c: box_glyph(widths[c], 40) for c in letters})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (widths[g], 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb


def write_font(fb, family, path):
    ps_name = "".join(ch for ch in family if ch.isalnum()) or "TestFont"
    fb.setupNameTable({
        "familyName": family,
        "styleName": "Regular",
        "uniqueFontIdentifier": family + " Regular",
        "fullName": family + " Regular",
        "psName": ps_name + "-Regular",
    })
    fb.save(path)


def main():
    parser = argparse.ArgumentParser(description="Generate small TrueType test fonts.")
    parser.add_argument("outdir")
    parser.add_argument("families", nargs="*")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--prefix", default="ZvTest")
    args = parser.parse_args()
    families = list(args.families)
    families += ["%s%05d" % (args.prefix, i) for i in range(args.count)]
    if not families:
        parser.error("name at least one family or give --count")
    os.makedirs(args.outdir, exist_ok=True)
    fb = build_template()
    out = []
    for family in families:
        path = os.path.join(args.outdir, family.replace(" ", "_") + ".ttf")
        write_font(fb, family, path)
        out.append(path)
    sys.stdout.write("".join(p + "\n" for p in out))


if __name__ == "__main__":
    main()
