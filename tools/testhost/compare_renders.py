#!/usr/bin/env python3
"""Compares the test host's renders (24-bit stereo WAV files).

  compare_renders.py --same A.wav B.wav ...   fails unless every file holds sound (not
                                              silence) and all hold the same samples
  compare_renders.py --report A.wav B.wav     prints the largest sample difference between
                                              the two (in 24-bit steps and as amplitude)
"""
import sys
import wave

FULL_SCALE = float(1 << 23)


def samples(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 3:
            sys.exit(f"{path}: not a 24-bit file")
        raw = w.readframes(w.getnframes())
    return [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, len(raw), 3)]


def main(argv):
    if len(argv) < (3 if argv[:1] == ["--report"] else 2) or argv[0] not in ("--same", "--report"):
        sys.exit(__doc__)
    renders = {path: samples(path) for path in argv[1:]}
    first_path, first = next(iter(renders.items()))

    if argv[0] == "--same":
        for path, values in renders.items():
            peak = max(abs(v) for v in values) if values else 0
            if peak == 0:
                print(f"{path}: silence")
                return 1
        different = [path for path, values in renders.items() if values != first]
        if different:
            print(f"differ from {first_path}: {' '.join(different)}")
            return 1
        print(f"{len(renders)} renders, {len(first)} samples each: identical; peak "
              f"{max(abs(v) for v in first) / FULL_SCALE:.6f}")
        return 0

    second_path, second = list(renders.items())[1]
    if len(first) != len(second):
        print(f"{first_path} and {second_path} differ in length: {len(first)}, {len(second)}")
        return 1
    differences = [abs(a - b) for a, b in zip(first, second)]
    largest = max(differences) if differences else 0
    print(f"largest difference between {first_path} and {second_path}: {largest} steps of 2^-23 "
          f"({largest / FULL_SCALE:.3g} of full scale), {sum(1 for d in differences if d)} of "
          f"{len(differences)} samples differ")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
