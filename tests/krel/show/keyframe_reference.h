#pragma once

// The keyframe results worked out by a Python program from what they mean,
// in exact rational arithmetic, and printed with random cases. The tests
// build the same cases with the library and compare.
//
// - Frames of a time value (F, S): a frame lasts 1 / R seconds with R the
//   rate / 1000 rounded; a time's frame is the whole count of frames in it
//   (half a nanosecond of rounding allowed), its hundredths how far it lies
//   into its frame, measured from the frame's start in whole microseconds.
// - Interpolation (I): the fractional frame position of a time along the
//   frames of two keys; linear moves the value in proportion; the curve is
//   the cubic Bezier of the two values and the handle heights, built by
//   repeated halving-free subdivision (de Casteljau) at that proportion,
//   taking a key's value once its frame is reached when both keys share a
//   frame; hold keeps the first value until the second key's frame.
// - Values at a time (V): the value of the key there, else the curve between
//   the keys around it, else the one key on its side.
// - A key added between two (A): it takes the curve's value there; its
//   handles are the chord of the old curve between the points a third of
//   the way (at least a frame, in whole frames) towards each neighbour,
//   pointing forward from the key and back.
// - Trimming the start (H): keys move by the offset (or, trimming, those
//   before it go and the default takes the curve's value there).
namespace krel::test
{

inline const char* keyframe_reference_program = R"PY(
import math, random, sys
from fractions import Fraction as Q

RATES = [23976, 24000, 25000, 29970, 30000, 50000, 59940, 60000]
EPS = 2.220446049250313e-16

def R(rate): return round(Q(rate, 1000))          # frames a second
def frame(us, rate): return math.floor((Q(us) * R(rate) * 1000 + Q(1, 2)) / 10**9)
def frame_start_us(f, rate): return (f * 10**9) // (R(rate) * 1000)   # whole microseconds
def hundredths(us, rate):
    into = Q(us) - frame_start_us(frame(us, rate), rate)
    return math.floor((R(rate) * 1000 * into * 100 + Q(1, 2)) / 10**9)
def time_of(f, rate): return float(Q(f * 10**9, R(rate) * 1000))
def position(us, rate): return frame(us, rate) + Q(hundredths(us, rate), 100)

class K:
    def __init__(self, t, v, ei=(-1.0, 0.0), eo=(1.0, 0.0), it=1):
        self.t, self.v, self.ei, self.eo, self.it = t, v, ei, eo, it

def same(a, b): return int(a.t) == int(b.t) and abs(a.v - b.v) < EPS
def lerp(p, q, u): return p + (q - p) * u

def along(a, b, t, rate):
    fa, fb = frame(a.t, rate), frame(b.t, rate)
    return fa, fb, position(t, rate)

def linear(a, b, t, rate):
    if a is None or b is None: return 0.0
    if same(a, b): return a.v
    fa, fb, x = along(a, b, t, rate)
    u = (x - fa) / (fb - fa) if fb > fa else Q(0)
    return float(lerp(Q(a.v), Q(b.v), u))

def curve_point(a, b, u):
    # de Casteljau: the cubic through the values, the handle heights between.
    p = [Q(a.v), Q(a.v) + Q(a.eo[1]), Q(b.v) + Q(b.ei[1]), Q(b.v)]
    while len(p) > 1:
        p = [lerp(p[i], p[i + 1], u) for i in range(len(p) - 1)]
    return p[0]

def bezier(a, b, t, rate):
    if a is None or b is None: return 0.0
    if same(a, b): return a.v
    fa, fb, x = along(a, b, t, rate)
    if fb == fa: return b.v if x >= fb else a.v
    u = (x - fa) / (fb - fa)
    if u < 0: return a.v
    return float(curve_point(a, b, u))

def hold(a, b, t, rate):
    if a is None or b is None: return 0.0
    if same(a, b): return a.v
    _, fb, x = along(a, b, t, rate)
    return b.v if abs(x - fb) <= Q(1, 10**6) else a.v

def between(a, b, t, rate):
    if a is not None and a.it == 2: return hold(a, b, t, rate)
    if a is not None and b is not None and a.it == 0 and b.it == 0: return linear(a, b, t, rate)
    return bezier(a, b, t, rate)

def keys_around(seq, rel):
    before = [k for k in seq if int(k.t) < int(rel)]
    after = [k for k in seq if int(k.t) > int(rel)]
    return (before[-1] if before else None), (after[0] if after else None)

def value_at(seq, start, t, rate):
    if int(t) == int(start): return seq[0].v
    rel = t - start
    at = [k for k in seq[1:] if int(k.t) == int(rel)]
    if at: return at[0].v
    a, b = keys_around(seq, rel)
    if a is None and b is None: return None
    if a is None or b is None: return (a or b).v
    return between(a, b, rel, rate)

def handles(f, a, b, rate):
    ga = math.trunc(Q(f) - max((Q(f) - frame(a.t, rate)) / 3, Q(1)))
    gb = math.trunc(Q(f) + max((frame(b.t, rate) - Q(f)) / 3, Q(1)))
    pa = (ga, Q(bezier(a, b, time_of(ga, rate), rate)))
    pb = (gb, Q(bezier(a, b, time_of(gb, rate), rate)))
    chord = (pb[0] - pa[0], pb[1] - pa[1])
    ein = (float(-chord[0]), float(-chord[1]))
    eout = (float(chord[0]), float(chord[1]))
    if ein[0] > 1.0: ein = (-1.0, ein[1])
    if eout[0] < 1.0: eout = (1.0, eout[1])
    return ein, eout

def out(*items): print(' '.join(repr(x) if isinstance(x, float) else str(x) for x in items))

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 25)
for rate in RATES:
    times = [10e6, 10.01e6, 0.0, 1.0, 999999.5] + [rng.uniform(0.0, 3.6e9) for _ in range(20)]
    times += [time_of(f, rate) + d for f in (1, 7, 1001) for d in (-0.4, 0.0, 0.4)]
    for t in times:
        if t >= 0.0: out('F', rate, float(t), frame(t, rate), hundredths(t, rate))
    for f in [0, 1, 29, 30, 1001, 86400 * 60, rng.randint(0, 10**7)]:
        u = time_of(f, rate)
        out('S', rate, f, u, frame(u, rate))
    for _ in range(60):
        fa = rng.randint(0, 500); fb = fa + rng.choice([0, 1, 2, rng.randint(3, 90)])
        a = K(time_of(fa, rate), rng.uniform(-10, 10), eo=(1.0, rng.uniform(-5, 5)), it=rng.choice([0, 1, 2, 5]))
        b = K(time_of(fb, rate), rng.uniform(-10, 10), ei=(-1.0, rng.uniform(-5, 5)), it=rng.choice([0, 1, 2, 5]))
        t = max(0.0, rng.uniform(time_of(fa - 3, rate), time_of(fb + 3, rate)))
        if rng.random() < 0.2: t = time_of(rng.choice([fa, fb]), rate)
        for kind, fn in (('linear', linear), ('bezier', bezier), ('hold', hold), ('choose', between)):
            out('I', rate, kind, fa, a.v, a.eo[1], a.it, fb, b.v, b.ei[1], b.it, t, fn(a, b, t, rate))
    for _ in range(25):
        s = rng.randint(0, 100); start = time_of(s, rate)
        d = K(0.0, rng.uniform(-5, 5), eo=(1.0, rng.uniform(-3, 3)), it=rng.choice([0, 1, 2]))
        fb = rng.randint(2, 200)
        b = K((start + time_of(fb, rate)) - start, rng.uniform(-5, 5), ei=(-1.0, rng.uniform(-3, 3)),
              eo=(1.0, rng.uniform(-3, 3)), it=rng.choice([0, 1, 2]))
        seq = [d, b]
        f = rng.choice([rng.randint(1, fb - 1), rng.randint(fb + 1, 260)])
        t = start + time_of(f, rate); rel = t - start
        if frame(t, rate) <= frame(start, rate) or int(rel) == int(b.t): continue
        a, n = keys_around(seq, rel)
        a, n = a or n, n or a
        value = between(a, n, rel, rate)
        ein, eout = handles(frame(rel, rate), a, n, rate)
        out('A', rate, s, d.v, d.eo[1], d.it, fb, b.v, b.ei[1], b.eo[1], b.it, f, value, ein[0], ein[1], eout[0], eout[1])
        for _ in range(3):
            q = start + rng.uniform(0.0, time_of(fb + 40, rate))
            if rng.random() < 0.3: q = start + time_of(rng.randint(0, fb + 40), rate)
            out('V', rate, s, d.v, d.eo[1], d.it, fb, b.v, b.ei[1], b.eo[1], b.it, q, value_at(seq, start, q, rate))
    for _ in range(10):
        s = rng.randint(0, 50); start = time_of(s, rate)
        d = K(0.0, rng.uniform(-5, 5), it=rng.choice([0, 1]))
        f1 = rng.randint(2, 60); f2 = f1 + rng.randint(1, 60)
        k1 = K((start + time_of(f1, rate)) - start, rng.uniform(-5, 5), it=rng.choice([0, 1]))
        k2 = K((start + time_of(f2, rate)) - start, rng.uniform(-5, 5), it=rng.choice([0, 1]))
        later = rng.choice([0, 1])
        offset = time_of(rng.randint(0, f2 + 10), rate) if rng.random() < 0.5 else rng.uniform(0.0, time_of(f2 + 10, rate))
        v = value_at([d, k1, k2], start, start + offset, rate)
        # Later: every key moves on by the offset. Trimmed: the keys before
        # the offset's frame go, the others move back, the default takes
        # the curve's value at the offset.
        kept = [k for k in (k1, k2) if later or frame(k.t, rate) >= frame(offset, rate)]
        moved = [(k.t + offset) if later else (k.t - offset) for k in kept]
        default = v if (not later and v is not None) else d.v
        out('H', rate, s, d.v, d.it, f1, k1.v, k1.it, f2, k2.v, k2.it, later, offset, default, len(moved), *moved)
)PY";

} // namespace krel::test
