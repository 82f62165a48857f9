#!/usr/bin/env python3
"""Writes the 16 mapping models (resources/mapping1.json to mapping16.json, and
mapping17.json to mapping20.json as byte copies of 13 to 16) from characters.json.

Every model is a 2-5-186 network with a logistic sigmoid after both layers. For each model
the inputs give a target vector of 186 values at the four pad corners and at the centre;
the hidden layer is fixed (the same for every model, biases off centre so that the five
points give five independent hidden vectors), and the output layer is the minimum-norm
exact solution of [H | 1] w = logit(target) for each output, so the network passes through
all five targets. Plain Python, no packages; the output is deterministic.

Usage: gen_models.py                 write the files
       gen_models.py --check         exit 1 when a file differs from what would be written
       gen_models.py --render-check [--build DIR] [--grid N] [--draws N] [--jobs N]
           plays the models that would be written through the real processor (the
           veltro_render_models tool of build DIR, default build/release): every model at an
           N x N pad grid (default 5) with the zero biases and N seeded bias draws (default 20),
           each a fresh instance's first note (a held middle C) and two ordinary notes after
           it; prints a table per model and the closest pairs of models, and exits 1 when a
           point or a distance is outside the windows below (ACCEPTANCE).
"""

import itertools
import json
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import generated_files  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RESOURCES = os.path.join(ROOT, "resources")

LIST_LENGTH = 186
MACRO_SLOTS = {"Bleed": 182, "Stress": 183, "Fluid": 184, "Spike": 185}
PAD_POINTS = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (1.0, 1.0), (0.5, 0.5)]

# Fixed hidden layer: weights[i][j] from input i (x, y) to hidden unit j.
HIDDEN_WEIGHTS = [[3.0, 0.0, 2.5, 2.5, -1.5],
                  [0.0, 3.0, 2.5, -2.5, 2.0]]
HIDDEN_BIASES = [-1.2, -1.7, -2.9, 0.6, -0.4]


def sigmoid(z):
    return 1.0 / (1.0 + math.exp(-z))


def logit(p):
    return math.log(p / (1.0 - p))


