#!/usr/bin/env python3
"""Draws the editor's images into resources/ from code.

The background carries every caption, knob body, ring track and icon at the positions where
the editor lays its controls; the other images are the small pictures that the controls draw
over it (dial marks, pressed pictures, the randomize glyph and its blur frames).

    draw_images.py           writes the images
    draw_images.py --check   fails when an image in resources/ differs (in size, mode or
                             pixels) from what this script draws
"""

import argparse
import math
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFont

RESOURCES = Path(__file__).resolve().parents[2] / "resources"

# The palette of the editor's controls (ARGB values in the C++ code).
BACKGROUND = (0xE4, 0xE7, 0xEE)
FRAME = (0xD9, 0xDD, 0xE6)
HEADER_LINE = (0xED, 0xEF, 0xF3)
TEXT = (0x28, 0x27, 0x27)
PRESSED = (0xBA, 0xBE, 0xC5)
OUTLINE = (0xA0, 0xAA, 0xBC)
KNOB_BODY = (0x3A, 0x3E, 0x47)
KNOB_RIM = (0x22, 0x25, 0x2B)
TRACK = (0xB4, 0xBA, 0xC6)
VISUAL_GROUND = (0x1E, 0x21, 0x27)

WIDTH, HEIGHT = 768, 624
HEADER = 48
RANDOMIZE_CENTRE = (96, 144)
KNOB_CENTRES = {"STRESS": (96, 272), "SPIKE": (96, 400), "BLEED": (96, 528)}
SWITCH_CENTRES = {"STRESS": (40, 272), "SPIKE": (40, 400), "BLEED": (40, 528)}
KNOB_RADIUS = 26
KNOB_TRACK_RADIUS = 31  # the value ring: a 72-pixel box, arc radius (72 - 10) / 2
QUARTER_RADIUS = 48  # the quarter rings: a 106-pixel box, arc radius (106 - 10) / 2


def font():
    return ImageFont.load_default()


def pil_angle(clockwise_from_twelve):
    """Angles of the controls count clockwise from 12 o'clock; PIL's from 3 o'clock."""
    return clockwise_from_twelve - 90.0


def arc(draw, centre, radius, start, end, colour, width):
    x, y = centre
    box = (x - radius, y - radius, x + radius, y + radius)
    draw.arc(box, pil_angle(start), pil_angle(end), fill=colour, width=width)


def point_on_circle(centre, radius, angle):
    a = math.radians(angle)
    return (centre[0] + radius * math.sin(a), centre[1] - radius * math.cos(a))


def centred_text(draw, centre, text, colour=TEXT):
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font())
    draw.text((round(centre[0] - (right - left) / 2), round(centre[1] - (bottom - top) / 2)), text,
              font=font(), fill=colour)


