#!/usr/bin/env python3
"""Recomputes the composer lines of the pattern-grid golden files from the generator arithmetic.

Written apart from the C++ code: the 48-bit generator (state * 0x5DEECE66D + 11), its byte, bit and
float draws, the composer record's parameter draws, clamps and balancing, the even spread of hits,
the step levels, and the builders' style settings, variation record, lock and shift generators and
star variation types. Every line of a golden file up to the segments must match exactly; the flat
endings must also give flat segments at their level.

  check_composer_goldens.py --dir DIR     check every *.txt in DIR (at least one must exist)
"""

import argparse
import glob
import os
import struct
import sys

MASK48 = (1 << 48) - 1
U64 = 1 << 64
CELLS = 1075

STEP_CLOSEST = [3, 4, 4, 6, 6, 8, 8, 8, 12, 12, 13, 16, 16, 16, 16, 16, 16, 16, 16, 16, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8]
STEP_ALL = [6, 6, 8, 8, 8, 8, 8, 10, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 24, 24, 24, 24, 28, 32, 32, 32, 32]
INT_RANGE = [30, 32, 65] + [256] * 18

STEPS, HITS, ROTATE, DEPTH, SMOOTH, LOW, HIGH, RISE, GATE, FALL, BEND, BEND_MODE, GATE_SPREAD, GATE_SEED = range(14)
NPARAMS = 21


def f32(x):
    """Nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", x))[0]


def cdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def cmod(a, b):
    """Remainder with the sign of the dividend."""
    return a - b * cdiv(a, b)


class Gen:
    """48-bit linear congruential generator with the draws the composer uses."""

    def __init__(self, seed=0):
        self.state = seed

    def seed_warm(self, seed):
        self.state = seed
        for _ in range(17):
            self.raw()

    def raw(self):
        """The new state's bits 16..47 as a signed 32-bit value."""
        self.state = ((self.state % U64) * 0x5DEECE66D + 11) & MASK48
        v = self.state >> 16
        return v - (1 << 32) if v >= (1 << 31) else v

    def byte(self):
        return (self.raw() & 0xFFFFFFFF) >> 24

    def below(self, n):
        return below(self.raw(), n)

    def boolean(self):
        return (self.raw() & 0x40000000) != 0

    def real(self):
        u = self.raw() & 0xFFFFFFFF
        f = f32(float(u)) / 4294967296.0
        return f32(1.0 - 2.0 ** -23) if f == 1.0 else f


def below(draw, n):
    return ((draw & 0xFFFFFFFF) * n) >> 32


def top_bit(draw):
    return (draw & 0xFFFFFFFF) >> 31


def top_two(draw):
    return (draw & 0xFFFFFFFF) >> 30


def top_ten(draw):
    return (draw & 0xFFFFFFFF) >> 22


def spread_hits(steps, hits):
    gap = (steps - hits) // hits
    extra = (steps - hits) % hits
    spacing = hits // extra if extra > 0 else 0
    spaced = (hits - extra) // spacing if spacing > 0 else 0
    out, countdown = [], 0
    for _ in range(hits):
        if len(out) >= steps:
            break
        out.append(1)
        if extra > 0 and countdown == 0:
            extra -= 1
            countdown = spacing if spaced > 0 else 0
            spaced -= 1
            rests = gap + 1
        else:
            countdown -= 1
            rests = gap
        out.extend([0] * max(0, min(rests, steps - len(out))))
    out.extend([0] * (steps - len(out)))
    return out


