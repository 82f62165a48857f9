#!/usr/bin/env python3
"""Compares the test host's renders (stereo WAV files: 24-bit, or 32-bit float from --float).

  compare_renders.py --same A.wav B.wav ...   fails unless every file holds sound (not
                                              silence) and all hold the same samples
  compare_renders.py --report A.wav B.wav     prints the largest sample difference between
                                              the two (in 24-bit steps and as amplitude; for
                                              float files in ulps too, with the first sample
                                              that differs)
  compare_renders.py --equal A.wav B.wav      as --report, and fails unless the two hold the
                                              same samples bit for bit
"""
import struct
import sys

FULL_SCALE = float(1 << 23)
PCM, IEEE_FLOAT, EXTENSIBLE = 1, 3, 0xFFFE


def samples(path):
    """The file's interleaved samples, and whether they are floats (else 24-bit integers)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    form = bits = raw = None
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            form, bits = struct.unpack_from("<H", body, 0)[0], struct.unpack_from("<H", body, 14)[0]
            if form == EXTENSIBLE:
                form = struct.unpack_from("<H", body, 24)[0]  # the sub-format GUID's first two bytes
        elif chunk == b"data":
            raw = body
        at += 8 + size + (size & 1)
    if form == PCM and bits == 24 and raw is not None:
        return [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, len(raw) - 2, 3)], False
    if form == IEEE_FLOAT and bits == 32 and raw is not None:
        return list(struct.unpack(f"<{len(raw) // 4}f", raw[:len(raw) // 4 * 4])), True
    sys.exit(f"{path}: neither 24-bit nor 32-bit float samples")


def bits(render):
    """What must match for two renders to be the same: the floats' bits (NaN and -0 included)."""
    values, floats = render
    return (struct.pack(f"<{len(values)}f", *values) if floats else values), floats


def ordered(value):
    """The float's place on a line where neighbouring floats are one apart (-0 and +0 both 0)."""
    bits = struct.unpack("<i", struct.pack("<f", value))[0]
    return bits if bits >= 0 else -(bits & 0x7FFFFFFF)


def report(first_path, first, second_path, second, floats):
    """Prints the differences of two renders of one length; whether they are the same."""
    if not floats:
        differences = [abs(a - b) for a, b in zip(first, second)]
        largest = max(differences) if differences else 0
        print(f"largest difference between {first_path} and {second_path}: {largest} steps of 2^-23 "
              f"({largest / FULL_SCALE:.3g} of full scale), {sum(1 for d in differences if d)} of "
              f"{len(differences)} samples differ")
        return largest == 0
    # Bit for bit: a NaN or a zero of the other sign differs too.
    differing = [i for i, (a, b) in enumerate(zip(first, second))
                 if struct.pack("<f", a) != struct.pack("<f", b)]
    if not differing:
        print(f"{first_path} and {second_path} hold the same {len(first)} floats, bit for bit")
        return True
    largest = max(abs(first[i] - second[i]) for i in differing)
    ulps = max(abs(ordered(first[i]) - ordered(second[i])) for i in differing)
    text = (f"largest difference between {first_path} and {second_path}: {largest:.3g} of full scale, "
            f"{ulps} ulps; {len(differing)} of {len(first)} samples differ")
    i = differing[0]
    text += f"; the first at frame {i // 2} (channel {i % 2}): {first[i]!r} and {second[i]!r}"
    print(text)
    return False


def main(argv):
    if len(argv) < (3 if argv[:1] in (["--report"], ["--equal"]) else 2) or \
            argv[0] not in ("--same", "--report", "--equal"):
        sys.exit(__doc__)
    renders = {path: samples(path) for path in argv[1:]}
    first_path, (first, floats) = next(iter(renders.items()))

    if argv[0] == "--same":
        for path, (values, _) in renders.items():
            peak = max(abs(v) for v in values) if values else 0
            if peak == 0:
                print(f"{path}: silence")
                return 1
        different = [path for path, values in renders.items() if bits(values) != bits((first, floats))]
        if different:
            print(f"differ from {first_path}: {' '.join(different)}")
            return 1
        peak = max(abs(v) for v in first) / (1.0 if floats else FULL_SCALE)
        print(f"{len(renders)} renders, {len(first)} samples each: identical; peak {peak:.6f}")
        return 0

    second_path, (second, second_floats) = list(renders.items())[1]
    if floats != second_floats:
        print(f"{first_path} and {second_path} are not of one sample format")
        return 1
    if len(first) != len(second):
        print(f"{first_path} and {second_path} differ in length: {len(first)}, {len(second)}")
        return 1
    equal = report(first_path, first, second_path, second, floats)
    return 0 if equal or argv[0] == "--report" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
