#!/usr/bin/python3
"""Makes small valid TrueType fonts with distinct family names, for tests,
demos and benchmarks (nothing binary is kept in the tree).

  gen-test-fonts.py OUTDIR FAMILY...              one font per family name
  gen-test-fonts.py OUTDIR --count N [--prefix P] N fonts, families P00000..

Each font is written to OUTDIR/<family>.ttf (spaces become '_') and its path
printed, one a line. Every font has the glyphs .notdef (a hollow box), space
and A..Z, so that font tools treat it as a real, usable font. The capitals are
drawn as strokes of even width (stroke_letters.py), so a preview of a word is
readable and different letters give different pictures.
"""
import argparse
import os
import sys

# stroke_letters.py lies beside this script (the script's folder is on sys.path).
import stroke_letters

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


CAP_HEIGHT = 700


def notdef_glyph(width, inset, wall):
    """The usual missing-glyph box: an outer contour clockwise, a hole anticlockwise."""
    pen = TTGlyphPen(None)
    pen.moveTo((inset, 0))
    pen.lineTo((inset, CAP_HEIGHT))
    pen.lineTo((width - inset, CAP_HEIGHT))
    pen.lineTo((width - inset, 0))
    pen.closePath()
    pen.moveTo((inset + wall, wall))
    pen.lineTo((width - inset - wall, wall))
    pen.lineTo((width - inset - wall, CAP_HEIGHT - wall))
    pen.lineTo((inset + wall, CAP_HEIGHT - wall))
    pen.closePath()
    return pen.glyph()


def letter_glyph(letter, width):
    pen = TTGlyphPen(None)
    for contour in stroke_letters.letter_contours(letter, width, CAP_HEIGHT):
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    glyph = pen.glyph()
    # The strokes overlap where they meet: the flag tells rasterisers that
    # support it to fill the union (all contours run clockwise, so nonzero
    # winding fills it either way).
    glyph.flags[0] |= stroke_letters.OVERLAP_SIMPLE
    return glyph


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
    glyphs = {".notdef": notdef_glyph(500, 50, 60), "space": empty_glyph()}
    # Letters of different widths: a proportional font, as most are.
    widths = {".notdef": 500, "space": 250}
    widths.update({c: 500 + (ord(c) - 65) % 5 * 50 for c in letters})
    glyphs.update({c: letter_glyph(c, widths[c]) for c in letters})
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
