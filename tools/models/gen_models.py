#!/usr/bin/env python3
"""Writes the 16 mapping models (resources/mapping1.json to mapping16.json, and
mapping17.json to mapping20.json as byte copies of 13 to 16) from characters.json.

Every model is a 2-5-186 network with a logistic sigmoid after both layers. For each model
the inputs give a target vector of 186 values at the four pad corners and at the centre;
the hidden layer is fixed (the same for every model, biases off centre so that the five
points give five independent hidden vectors), and the output layer is the minimum-norm
exact solution of [H | 1] w = logit(target) for each output, so the network passes through
all five targets. Plain Python, no packages; the output is deterministic.

Usage: gen_models.py            write the files
       gen_models.py --check    exit 1 when a file differs from what would be written
"""

import json
import math
import os
import random
import sys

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

    result = []
    for p, (x, y) in enumerate(PAD_POINTS):
        values = []
        for i, role in enumerate(roles):
            base = model["base"].get(role, 0.5)
            v = (base + model["x"].get(role, 0.0) * (x - 0.5) + model["y"].get(role, 0.0) * (y - 0.5)
                 + item_offsets[i] + point_offsets[p][i])
            lo, hi = bounds.get(role, bounds["default"])
            values.append(clamp(v, lo, hi))
        macros = [0.0] * 4
        for name, slot in MACRO_SLOTS.items():
            v = spec["macros"][name] + (rng.random() - 0.5) * 2.0 * macro_spread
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


def main():
    return generated_files.write_or_check(build_all(), RESOURCES, "--check" in sys.argv[1:], "tools/models/gen_models.py", "model files")


if __name__ == "__main__":
    sys.exit(main())
