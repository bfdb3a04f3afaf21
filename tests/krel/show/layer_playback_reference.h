#pragma once

// The layer's per-frame results, worked out by a Python program from what
// they mean rather than from how the layer computes them, and printed with
// random cases, one per line:
//   S rate n (id start duration fade_in fade_out){n} q (t current fade found){q}
//   M rate start speed player_fps in out t show_speed player_frame
//     expected in_frame out_frame seek_due
//   C rate start in out default_duration speed play_mode free clock_ms p result
//
// - The current clip (S): among the clips in start order, the first that
//   covers t (start <= t < end, an open clip reaching the show's end) and is
//   not cut off by the clip after it having started inside it; times compare
//   as whole microseconds. The fade: a ramp from 0 at the start over the
//   fade-in, a ramp to 0 at the end over the fade-out, 0 outside a bounded
//   clip, 1 otherwise. The clip found at a time for editing: the last clip
//   starting at or before it, with its end included.
// - The media frame (M): the clip's elapsed time in seconds times its speed
//   times the file's own rate, in exact rational arithmetic, a frame before
//   that when playing backwards; in and out points as the file's frames at
//   those times. Nothing is counted in the show's frame labels, so a file at
//   29.97 on a 29.97 show plays 30000/1001 frames a second. A result within
//   a millionth of a frame of a whole frame is that frame.
// - The time inside a composition (C): the layer's elapsed time (its clock
//   when free, else the show time since the clip start) scaled by |speed|,
//   folded into the loop (in to out point, or the composition's length) as
//   a saw tooth (loop), a triangle (ping-pong, counted in whole passes) or a
//   clamp (once), mirrored for a negative speed.
namespace krel::test
{

inline const char* layer_playback_reference_program = R"PY(
import math, random, sys
from fractions import Fraction as Q

RATES = [24000, 25000, 29970, 30000, 60000]
PLAYER_FPS = [23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0, 24000 / 1001, 30000 / 1001, 60000 / 1001]
MAX_SHOW_US = 30 * 3600 * 1e6

def W(us): return int(us)  # a time compared as whole microseconds

# Inputs only: times that lie on the show's frame labels (whole rate).
def whole_rate(rate): return round(rate / 1000)
def on_frame(f, rate): return float(f * 10**9) / float(whole_rate(rate) * 1000)
def label(us, rate): return math.floor(Q(us) * whole_rate(rate) / 10**6 + Q(1, 2 * 10**9))

class Clip:
    def __init__(self, id, start, dur, fi, fo):
        self.id, self.start, self.dur, self.fi, self.fo = id, start, dur, fi, fo
    def end(self): return MAX_SHOW_US if self.dur == 0.0 else self.start + self.dur

def in_start_order(clips, rate):
    # Stable by the start's frame label, as the layer keeps them; clips of
    # one label keep the order of a selection sort's exchanges.
    order = list(clips)
    for i in range(len(order) - 1):
        for j in range(i + 1, len(order)):
            if label(order[j].start, rate) < label(order[i].start, rate):
                order[i], order[j] = order[j], order[i]
    return order

def current(order, t):
    for i, c in enumerate(order):
        if W(t) < W(c.start): return None          # nothing later has started
        covers = W(c.start) <= W(t) < W(c.end())
        nxt = order[i + 1] if i + 1 < len(order) else None
        cut = nxt is not None and W(nxt.start) < W(c.end()) and W(nxt.start) <= W(t)
        if covers and not cut: return c
    return None

def fade(c, t):
    if not (c.fi > 0.0 or c.fo > 0.0): return 1.0
    us = Q(t)
    if W(c.start) <= W(t) < W(c.start + c.fi * 1e6):
        return float((us - Q(c.start)) / (Q(c.fi) * 10**6))
    if c.dur != 0.0 and W(c.end() - c.fo * 1e6) < W(t) < W(c.end()):
        return float(1 - (us - (Q(c.end()) - Q(c.fo) * 10**6)) / (Q(c.fo) * 10**6))
    if W(t) < W(c.start) or (c.dur != 0.0 and W(t) >= W(c.end())): return 0.0
    return 1.0

def found_at(order, t):
    started = [c for c in order if W(t) >= W(c.start)]
    if not started: return -1
    c = started[-1]
    return c.id if (c.dur == 0.0 or W(t) <= W(c.start + c.dur)) else -1

def selection_case(rate):
    n = random.randint(1, 8)
    clips = []
    for k in range(n):
        start = on_frame(random.randint(0, 1500), rate) if random.random() < 0.7 else random.uniform(0, 60e6)
        if random.random() < 0.1 and clips: start = clips[-1].start  # equal starts
        dur = 0.0 if random.random() < 0.15 else (on_frame(random.randint(1, 900), rate) if random.random() < 0.6 else random.uniform(1, 30e6))
        fi = 0.0 if random.random() < 0.4 else random.choice([0.5, 1.0, 2.0, random.uniform(0.01, 5)])
        fo = 0.0 if random.random() < 0.4 else random.choice([0.5, 1.0, 2.0, random.uniform(0.01, 5)])
        clips.append(Clip(100 + k, start, dur, fi, fo))
    out = ['S', rate, n]
    for c in clips: out += [c.id, repr(c.start), repr(c.dur), repr(c.fi), repr(c.fo)]
    order = in_start_order(clips, rate)
    times = []
    for c in clips:
        times += [c.start, c.start - 1.0, c.start + c.dur, c.start + c.dur - 1.0, c.start + c.dur + 1.0]
    times += [random.uniform(0, 70e6) for _ in range(25)]
    random.shuffle(times)
    times = [t for t in times if t >= 0.0]
    out.append(len(times))
    for t in times:
        c = current(order, t)
        out += [repr(t), c.id if c else -1, repr(fade(c, t)) if c else 0, found_at(order, t)]
    print(' '.join(str(x) for x in out))

def whole_frames(x):
    # Frames as a count: within a millionth of a whole frame is that frame.
    n = round(x)
    return Q(n) if abs(x - n) < Q(1, 10**6) else x

def media_case(rate):
    start = on_frame(random.randint(0, 3000), rate)
    k = random.choice([1.0, -1.0, 0.5, 2.0, -0.75, 0.0, random.uniform(-3, 3)])
    pfps = random.choice(PLAYER_FPS)
    inp = on_frame(random.randint(0, 300), rate) if random.random() < 0.7 else 0.0
    outp = on_frame(random.randint(301, 3000), rate) if random.random() < 0.8 else 0.0
    t = start + (on_frame(random.randint(0, 5000), rate) if random.random() < 0.5 else random.uniform(0, 200e6))
    g = random.choice([1.0, 0.5, -1.0, 2.0, 0.0])
    fps = Q(repr(pfps))  # the rate the decimal names (29.97 is 2997/100)
    seconds = (Q(t) - Q(start)) / 10**6
    e = whole_frames(seconds * Q(k) * fps)
    if k < 0.0: e -= 1
    shown = math.trunc(e)
    cur = shown + random.choice([0, 1, -1, 2, -2, 3, 50, -50])
    # Two show frames of tolerance, in the file's frames.
    tolerance = math.trunc(2 * fps / (Q(rate) / 1000))
    playing = k * g != 0.0
    due = (not playing) or abs(cur - shown) > tolerance
    in_f = math.floor(whole_frames(Q(inp) / 10**6 * fps))
    out_f = math.floor(whole_frames(Q(outp) / 10**6 * fps))
    print(' '.join(str(x) for x in ['M', rate, repr(start), repr(k), repr(pfps), repr(inp), repr(outp), repr(t),
                                    repr(g), cur, repr(float(e)), in_f, out_f, 1 if due else 0]))

def composition_case(rate):
    start = on_frame(random.randint(0, 3000), rate)
    inp = on_frame(random.randint(0, 600), rate) if random.random() < 0.6 else 0.0
    outp = inp + on_frame(random.randint(30, 900), rate) if random.random() < 0.7 else (inp if random.random() < 0.5 else 0.0)
    D = on_frame(random.randint(30, 3000), rate)
    k = random.choice([1.0, -1.0, 0.5, 2.0, -2.5, 0.0, random.uniform(-3, 3)])
    mode = random.choice([0, 1, 2, 3])
    free = 1 if random.random() < 0.3 else 0
    clock_ms = random.randint(0, 200000)
    p = start + random.uniform(0, 120e6)
    loop = Q(outp) - Q(inp)
    if math.trunc(float(loop) / 1000.0) <= 0: loop = Q(D)
    elapsed = Q(clock_ms) * 1000 if free else Q(p) - Q(start)
    x = elapsed * Q(abs(k))
    if W(float(loop)) > 0:
        passes = math.floor(x / loop)
        phase = x / loop - passes                # 0 <= phase < 1 along the pass
        if k < 0.0: phase = 1 - phase            # played backwards
        if mode == 0: x = loop * phase           # saw tooth
        elif mode == 2: x = loop * (phase if passes % 2 == 0 else 1 - phase)  # triangle
        elif mode == 1: x = max(loop - x, Q(0)) if k < 0.0 else min(x, loop)  # clamp
    print(' '.join(str(x) for x in ['C', rate, repr(start), repr(inp), repr(outp), repr(D), repr(k), mode, free,
                                    clock_ms, repr(p), repr(float(x + Q(inp)))]))

random.seed(int(sys.argv[1]) if len(sys.argv) > 1 else 27)
for rate in RATES:
    for _ in range(12): selection_case(rate)
    for _ in range(60): media_case(rate)
    for _ in range(60): composition_case(rate)
)PY";

} // namespace krel::test
