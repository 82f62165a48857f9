#!/usr/bin/env python3
"""Writes the visualiser's 17 shader sets into resources/: for the default set vertex.frag,
fb_fragment.frag, output_fragment.frag and settings.xml, and for set n (1 to 16)
vertex_n.frag, fb_fragment_n.frag, output_fragment_n.frag and settings_n.xml.

The three texts come from the templates beside this script with each set's parameters from
sets.json filled in; the scene (settings*.xml) holds the set's palette image, drawn here and
stored as the plug-in reads it back: a PNG file's bytes in JUCE's MemoryBlock base-64 text
("<byte count>.<characters>", six bits per character taken from the least significant bits
of the bytes upwards, characters from ".ABC...XYZabc...xyz0123456789+"). Plain Python, no
packages; the output is deterministic.

Usage: gen_shader_sets.py            write the files
       gen_shader_sets.py --check    exit 1 when a file differs from what would be written
"""

import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import generated_files  # noqa: E402
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RESOURCES = os.path.join(ROOT, "resources")

PALETTE_WIDTH = 128
PALETTE_HEIGHT = 32
BASE64_TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def read(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


def fill(template, values):
    text = template
    for key, value in values.items():
        text = text.replace("@%s@" % key, value)
    assert "@" not in text, "unfilled placeholder"
    return text


def glsl_float(x):
    return repr(float(x))


def optional_uniforms(pass_flags, emitter):
    lines = []
    if pass_flags["effect"]:
        lines.append("uniform float random_effect;")
    if emitter:
        lines.append("uniform vec2 mouseEmitterPos;")
    count = pass_flags["extra"]
    if count:
        lines.append("uniform float extraParams[%d];" % count)
        lines.append("")
        lines.append("// Sum of the extra parameters (all 0 unless a host of this program sets them).")
        lines.append("float extraSum()")
        lines.append("{")
        lines.append("    float sum = 0.0;")
        lines.append("    for (int i = 0; i < %d; ++i)" % count)
        lines.append("        sum += extraParams[i];")
        lines.append("    return 0.001 * sum;")
        lines.append("}")
    return "\n".join(lines) + ("\n" if lines else "")


def expressions(pass_flags):
    return {
        "EFFECT_EXPR": "clamp(random_effect, 0.0, 1.0)" if pass_flags["effect"] else "0.0",
        "EXTRA_EXPR": "extraSum()" if pass_flags["extra"] else "0.0",
    }


def feedback_text(s):
    values = {
        "NAME": s["name"],
        "PATTERN": str(s["pattern"]),
        "ROTATE": glsl_float(s["rotate"]),
        "ZOOM": glsl_float(s["zoom"]),
        "DRIFT_X": glsl_float(s["drift"][0]),
        "DRIFT_Y": glsl_float(s["drift"][1]),
        "DECAY": glsl_float(s["decay"]),
        "SPEED": glsl_float(s["speed"]),
        "FOLD": glsl_float(s["fold"]),
        "DATA_BASE": str(s["data"]),
        "OPTIONAL_UNIFORMS": optional_uniforms(s["fb"], s["fb"].get("emitter", False)),
    }
    values.update(expressions(s["fb"]))
    return fill(read("fb_fragment.glsl.in"), values)


def output_text(s):
    values = {
        "NAME": s["name"],
        "STYLE": str(s["style"]),
        "GLOW": ", ".join(glsl_float(c) for c in s["glow"]),
        "VIGNETTE": glsl_float(s["vignette"]),
        "OPTIONAL_UNIFORMS": optional_uniforms(s["out"], False),
    }
    values.update(expressions(s["out"]))
    return fill(read("output_fragment.glsl.in"), values)


# --- the palette image ------------------------------------------------------------------

def rgb(hex_colour):
    h = hex_colour.lstrip("#")
    return [int(h[i:i + 2], 16) for i in (0, 2, 4)]


def gradient(stops, x):
    """Colour at x in [0, 1] along evenly spaced stops, eased between neighbours."""
    position = x * (len(stops) - 1)
    i = min(int(position), len(stops) - 2)
    f = position - i
    f = f * f * (3.0 - 2.0 * f)
    return [a + (b - a) * f for a, b in zip(stops[i], stops[i + 1])]


def grain(kind, x, y, seed):
    if kind == "noise":
        h = (x * 73856093) ^ (y * 19349663) ^ (seed * 83492791)
        h = (h ^ (h >> 13)) * 1274126177 & 0xFFFFFFFF
        return ((h >> 8) % 13) - 6
    if kind == "stripes":
        return 5.0 * math.sin((x + 2 * y) * 0.7)
    return 0.0


def palette_pixels(s, seed):
    low = [rgb(c) for c in s["palette"][:4]]
    high = [rgb(c) for c in s["palette"][4:]]
    rows = []
    for y in range(PALETTE_HEIGHT):
        v = y / (PALETTE_HEIGHT - 1)
        row = bytearray()
        for x in range(PALETTE_WIDTH):
            u = x / (PALETTE_WIDTH - 1)
            a = gradient(low, u)
            b = gradient(high, u)
            g = grain(s["grain"], x, y, seed) * min(1.0, u * 4.0)
            colour = [max(0, min(255, int(round(p + (q - p) * v + g)))) for p, q in zip(a, b)]
            row += bytes(colour + [255])
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    def chunk(kind, body):
        data = kind + body
        return struct.pack(">I", len(body)) + data + struct.pack(">I", zlib.crc32(data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def memory_block_base64(data):
    value = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    chars = [BASE64_TABLE[(value >> (6 * i)) & 63] for i in range(count)]
    return "%d.%s" % (len(data), "".join(chars))


def scene_text(s, seed):
    image = png(PALETTE_WIDTH, PALETTE_HEIGHT, palette_pixels(s, seed))
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "",
        '<ROOT fps="60" fbopass="1" clearOnSwap="%d" showPlugin="0">' % s["clearOnSwap"],
        '  <TEXTURES texture1="%s" texture2="" texture3="" texture4=""/>' % memory_block_base64(image),
        "</ROOT>",
    ]
    return "\r\n".join(lines) + "\r\n"


def build_all():
    spec = json.loads(read("sets.json"))
    sets = spec["sets"]
    assert [s["id"] for s in sets] == ["default"] + list(range(1, 17))
    vertex = read("vertex.glsl.in")
    files = {}
    for seed, s in enumerate(sets):
        suffix = "" if s["id"] == "default" else "_%d" % s["id"]
        files["vertex%s.frag" % suffix] = vertex
        files["fb_fragment%s.frag" % suffix] = feedback_text(s)
        files["output_fragment%s.frag" % suffix] = output_text(s)
        files["settings%s.xml" % suffix] = scene_text(s, seed)
    return {name: text.encode("utf-8") for name, text in files.items()}


def main():
    return generated_files.write_or_check(build_all(), RESOURCES, "--check" in sys.argv[1:], "tools/shaders/gen_shader_sets.py", "shader set files")


if __name__ == "__main__":
    sys.exit(main())