class Record:
    def __init__(self, seed):
        self.vavu = seed
        self.lock = [False] * NPARAMS
        self.locked = [0] * NPARAMS
        self.random = [0] * NPARAMS
        self.steps = [0.0] * 32
        self.step_offset = -1
        self.lock_defaults()
        g = Gen()
        g.seed_warm(seed)
        b1, b2 = g.byte(), g.byte()
        table = STEP_ALL if b2 % 6 == 0 else STEP_CLOSEST
        count = table[b1 % 30]
        self.random[STEPS] = count - 3
        b3 = g.byte()
        self.random[HITS] = b3 % (count - 1) or count - 1
        for k in range(2, NPARAMS):
            v = g.byte() % INT_RANGE[k]
            if k == SMOOTH:
                v = 0 if v < 175 else v // 3
            elif k == RISE and v > 222:
                v -= 92
            elif k == GATE:
                v = v + 37 if v < 37 else min(v, 197)
            elif k == FALL:
                if self.random[GATE] + v <= 249:
                    v = (250 - self.random[GATE]) % 256
                if v < 62:
                    v += 62
            elif k == GATE_SPREAD and v > 62:
                v //= 4
            self.random[k] = v
        r = self.random
        if r[RISE] + r[GATE] + r[FALL] > 325:
            r[GATE] = r[GATE] * 3 // 4
            r[FALL] = r[FALL] * 3 // 4
        gap = abs(r[RISE] - r[FALL])
        if gap <= 127:
            r[RISE] = r[RISE] * gap // 128
        self.init_steps(self.vavu)

    def lock_defaults(self):
        self.lock = [False] * NPARAMS
        self.locked = [0] * NPARAMS
        for k, v in ((LOW, 0), (HIGH, 255), (GATE_SPREAD, 0), (GATE_SEED, 0)):
            self.set(k, v)

    def set(self, k, v):
        self.lock[k] = True
        self.locked[k] = v

    def value(self, k):
        return self.locked[k] if self.lock[k] else self.random[k]

    def step_count(self):
        return STEP_ALL[(self.value(STEPS) & 0xFFFFFFFF) % 30]

    def init_steps(self, offset):
        steps = self.step_count()
        hits = min(max(self.value(HITS), 1), 32, steps)
        hit = spread_hits(steps, hits)
        if self.lock[DEPTH] and self.step_offset >= 0:
            offset = self.step_offset
        g = Gen()
        g.seed_warm(self.vavu + offset)
        values = [min(f32(g.real() + f32(0.001)), 1.0) if h else 0.0 for h in hit]
        largest = max(values)
        if largest > f32(0.01):
            values = [f32(v / largest) if v != 0.0 else 0.0 for v in values]
        self.steps = values + [0.0] * (32 - steps)


def style_of(a):
    s = cmod(a, CELLS)
    return cdiv(s, 129) if s >= -128 else 0


def style_one(r, x2, x3):
    for k, v in ((DEPTH, 255), (SMOOTH, 0), (RISE, 0), (GATE, 255), (FALL, 0)):
        r.set(k, v)
    if x2 == 1:
        r.set(SMOOTH, x3)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= (1 << 31) else v


def plan(main, a, var, b, c, star, last):
    """The builders' settings; returns a dict with the record the figures come from."""
    g = Gen()
    g.seed_warm(a)
    S = cmod(a, CELLS)
    d = style_of(a)
    if d == 5 and not star:
        b2 = wrap32(a + 17)
        if var is not None:
            return plan(main, a, var, b2, c, True, c) if c != 0 else plan(main, a, var, b2, a, True, b)
        return plan(main, a, Record(b2), b2, a, True, a)

    x1, x2, x3 = top_bit(g.raw()), top_two(g.raw()), top_ten(g.raw())
    x4, x5, x6 = g.raw(), g.raw(), g.raw()
    p = {"style": d, "chop": 0, "shifts": 0, "normalise": 0, "variation": -1, "flat": -1}
    main.lock_defaults()
    if d == 0:
        main.set(SMOOTH, 550 if x1 == 1 else 850)
    elif d == 1:
        style_one(main, x2, x3)
        if min(main.random[HITS], 32) <= 2:
            main.set(HITS, 3)
    elif d == 2:
        p["chop"], p["shifts"] = below(x4, 17) + 4, below(x5, 40)
    elif d == 3:
        p["chop"], p["shifts"] = top_bit(x6) + 3, below(x5, 40)
    elif d in (4, 5):
        main.set(SMOOTH, 0)
    elif d == 6:
        main.set(SMOOTH, 0)
        h = min(max(main.random[HITS], 1), 32)
        main.set(STEPS, [16, 12, 8][h % 3])
    else:
        for k, v in ((SMOOTH, 0), (STEPS, 16), (RISE, 0), (GATE, 0), (FALL, 165), (BEND_MODE, cmod(a, 256)), (DEPTH, 255)):
            main.set(k, v)
        h = min(main.random[HITS], 32)
        main.set(HITS, {0: 15, 1: 15, 2: 14, 3: 8, 4: 9}.get(h, h) if h >= 0 else 15)

    if var is None:
        main.init_steps(a)
        p.update(record=main, seed_base=a)
        return p

    for k in range(NPARAMS):
        m = main.value(k)
        var.set(k, m % 30 if k == STEPS else min(max(m, 1), 32) if k == HITS else m % 65 if k == ROTATE else m & 255)
    if c > 0:
        lock_gen = Gen()
        lock_gen.seed_warm(c)
        for k in (RISE, GATE, FALL, BEND, BEND_MODE, GATE_SPREAD, GATE_SEED):
            var.lock[k] = lock_gen.boolean()
    var.init_steps(b)
    shift_gen = Gen()
    shift_gen.seed_warm((cmod(b, CELLS) + S + var.vavu + main.vavu) * 17 + 884)
    var.lock[DEPTH] = var.lock[HITS] = var.lock[ROTATE] = False
    if d == 0:
        var.set(SMOOTH, 550 if x1 == 1 else 850)
    elif d == 1:
        style_one(var, x2, x3)
    if d != 1:
        q = cdiv(cmod(last if star else b, CELLS), 43)
        steps = var.step_count()
        var.set(HITS, 1 if q * steps < -24 else min(cdiv(q * steps, 25) + 1, steps))
    var.lock[HITS] = True
    var.init_steps(b)
    p.update(record=var, seed_base=b, normalise=1 if d in (2, 3) else 0)
    if c <= 0 or c % CELLS == 0:
        return p

    p["flat"] = {42: 255, 1032: 128, 1074: 0}.get(c % CELLS, -1)
    if p["flat"] >= 0:
        var.set(LOW, p["flat"])
        var.set(HIGH, p["flat"])
    vg = Gen()
    vg.seed_warm(c)
    if not star:
        raise ValueError("a plain call with a third number draws from a system-seeded generator")
    T = vg.below(22) + 34
    p["variation"] = T
    if T == 0:
        u, w = vg.below(255), vg.below(255)
        var.set(LOW, min(u, w))
        var.set(HIGH, max(u, w))
    elif T in (1, 2, 4, 5):
        var.set({1: RISE, 2: GATE, 4: FALL, 5: DEPTH}[T], vg.below({2: 223, 4: 127}.get(T, 255)))
    elif T in (3, 6):
        for k in ((GATE_SPREAD, GATE_SEED) if T == 3 else (BEND, BEND_MODE)):
            var.set(k, vg.below(255))
    if d in (2, 3):
        p["shifts"] = shift_gen.below(40)
    return p