def triangle(draw, centre, size, pointing, colour):
    x, y = centre
    if pointing == "left":
        points = [(x - size, y), (x + size, y - size), (x + size, y + size)]
    elif pointing == "right":
        points = [(x + size, y), (x - size, y - size), (x - size, y + size)]
    else:
        points = [(x - size, y - size // 2), (x + size, y - size // 2), (x, y + size)]
    draw.polygon(points, fill=colour)


def settings_icon(draw):
    centre = (24, 24)
    for k in range(8):
        a = k * 45.0
        inner = point_on_circle(centre, 7, a)
        outer = point_on_circle(centre, 12, a)
        draw.line([inner, outer], fill=TEXT, width=4)
    draw.ellipse((14, 14, 34, 34), fill=TEXT)
    draw.ellipse((19, 19, 29, 29), fill=FRAME)


def preset_strip(draw):
    # The strip lies at (272, 16, 224, 16): save area 40 wide, name, previous and next arrows.
    draw.rectangle((276, 17, 307, 30), outline=TEXT)
    draw.rectangle((280, 17, 300, 22), fill=TEXT)
    draw.rectangle((320, 31, 451, 31), fill=OUTLINE)
    triangle(draw, (468, 24), 4, "left", TEXT)
    triangle(draw, (488, 24), 4, "right", TEXT)


def model_strip(draw):
    # The model selector at (560, 12, 192, 24) with its arrows in the rightmost 32 pixels.
    draw.rectangle((560, 35, 751, 35), fill=OUTLINE)
    triangle(draw, (728, 24), 4, "left", TEXT)
    triangle(draw, (744, 24), 4, "right", TEXT)


def randomize_face(draw):
    x, y = RANDOMIZE_CENTRE
    draw.ellipse((x - 30, y - 30, x + 30, y + 30), fill=PRESSED)
    # the two quarter-ring tracks: deviance on the left, instability on the right
    arc(draw, RANDOMIZE_CENTRE, QUARTER_RADIUS, -135, -45, TRACK, 3)
    arc(draw, RANDOMIZE_CENTRE, QUARTER_RADIUS, 45, 135, TRACK, 3)
    centred_text(draw, (x, 62), "DEVIANCE  INSTABILITY")
    # undo and redo marks under the face (buttons at (68, 176) and (92, 176), 32 x 32)
    draw.arc((78, 186, 92, 200), 180, 360, fill=TEXT, width=2)
    triangle(draw, (79, 195), 3, "down", TEXT)
    draw.arc((100, 186, 114, 200), 180, 360, fill=TEXT, width=2)
    triangle(draw, (113, 195), 3, "down", TEXT)


def knob(draw, name):
    centre = KNOB_CENTRES[name]
    x, y = centre
    arc(draw, centre, KNOB_TRACK_RADIUS, -135, 135, TRACK, 3)
    draw.ellipse((x - KNOB_RADIUS, y - KNOB_RADIUS, x + KNOB_RADIUS, y + KNOB_RADIUS), fill=KNOB_RIM)
    r = KNOB_RADIUS - 3
    draw.ellipse((x - r, y - r, x + r, y + r), fill=KNOB_BODY)
    minimum = point_on_circle(centre, KNOB_TRACK_RADIUS + 9, -135)
    centred_text(draw, (minimum[0] - 4, minimum[1] + 4), "MIN")
    centred_text(draw, (x, y - 44), name)
    # the override switch's socket
    sx, sy = SWITCH_CENTRES[name]
    draw.ellipse((sx - 9, sy - 9, sx + 9, sy + 9), fill=OUTLINE)
    draw.ellipse((sx - 6, sy - 6, sx + 6, sy + 6), fill=KNOB_RIM)


def fluid_track(draw):
    centre = KNOB_CENTRES["BLEED"]
    arc(draw, centre, QUARTER_RADIUS, 45, 135, TRACK, 3)
    centred_text(draw, (centre[0] + 58, centre[1] - 44), "FLUID")


def background():
    image = Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND)
    draw = ImageDraw.Draw(image)
    draw.rectangle((0, 0, WIDTH - 1, HEADER - 1), fill=FRAME)
    draw.rectangle((0, HEADER, WIDTH - 1, HEADER), fill=HEADER_LINE)
    # the visualiser's area, covered by the renderer while it runs
    draw.rectangle((192, HEADER + 1, WIDTH - 1, HEIGHT - 1), fill=VISUAL_GROUND)
    centred_text(draw, (120, 24), "VELTRO")
    settings_icon(draw)
    preset_strip(draw)
    model_strip(draw)
    randomize_face(draw)
    for name in KNOB_CENTRES:
        knob(draw, name)
    fluid_track(draw)
    return image


def rotary_dial():
    image = Image.new("RGB", (8, 8), KNOB_BODY)
    ImageDraw.Draw(image).ellipse((1, 1, 6, 6), fill=(0xFF, 0xFF, 0xFF))
    return image


def slider_dial():
    image = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((14, 14, 25, 25), fill=KNOB_RIM + (255,))
    draw.ellipse((17, 17, 22, 22), fill=(0xFF, 0xFF, 0xFF, 255))
    return image


def pressed_picture(mark):
    image = Image.new("RGB", (32, 32), BACKGROUND)
    draw = ImageDraw.Draw(image)
    draw.ellipse((4, 4, 27, 27), fill=PRESSED)
    if mark == "led":
        draw.ellipse((10, 10, 21, 21), fill=KNOB_RIM)
    elif mark == "undo":
        draw.arc((9, 10, 23, 24), 180, 360, fill=TEXT, width=2)
        triangle(draw, (10, 19), 3, "down", TEXT)
    else:
        draw.arc((9, 10, 23, 24), 180, 360, fill=TEXT, width=2)
        triangle(draw, (22, 19), 3, "down", TEXT)
    return image


def glyph(rotation):
    """The randomize glyph: three curved blades about the centre, turned by `rotation`."""
    size = 64
    scale = 4
    big = Image.new("RGBA", (size * scale, size * scale), (0, 0, 0, 0))
    draw = ImageDraw.Draw(big)
    c = size * scale / 2
    for k in range(3):
        base = rotation + k * 120.0
        points = []
        for step in range(9):
            t = step / 8.0
            points.append(point_on_circle((c, c), (6 + 18 * t) * scale, base + 50 * t))
        for step in range(8, -1, -1):
            t = step / 8.0
            points.append(point_on_circle((c, c), (6 + 18 * t) * scale, base + 50 * t + 28 * (1 - t) + 6))
        draw.polygon(points, fill=(0x22, 0x25, 0x2B, 255))
    draw.ellipse((c - 5 * scale, c - 5 * scale, c + 5 * scale, c + 5 * scale), fill=(0x22, 0x25, 0x2B, 255))
    return big.resize((size, size), Image.LANCZOS)


def blur_frame(spread):
    """Frame 0 is sharp; later frames average copies turned across `spread` degrees."""
    if spread == 0:
        return glyph(0.0)
    copies = 9
    layers = [glyph(-spread / 2 + spread * k / (copies - 1)) for k in range(copies)]
    result = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    pixels = [layer.load() for layer in layers]
    out = result.load()
    for y in range(64):
        for x in range(64):
            alpha = sum(p[x, y][3] for p in pixels)
            out[x, y] = (0x22, 0x25, 0x2B, alpha // copies)
    return result


def images():
    result = {
        "background.png": background(),
        "btn_led_down.png": pressed_picture("led"),
        "btn_undo_down.png": pressed_picture("undo"),
        "btn_redo_down.png": pressed_picture("redo"),
        "rotary_dial.png": rotary_dial(),
        "slider_dial.png": slider_dial(),
    }
    for index, spread in enumerate((0, 12, 24, 40)):
        result["veltr_blur_%d.png" % index] = blur_frame(spread)
    return result


def same(a, b):
    return a.size == b.size and a.mode == b.mode and ImageChops.difference(a, b).getbbox() is None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    stale = []
    for name, image in images().items():
        path = RESOURCES / name
        if args.check:
            if not path.exists():
                stale.append(name)
                continue
            with Image.open(path) as existing:
                existing.load()
                if not same(existing, image):
                    stale.append(name)
        else:
            image.save(path, optimize=False)

    if stale:
        print("images that differ from tools/images/draw_images.py: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