def hidden(x, y):
    return [sigmoid(HIDDEN_WEIGHTS[0][j] * x + HIDDEN_WEIGHTS[1][j] * y + HIDDEN_BIASES[j])
            for j in range(5)]


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting; matrix is n x n, rhs a list of n."""
    n = len(matrix)
    a = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        if abs(a[pivot][col]) < 1e-12:
            raise ValueError("singular system")
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                for c in range(col, n + 1):
                    a[r][c] -= f * a[col][c]
    return [a[i][n] / a[i][i] for i in range(n)]


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def targets_for(model, spec):
    """Five target vectors (one per pad point) of LIST_LENGTH values."""
    roles = "".join(group[1] for group in spec["groups"])
    assert len(roles) == 182, len(roles)
    bounds = spec["bounds"]
    rng = random.Random(model["seed"])
    spread = model["spread"]
    # Item-to-item variation, fixed per item, and a smaller per-point variation so the
    # corners differ in detail and not only along the model's two axes.
    item_offsets = [(rng.random() - 0.5) * 2.0 * spread for _ in range(182)]
    point_offsets = [[(rng.random() - 0.5) * spread for _ in range(182)] for _ in PAD_POINTS]
    macro_spread = spec["macros"]["spread"]
    macro_offsets = [(rng.random() - 0.5) * 2.0 * macro_spread for _ in MACRO_SLOTS]

    def character(key, default, x, y):
        return (model["base"].get(key, default) + model["x"].get(key, 0.0) * (x - 0.5)
                + model["y"].get(key, 0.0) * (y - 0.5))

    result = []
    for p, (x, y) in enumerate(PAD_POINTS):
        values = []
        for i, role in enumerate(roles):
            # A lower-case role is its upper-case role turned round: the item falls where the
            # role rises (an item that darkens the sound as it grows is a "b").
            upper = role.upper()
            lo, hi = bounds.get(upper, bounds["default"])
            v = clamp(character(upper, 0.5, x, y) + item_offsets[i] + point_offsets[p][i], lo, hi)
            values.append(v if role == upper else 1.0 - v)
        macros = [0.0] * 4
        for k, (name, slot) in enumerate(MACRO_SLOTS.items()):
            v = character(name, spec["macros"][name], x, y) + macro_offsets[k]
            macros[slot - 182] = clamp(v, 0.02, 0.98)
        values.extend(macros)
        assert len(values) == LIST_LENGTH
        result.append(values)
    return result


def fit(targets):
    """Output layer (5 x 186 weights, 186 biases) through the five target vectors."""
    rows = [hidden(x, y) + [1.0] for (x, y) in PAD_POINTS]  # 5 x 6
    gram = [[sum(rows[a][k] * rows[b][k] for k in range(6)) for b in range(5)] for a in range(5)]
    weights = [[0.0] * LIST_LENGTH for _ in range(5)]
    biases = [0.0] * LIST_LENGTH
    for j in range(LIST_LENGTH):
        rhs = [logit(targets[p][j]) for p in range(5)]
        coeffs = solve(gram, rhs)
        w = [sum(coeffs[p] * rows[p][k] for p in range(5)) for k in range(6)]
        for k in range(5):
            weights[k][j] = w[k]
        biases[j] = w[5]
    return weights, biases


def forward(weights, biases, x, y):
    h = hidden(x, y)
    return [sigmoid(sum(h[k] * weights[k][j] for k in range(5)) + biases[j]) for j in range(LIST_LENGTH)]


def model_text(weights, biases):
    model = {"layers": [
        {"activation": 1, "biases": HIDDEN_BIASES, "cols": 5, "rows": 2, "weights": HIDDEN_WEIGHTS},
        {"activation": 1, "biases": biases, "cols": LIST_LENGTH, "rows": 5, "weights": weights},
    ]}
    # json writes floats with repr: the shortest text that reads back exactly (at most 17
    # significant digits).
    return (json.dumps(model, indent=2, sort_keys=True) + "\n").replace("\n", "\r\n")


def build_all():
    with open(os.path.join(HERE, "characters.json"), encoding="utf-8") as f:
        spec = json.load(f)
    assert len(spec["models"]) == 16
    files = {}
    for n, model in enumerate(spec["models"], start=1):
        targets = targets_for(model, spec)
        weights, biases = fit(targets)
        for p, (x, y) in enumerate(PAD_POINTS):
            out = forward(weights, biases, x, y)
            worst = max(abs(a - b) for a, b in zip(out, targets[p]))
            assert worst < 1e-9, (model["name"], p, worst)
        files["mapping%d.json" % n] = model_text(weights, biases).encode("utf-8")
    for n in range(17, 21):
        files["mapping%d.json" % n] = files["mapping%d.json" % (n - 4)]
    return files


# What every rendered point must give, and how far apart the models and the pad corners must
# be. Level: RMS of the note's first second, both channels. Hard clipping: the peak, and the
# fraction of samples at or above -1 dBFS. Length: note-on to the last 10 ms within 40 dB of
# the loudest; these four are the first note's. Sub-audio: the largest share of a note's first
# second's power below 20 Hz over the first note and the later ones, and the largest mean of
# either channel over any half second; power there costs headroom and moves speaker cones
# without being heard. Every window holds with the zero biases and with every bias draw.
# Distances are taken between sound figures f = (centroid in third-octaves, level in 3 dB
# steps, length in half-octaves of time), so that one unit is a difference that is plainly
# heard; two models must be two units apart both by their mean figure over the grid with zero
# biases and by their figures at the pad centre.
# tests/processor/ModelSoundTests.cpp holds the same windows for its smaller grid, but for the
# sub-audio windows, which it holds with zero biases only and with an offset of +-0.05.
ACCEPTANCE = {
    "rms": (0.01, 0.6),
    "peak": 0.9,
    "near_full_scale": 0.0,
    "length_s": 0.08,
    "sub_audio_share": 0.02,
    "offset": 0.01,
    "model_distance": 2.0,
    "corner_distance": 1.0,
}


def figure(row):
    return (3.0 * math.log2(max(row["centroid_hz"], 1.0)),
            20.0 * math.log10(max(row["rms"], 1e-9)) / 3.0,
            2.0 * math.log2(max(row["length_s"], 0.01)))


def distance(a, b):
    return math.sqrt(sum((p - q) ** 2 for p, q in zip(a, b)))


def mean_figure(rows):
    figures = [figure(r) for r in rows]
    return tuple(sum(c) / len(c) for c in zip(*figures))


def render(files, build, grid, draws, jobs):
    """Rows of figures for every model, rendered by the tool from the files given."""
    tool = os.path.join(build, "veltro_render_models")
    if not os.path.isfile(tool):
        sys.exit("%s not found: build the target veltro_render_models first" % tool)
    with tempfile.TemporaryDirectory() as folder:
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        pending = list(range(16))
        running, rows = [], []
        while pending or running:
            while pending and len(running) < jobs:
                m = pending.pop(0)
                command = [tool, "--model", str(m), "--grid", str(grid), "--draws", str(draws), "--models-dir", folder]
                running.append(subprocess.Popen(command, stdout=subprocess.PIPE, text=True))
            process = running.pop(0)
            out, _ = process.communicate()
            if process.returncode != 0:
                sys.exit("veltro_render_models failed")
            lines = out.strip().split("\n")
            keys = lines[0].split("\t")
            for line in lines[1:]:
                rows.append({k: float(v) for k, v in zip(keys, line.split("\t"))})
    return rows


def render_check(args):
    def option(name, default):
        return args[args.index(name) + 1] if name in args else default

    build = option("--build", os.path.join(ROOT, "build", "release"))
    grid, draws = int(option("--grid", "5")), int(option("--draws", "20"))
    jobs = int(option("--jobs", "4"))
    with open(os.path.join(HERE, "characters.json"), encoding="utf-8") as f:
        names = [m["name"] for m in json.load(f)["models"]]
    rows = render(build_all(), build, grid, draws, jobs)
    a = ACCEPTANCE
    failures = []
    print("Windows: RMS %g..%g, peak < %g, samples at -1 dBFS or above: none, length >= %g s;"
          % (a["rms"][0], a["rms"][1], a["peak"], a["length_s"]))
    print("every note's power below 20 Hz <= %g %% and the mean of any 0.5 s within +-%g"
          " (columns <20Hz %% and offset with zero biases; draws %% and draws off: the largest of the bias draws)"
          % (100.0 * a["sub_audio_share"], a["offset"]))
    for m in range(16):
        mine = [r for r in rows if int(r["model"]) == m]
        print("\n%d %s (%d points)" % (m, names[m], len(mine)))
        print("  %-10s %8s %8s %8s %8s %8s %7s %7s %7s %9s" % (
            "pad x,y", "rms min", "rms max", "peak", "cent Hz", "len s", "<20Hz %", "offset", "draws %", "draws off"))
        for (x, y), group in itertools.groupby(sorted(mine, key=lambda r: (r["y"], r["x"])), key=lambda r: (r["x"], r["y"])):
            group = list(group)
            zero = [r for r in group if r["draw"] == 0][0]
            draws = [r for r in group if r["draw"] != 0]
            print("  %4.2f,%4.2f  %8.4f %8.4f %8.3f %8.0f %8.2f %7.2f %+7.3f %7s %9s" % (
                x, y, min(r["rms"] for r in group), max(r["rms"] for r in group), max(r["peak"] for r in group),
                zero["centroid_hz"], zero["length_s"], 100.0 * zero["sub_audio_share"], zero["offset"],
                "%.2f" % (100.0 * max(r["sub_audio_share"] for r in draws)) if draws else "-",
                "%+.3f" % max((r["offset"] for r in draws), key=abs) if draws else "-"))
        for r in mine:
            where = "model %d pad %.2f,%.2f draw %d" % (m, r["x"], r["y"], r["draw"])
            if not r["finite"]:
                failures.append(where + ": not finite")
            elif not a["rms"][0] <= r["rms"] <= a["rms"][1]:
                failures.append(where + ": rms %.4f" % r["rms"])
            elif r["peak"] >= a["peak"] or r["near_full_scale"] > a["near_full_scale"]:
                failures.append(where + ": peak %.3f" % r["peak"])
            elif r["length_s"] < a["length_s"]:
                failures.append(where + ": length %.2f s" % r["length_s"])
            elif r["sub_audio_share"] > a["sub_audio_share"]:
                failures.append(where + ": %.1f %% of note %d's power below 20 Hz" % (
                    100.0 * r["sub_audio_share"], r["sub_audio_note"]))
            elif abs(r["offset"]) > a["offset"]:
                failures.append(where + ": offset %+.3f over the half second from %.2f s" % (r["offset"], r["offset_s"]))
        corners = {(r["x"], r["y"]): figure(r) for r in mine if r["draw"] == 0 and r["x"] in (0.0, 1.0) and r["y"] in (0.0, 1.0)}
        closest = min((distance(corners[p], corners[q]), p, q) for p, q in itertools.combinations(sorted(corners), 2))
        print("  closest corners: %s and %s, distance %.2f" % (closest[1], closest[2], closest[0]))
        if closest[0] < a["corner_distance"]:
            failures.append("model %d: corners %s and %s %.2f apart" % (m, closest[1], closest[2], closest[0]))
    zero = [r for r in rows if r["draw"] == 0]
    for title, group in (("zero biases", zero), ("bias draws", [r for r in rows if r["draw"] != 0])):
        if not group:
            continue
        sub = max(group, key=lambda r: r["sub_audio_share"])
        off = max(group, key=lambda r: abs(r["offset"]))
        print("\n%s: most power below 20 Hz %.2f %% (model %d at %.2f,%.2f draw %d note %d); largest offset %+.4f"
              " (model %d at %.2f,%.2f draw %d, from %.2f s)" % (
                  title, 100.0 * sub["sub_audio_share"], sub["model"], sub["x"], sub["y"], sub["draw"],
                  sub["sub_audio_note"], off["offset"], off["model"], off["x"], off["y"], off["draw"], off["offset_s"]))
    means = {m: mean_figure([r for r in zero if int(r["model"]) == m]) for m in range(16)}
    centres = {int(r["model"]): figure(r) for r in zero if r["x"] == 0.5 and r["y"] == 0.5}
    for title, figures in (("over the grid", means), ("at the pad centre", centres)):
        if len(figures) < 16:
            continue  # a grid without a centre point
        pairs = sorted((distance(figures[p], figures[q]), p, q) for p, q in itertools.combinations(range(16), 2))
        print("closest models %s: %s" % (title, ", ".join("%d-%d %.2f" % (p, q, d) for d, p, q in pairs[:6])))
        for d, p, q in pairs:
            if d < a["model_distance"]:
                failures.append("models %d and %d %.2f apart %s" % (p, q, d, title))
    print("\n%d points rendered; %s" % (len(rows), "all within the windows" if not failures else "%d failures:" % len(failures)))
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


def main():
    args = sys.argv[1:]
    if "--render-check" in args:
        return render_check(args)
    return generated_files.write_or_check(build_all(), RESOURCES, "--check" in args, "tools/models/gen_models.py", "model files")


if __name__ == "__main__":
    sys.exit(main())