def fmt(v):
    """A float as the golden files print it (%.9g)."""
    return "%.9g" % v


def expected_lines(a, has_var, b, c, star, last):
    main = Record(a)
    var = Record(b) if has_var else None
    lines = ["main_random " + " ".join(map(str, main.random)),
             "main_steps " + " ".join(fmt(v) for v in main.steps)]
    if var is not None:
        lines += ["var_random " + " ".join(map(str, var.random)),
                  "var_steps " + " ".join(fmt(v) for v in var.steps)]
    p = plan(main, a, var, b, c, star, last)
    r = p["record"]
    lines.append("plan %d %d %d %d %d %d %d" % (p["style"], p["chop"], p["shifts"], p["normalise"], p["seed_base"],
                                                p["variation"], p["flat"]))
    lines.append("record_value " + " ".join(str(r.value(k)) for k in range(NPARAMS)))
    lines.append("record_lock " + " ".join("1" if r.lock[k] else "0" for k in range(NPARAMS)))
    lines.append("record_steps " + " ".join(fmt(v) for v in r.steps))
    return lines, p["flat"]


def check_file(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    call = lines[0].split()
    if call[0] != "call" or len(call) != 7:
        return ["%s: first line is not a call" % path]
    a, has_var, b, c, star, last = (int(v) for v in call[1:])
    want, flat = expected_lines(a, has_var == 1, b, c, star == 1, last)
    problems = []
    for i, line in enumerate(want):
        got = lines[1 + i] if 1 + i < len(lines) else "<missing>"
        if got != line:
            problems.append("%s line %d:\n  file:   %s\n  script: %s" % (path, i + 2, got, line))
    if flat >= 0:
        level = 1.0 if flat == 255 else flat / 255.0
        for line in lines:
            if line.startswith("s "):
                v = [float(t) for t in line.split()[1:]]
                if abs(v[1] - level) > 1e-6 or abs(v[5] - level) > 1e-6:
                    problems.append("%s: flat ending at %g, segment %s" % (path, level, line))
                    break
    return problems


def self_test():
    """The two hit lists every reader of the composer knows by heart."""
    assert spread_hits(16, 6) == [1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0]
    assert spread_hits(16, 5) == [1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    self_test()
    files = sorted(glob.glob(os.path.join(args.dir, "*.txt")))
    if not files:
        print("no golden files in " + args.dir)
        return 1
    problems = []
    for path in files:
        problems += check_file(path)
    for p in problems:
        print(p)
    print("%d golden files, %d problems" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
