#!/usr/bin/env python3
"""Writes the built-in single-cycle waves (src/resources/BuiltinWaveData.cpp) from waves.txt.

Run from the repository root:  python3 tools/waves/make_waves.py
Only the standard library is used; the output is committed so a build never needs this tool.
"""
import math
import os
import sys

N = 1024          # samples per cycle
FAMILIES = 8
PER_FAMILY = 39
TWO_PI = 2.0 * math.pi


def phases():
    return [i / N for i in range(N)]


def additive(amps):
    return [sum(a * math.sin(TWO_PI * (k + 1) * x) for k, a in enumerate(amps) if a != 0.0)
            for x in phases()]


def basic(name, x):
    if name == "sine":
        return math.sin(TWO_PI * x)
    if name == "saw":
        return 1.0 - 2.0 * x
    if name == "tri":
        return tri(x)
    raise ValueError("unknown base wave " + name)


def tri(x):
    x = x % 1.0
    if x < 0.25:
        return 4.0 * x
    if x < 0.75:
        return 2.0 - 4.0 * x
    return 4.0 * x - 4.0


def skewtri(x, s):
    # 0 at phase 0, +1 at phase s, -1 at phase 1 - s (s = 0.25 is the plain triangle).
    up = s
    if x < up:
        return x / up
    if x < 1.0 - up:
        return 1.0 - 2.0 * (x - up) / (1.0 - 2.0 * up)
    return -1.0 + (x - (1.0 - up)) / up


def fold(v):
    # Reflects v back into -1..1 as many times as needed.
    v = (v + 1.0) % 4.0
    if v < 0:
        v += 4.0
    return v - 1.0 if v < 2.0 else 3.0 - v


def formant_weight(f, f1, f2, f3):
    def peak(fc, bw, g):
        return g / (1.0 + ((f - fc) / bw) ** 2)
    return peak(f1, 90.0, 1.0) + peak(f2, 120.0, 0.6) + peak(f3, 180.0, 0.3)


def make(recipe, args):
    xs = phases()
    if recipe == "sine":
        k = float(args[0])
        return [math.sin(TWO_PI * k * x) for x in xs], True
    if recipe == "harm":
        return additive([float(a) for a in args]), False
    if recipe == "oddharm":
        n, p = int(args[0]), float(args[1])
        amps = [(1.0 / k ** p if k % 2 == 1 else 0.0) for k in range(1, n + 1)]
        return additive(amps), False
    if recipe == "sawharm":
        n, p = int(args[0]), float(args[1])
        return additive([1.0 / k ** p for k in range(1, n + 1)]), False
    if recipe == "triangle":
        return [tri(x) for x in xs], True
    if recipe == "skewtri":
        s = float(args[0])
        return [skewtri(x, s) for x in xs], False
    if recipe == "fm":
        ratio, index = float(args[0]), float(args[1])
        return [math.sin(TWO_PI * x + index * math.sin(TWO_PI * ratio * x)) for x in xs], False
    if recipe == "log":
        a = float(args[0])
        out = []
        for x in xs:
            s = math.sin(TWO_PI * x)
            out.append(math.copysign(math.log1p(a * abs(s)) / math.log1p(a), s))
        return out, False
    if recipe == "ell":
        p = float(args[0])
        out = []
        for x in xs:
            s = math.sin(TWO_PI * x)
            out.append(math.copysign(abs(s) ** p, s))
        return out, False
    if recipe == "saw":
        return [1.0 - 2.0 * x for x in xs], True
    if recipe == "supersaw":
        d = float(args[0])
        return [(1.0 - 2.0 * x) + (1.0 - 2.0 * ((x + d) % 1.0)) * 0.7
                + (1.0 - 2.0 * ((2.0 * x + d) % 1.0)) * 0.4 for x in xs], False
    if recipe == "square":
        d = float(args[0])
        return [1.0 if x < d else -1.0 for x in xs], d == 0.5
    if recipe == "roundsq":
        k = float(args[0])
        return [math.tanh(k * math.sin(TWO_PI * x)) for x in xs], False
    if recipe == "pulse":
        d = float(args[0])
        return [1.0 if x < d else 0.0 for x in xs], False
    if recipe == "fold":
        g = float(args[0])
        return [fold(g * math.sin(TWO_PI * x)) for x in xs], False
    if recipe == "tanh":
        g = float(args[0])
        return [math.tanh(g * math.sin(TWO_PI * x)) for x in xs], False
    if recipe == "sub":
        a = float(args[0])
        return [math.sin(2.0 * TWO_PI * x) + a * math.sin(TWO_PI * x) for x in xs], False
    if recipe == "pluck":
        n, decay, odd = int(args[0]), float(args[1]), float(args[2])
        amps = [decay ** (k - 1) * (odd if k % 2 == 1 else 1.0) / k ** 0.5 for k in range(1, n + 1)]
        return additive(amps), False
    if recipe == "bits":
        base, b = args[0], int(args[1])
        levels = float(2 ** b)
        out = []
        for x in xs:
            v = basic(base, x)
            out.append(math.floor(v * levels / 2.0 + 0.5) * 2.0 / levels if b > 1 else (1.0 if v >= 0 else -1.0))
        return out, False
    if recipe == "hold":
        base, s = args[0], int(args[1])
        return [basic(base, math.floor(x * s) / s) for x in xs], False
    if recipe == "vowel":
        f1, f2, f3, f0 = (float(a) for a in args)
        count = max(1, min(60, int(4000.0 / f0)))
        amps = [formant_weight(k * f0, f1, f2, f3) for k in range(1, count + 1)]
        return additive(amps), False
    if recipe == "pd":
        d = float(args[0])
        out = []
        for x in xs:
            p = 0.5 * x / d if x < d else 0.5 + 0.5 * (x - d) / (1.0 - d)
            out.append(math.sin(TWO_PI * p))
        return out, False
    raise ValueError("unknown recipe " + recipe)


def normalise(w):
    mean = sum(w) / len(w)
    w = [v - mean for v in w]
    peak = max(abs(v) for v in w)
    return [v / peak for v in w] if peak > 0 else w


def literal(v):
    text = "%.8g" % v
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    lines = []
    with open(os.path.join(here, "waves.txt")) as src:
        for line in src:
            line = line.strip()
            if line and not line.startswith("#"):
                lines.append(line.split())
    if len(lines) != FAMILIES * PER_FAMILY:
        sys.exit("waves.txt holds %d waves, expected %d" % (len(lines), FAMILIES * PER_FAMILY))

    waves = []
    for fields in lines:
        w, exact = make(fields[0], fields[1:])
        waves.append(w if exact else normalise(w))

    out_path = os.path.join(root, "src", "resources", "BuiltinWaveData.cpp")
    with open(out_path, "w") as out:
        out.write("// Generated by tools/waves/make_waves.py from tools/waves/waves.txt: do not edit.\n")
        out.write("#include \"resources/BuiltinWaves.h\"\n\n")
        out.write("namespace sorbel::resources\n{\n")
        out.write("const float builtin_wave_data[kBuiltinWaveCount * kBuiltinWaveLength] = {\n")
        for m, w in enumerate(waves):
            out.write("// wave %d: %s\n" % (m, " ".join(lines[m])))
            for i in range(0, N, 8):
                out.write(",".join(literal(v) for v in w[i:i + 8]))
                out.write(",\n")
        out.write("};\n}\n")


if __name__ == "__main__":
    main()
