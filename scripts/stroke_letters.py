"""Outlines of the capitals A..Z drawn as strokes of even width, for the
generated test fonts (gen-test-fonts.py).

Each letter is a few polylines in a unit box (x and y from 0 to 1, y up);
letter_contours() scales them into a glyph's box and turns every segment into
a clockwise quadrilateral and every joint and end into a clockwise octagon,
so the union reads as the letter. Curves are polylines of short segments.
"""
import math

# TrueType's flag on a simple glyph's first point: its contours overlap.
OVERLAP_SIMPLE = 0x40

STROKE = 76         # stroke width in font units
SIDE_BEARING = 50   # space left and right of the strokes


def _arc(cx, cy, rx, ry, start_deg, end_deg, steps=12):
    points = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        points.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return points


# Polylines per letter, in the unit box.
LETTERS = {
    "A": [[(0, 0), (0.5, 1), (1, 0)], [(0.22, 0.36), (0.78, 0.36)]],
    "B": [[(0, 0.52), (0, 1), (0.7, 1)] + _arc(0.7, 0.76, 0.24, 0.24, 90, -90, 6) + [(0, 0.52)],
          [(0.72, 0.52)] + _arc(0.72, 0.26, 0.28, 0.26, 90, -90, 6) + [(0, 0), (0, 0.52)]],
    "C": [_arc(0.5, 0.5, 0.5, 0.5, 40, 320)],
    "D": [[(0.45, 0), (0, 0), (0, 1), (0.45, 1)] + _arc(0.45, 0.5, 0.55, 0.5, 90, -90)],
    "E": [[(1, 1), (0, 1), (0, 0), (1, 0)], [(0, 0.5), (0.8, 0.5)]],
    "F": [[(1, 1), (0, 1), (0, 0)], [(0, 0.5), (0.8, 0.5)]],
    "G": [_arc(0.5, 0.5, 0.5, 0.5, 40, 360) + [(1, 0.45), (0.55, 0.45)]],
    "H": [[(0, 0), (0, 1)], [(1, 0), (1, 1)], [(0, 0.5), (1, 0.5)]],
    "I": [[(0.5, 0), (0.5, 1)], [(0.15, 1), (0.85, 1)], [(0.15, 0), (0.85, 0)]],
    "J": [[(0.3, 1), (1, 1), (1, 0.32)] + _arc(0.55, 0.32, 0.45, 0.32, 0, -180, 8)],
    "K": [[(0, 0), (0, 1)], [(1, 1), (0, 0.35)], [(0.3, 0.55), (1, 0)]],
    "L": [[(0, 1), (0, 0), (1, 0)]],
    "M": [[(0, 0), (0, 1), (0.5, 0.35), (1, 1), (1, 0)]],
    "N": [[(0, 0), (0, 1), (1, 0), (1, 1)]],
    "O": [_arc(0.5, 0.5, 0.5, 0.5, 0, 360, 24)],
    "P": [[(0, 0), (0, 1), (0.7, 1)] + _arc(0.7, 0.72, 0.3, 0.28, 90, -90, 6) + [(0, 0.44)]],
    "Q": [_arc(0.5, 0.5, 0.5, 0.5, 0, 360, 24), [(0.6, 0.28), (1, -0.06)]],
    "R": [[(0, 0), (0, 1), (0.7, 1)] + _arc(0.7, 0.72, 0.3, 0.28, 90, -90, 6) + [(0, 0.44)],
          [(0.5, 0.44), (1, 0)]],
    "S": [_arc(0.5, 0.75, 0.5, 0.25, 20, 270, 8) + _arc(0.5, 0.25, 0.5, 0.25, 90, -160, 8)],
    "T": [[(0, 1), (1, 1)], [(0.5, 1), (0.5, 0)]],
    "U": [[(0, 1), (0, 0.4)] + _arc(0.5, 0.4, 0.5, 0.4, 180, 360, 10) + [(1, 1)]],
    "V": [[(0, 1), (0.5, 0), (1, 1)]],
    "W": [[(0, 1), (0.22, 0), (0.5, 0.65), (0.78, 0), (1, 1)]],
    "X": [[(0, 0), (1, 1)], [(0, 1), (1, 0)]],
    "Y": [[(0, 1), (0.5, 0.5), (1, 1)], [(0.5, 0.5), (0.5, 0)]],
    "Z": [[(0, 1), (1, 1), (0, 0), (1, 0)]],
}


def _clockwise(points):
    # TrueType fills clockwise outer contours (y up: negative shoelace area).
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    return points if area < 0 else list(reversed(points))


def _dedupe(points):
    out = []
    for p in points:
        if not out or p != out[-1]:
            out.append(p)
    if len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def _segment(p, q, half):
    dx, dy = q[0] - p[0], q[1] - p[1]
    length = math.hypot(dx, dy)
    if length == 0:
        return None
    nx, ny = -dy / length * half, dx / length * half
    return [(p[0] + nx, p[1] + ny), (q[0] + nx, q[1] + ny), (q[0] - nx, q[1] - ny), (p[0] - nx, p[1] - ny)]


def _joint(p, half):
    # An octagon whose flat sides are `half` from the point: it covers the
    # corner two strokes leave open where they meet at an angle.
    r = half / math.cos(math.pi / 8)
    return [(p[0] + r * math.cos(math.pi / 8 + i * math.pi / 4), p[1] + r * math.sin(math.pi / 8 + i * math.pi / 4))
            for i in range(8)]


def letter_contours(letter, advance, cap_height):
    """The contours (lists of integer points, clockwise) of one capital for a
    glyph `advance` units wide whose strokes stay within 0..cap_height."""
    half = STROKE / 2
    left, right = SIDE_BEARING + half, advance - SIDE_BEARING - half
    bottom, top = half, cap_height - half

    def place(point):
        return (left + point[0] * (right - left), bottom + point[1] * (top - bottom))

    contours = []
    for line in LETTERS[letter]:
        points = [place(p) for p in line]
        for p, q in zip(points, points[1:]):
            quad = _segment(p, q, half)
            if quad:
                contours.append(quad)
        contours.extend(_joint(p, half) for p in points)
    result = []
    for contour in contours:
        rounded = _dedupe([(round(x), round(y)) for x, y in contour])
        if len(rounded) >= 3:
            result.append(_clockwise(rounded))
    return result
