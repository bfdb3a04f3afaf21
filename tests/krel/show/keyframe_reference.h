#pragma once

// An independent reference for the keyframe arithmetic: a Python program
// that follows the frame rule of time values (whole frames per second = the
// rate / 1000 rounded, frames and hundredths by the published formulas) and
// the interpolation, handle and shift rules, and prints a table of cases with
// their results. The tests build the same cases with the library and compare.
namespace krel::test
{

inline const char* keyframe_reference_program = R"PY(
import math, random, sys

NANO = 10**9
RATES = [23976, 24000, 25000, 29970, 30000, 50000, 59940, 60000]
EPS = 2.220446049250313e-16

def nominal(rate): return int(rate / 1000.0 + 0.5)
def get_frame(usec, rate): return int((float(nominal(rate) * 1000) * usec + 0.5) / 1e9)
def set_frame(f, rate): return float(f * NANO) / float(nominal(rate) * 1000)
def get_subframe(usec, rate):
    r = nominal(rate) * 1000
    start = (get_frame(usec, rate) * NANO) // r
    return int((float(r) * ((usec - float(start)) * 100.0) + 0.5) / 1e9)
def position(usec, rate): return float(get_frame(usec, rate)) + float(get_subframe(usec, rate)) / 100.0

class K:
    def __init__(self, t, v, ei=(-1.0, 0.0), eo=(1.0, 0.0), it=1):
        self.t, self.v, self.ei, self.eo, self.it = t, v, ei, eo, it

def equal(a, b): return int(a.t) == int(b.t) and abs(a.v - b.v) < EPS

def linear(a, b, t, rate):
    if a is None or b is None: return 0.0
    if equal(a, b): return a.v
    fa, fb, x = float(get_frame(a.t, rate)), float(get_frame(b.t, rate)), position(t, rate)
    u = (x - fa) / (fb - fa) if fb - fa > 0.0 else 0.0
    return (1.0 - u) * a.v + u * b.v

def bezier(a, b, t, rate):
    if a is None or b is None: return 0.0
    if equal(a, b): return a.v
    fa, fb, x = float(get_frame(a.t, rate)), float(get_frame(b.t, rate)), position(t, rate)
    if fb == fa: return b.v if x >= fb else a.v
    u = (x - fa) / (fb - fa)
    if not (u >= 0.0): return a.v
    p0, p1, p2, p3 = a.v, a.v + a.eo[1], b.v + b.ei[1], b.v
    w = 1.0 - u
    return w * w * w * p0 + 3.0 * w * w * u * p1 + 3.0 * w * u * u * p2 + u * u * u * p3

def hold(a, b, t, rate):
    if a is None or b is None: return 0.0
    if equal(a, b): return a.v
    return b.v if abs(position(t, rate) - float(get_frame(b.t, rate))) <= 1e-6 else a.v

def choose(a, b, t, rate):
    if a is not None and a.it == 2: return hold(a, b, t, rate)
    if a is not None and b is not None and a.it == 0 and b.it == 0: return linear(a, b, t, rate)
    return bezier(a, b, t, rate)

# The keyframes of one parameter: the default keyframe, then the list.
def previous(seq, rel):
    for k in reversed(seq):
        if int(k.t) < int(rel): return k
    return None

def following(seq, rel):
    for k in seq:
        if int(k.t) > int(rel): return k
    return None

def value_at(seq, start, t, rate):
    if int(t) == int(start): return seq[0].v
    rel = t - start
    for k in seq[1:]:
        if int(k.t) == int(rel): return k.v
    a, b = previous(seq, rel), following(seq, rel)
    if a is None and b is None: return None
    if a is None or b is None: return (a or b).v
    return choose(a, b, rel, rate)

def handles(f, value, a, b, rate):
    ga = math.trunc(f - max((f - float(get_frame(a.t, rate))) / 3.0, 1.0))
    ein = (float(ga) - f, bezier(a, b, set_frame(ga, rate), rate) - value)
    gb = math.trunc(f + max((float(get_frame(b.t, rate)) - f) / 3.0, 1.0))
    eout = (float(gb) - f, bezier(a, b, set_frame(gb, rate), rate) - value)
    ein = (ein[0] - eout[0], ein[1] - eout[1])
    eout = (-ein[0], -ein[1])
    if ein[0] > 1.0: ein = (-1.0, ein[1])
    if eout[0] < 1.0: eout = (1.0, eout[1])
    return ein, eout

def out(*items): print(' '.join(repr(x) if isinstance(x, float) else str(x) for x in items))

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 25)
for rate in RATES:
    times = [10e6, 10.01e6, 0.0, 1.0, 999999.5] + [rng.uniform(0.0, 3.6e9) for _ in range(20)]
    times += [set_frame(f, rate) + d for f in (1, 7, 1001) for d in (-0.4, 0.0, 0.4)]
    for t in times:
        if t >= 0.0: out('F', rate, float(t), get_frame(t, rate), get_subframe(t, rate))
    for f in [0, 1, 29, 30, 1001, 86400 * 60, rng.randint(0, 10**7)]:
        u = set_frame(f, rate)
        out('S', rate, f, u, get_frame(u, rate))
    for _ in range(60):
        fa = rng.randint(0, 500); fb = fa + rng.choice([0, 1, 2, rng.randint(3, 90)])
        a = K(set_frame(fa, rate), rng.uniform(-10, 10), eo=(1.0, rng.uniform(-5, 5)), it=rng.choice([0, 1, 2, 5]))
        b = K(set_frame(fb, rate), rng.uniform(-10, 10), ei=(-1.0, rng.uniform(-5, 5)), it=rng.choice([0, 1, 2, 5]))
        t = max(0.0, rng.uniform(set_frame(fa - 3, rate), set_frame(fb + 3, rate)))
        if rng.random() < 0.2: t = set_frame(rng.choice([fa, fb]), rate)
        for kind, fn in (('linear', linear), ('bezier', bezier), ('hold', hold), ('choose', choose)):
            out('I', rate, kind, fa, a.v, a.eo[1], a.it, fb, b.v, b.ei[1], b.it, t, fn(a, b, t, rate))
    for _ in range(25):
        s = rng.randint(0, 100); start = set_frame(s, rate)
        d = K(0.0, rng.uniform(-5, 5), eo=(1.0, rng.uniform(-3, 3)), it=rng.choice([0, 1, 2]))
        fb = rng.randint(2, 200)
        b = K((start + set_frame(fb, rate)) - start, rng.uniform(-5, 5), ei=(-1.0, rng.uniform(-3, 3)),
              eo=(1.0, rng.uniform(-3, 3)), it=rng.choice([0, 1, 2]))
        seq = [d, b]
        f = rng.choice([rng.randint(1, fb - 1), rng.randint(fb + 1, 260)])
        t = start + set_frame(f, rate); rel = t - start
        if get_frame(t, rate) <= get_frame(start, rate) or int(rel) == int(b.t): continue
        a, n = previous(seq, rel), following(seq, rel)
        a, n = a or n, n or a
        value = choose(a, n, rel, rate)
        ein, eout = handles(float(get_frame(rel, rate)), value, a, n, rate)
        out('A', rate, s, d.v, d.eo[1], d.it, fb, b.v, b.ei[1], b.eo[1], b.it, f, value, ein[0], ein[1], eout[0], eout[1])
        for _ in range(3):
            q = start + rng.uniform(0.0, set_frame(fb + 40, rate))
            if rng.random() < 0.3: q = start + set_frame(rng.randint(0, fb + 40), rate)
            out('V', rate, s, d.v, d.eo[1], d.it, fb, b.v, b.ei[1], b.eo[1], b.it, q, value_at(seq, start, q, rate))
    for _ in range(10):
        s = rng.randint(0, 50); start = set_frame(s, rate)
        d = K(0.0, rng.uniform(-5, 5), it=rng.choice([0, 1]))
        f1 = rng.randint(2, 60); f2 = f1 + rng.randint(1, 60)
        k1 = K((start + set_frame(f1, rate)) - start, rng.uniform(-5, 5), it=rng.choice([0, 1]))
        k2 = K((start + set_frame(f2, rate)) - start, rng.uniform(-5, 5), it=rng.choice([0, 1]))
        later = rng.choice([0, 1])
        offset = set_frame(rng.randint(0, f2 + 10), rate) if rng.random() < 0.5 else rng.uniform(0.0, set_frame(f2 + 10, rate))
        v = value_at([d, k1, k2], start, start + offset, rate)
        kept = [k for k in (k1, k2) if later or get_frame(k.t, rate) >= get_frame(offset, rate)]
        moved = [(k.t + offset) if later else (k.t - offset) for k in kept]
        default = v if (not later and v is not None) else d.v
        out('H', rate, s, d.v, d.it, f1, k1.v, k1.it, f2, k2.v, k2.it, later, offset, default, len(moved), *moved)
)PY";

} // namespace krel::test
