#pragma once

// An independent reference for the layer's per-frame arithmetic: a Python
// program that follows the published rules (time values compared by whole
// microseconds, frames and hundredths at the nominal frame rate, the clip
// order of the exchange sort, the current clip with its exclusive end, open
// clips without duration and later-starting clips winning, the automatic
// fade, the expected media frame, the in and out frames and the seek of the
// timeline sync, and the time inside a composition) and prints random cases
// with their results, one per line:
//   S rate n (id start duration fade_in fade_out){n} q (t current fade found){q}
//   M rate start speed player_fps in out t show_speed player_frame
//     expected in_frame out_frame seek_due
//   C rate start in out default_duration speed play_mode free clock_ms p result
namespace krel::test
{

inline const char* layer_playback_reference_program = R"PY(
import math, random, sys

NANO = 10**9
RATES = [24000, 25000, 29970, 30000, 60000]
PLAYER_FPS = [23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0]
MAX_SHOW_US = 30 * 3600 * 1e6

def W(us): return int(us)  # whole microseconds, truncated
def nominal(rate): return int(rate / 1000.0 + 0.5)
def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
def get_frame(us, rate): return int((float(nominal(rate) * 1000) * us + 0.5) / 1e9)
def set_frame(f, rate): return float(f * NANO) / float(nominal(rate) * 1000)
def get_subframe(us, rate):
    r = nominal(rate) * 1000
    start = cdiv(get_frame(us, rate) * NANO, r)
    return int((float(r) * ((us - float(start)) * 100.0) + 0.5) / 1e9)

class Clip:
    def __init__(self, id, start, dur, fi, fo):
        self.id, self.start, self.dur, self.fi, self.fo = id, start, dur, fi, fo

def exchange_sort(clips, rate):
    frames = [get_frame(c.start, rate) for c in clips]
    if all(frames[i - 1] <= frames[i] for i in range(1, len(frames))): return clips
    for i in range(len(clips) - 1):
        for j in range(i + 1, len(clips)):
            if frames[j] < frames[i]:
                frames[i], frames[j] = frames[j], frames[i]
                clips[i], clips[j] = clips[j], clips[i]
    return clips

class State:
    def __init__(self): self.idx, self.cur = -1, -1

def select(clips, t, st):
    n = len(clips)
    first = 0
    if 0 <= st.idx < n and W(clips[st.idx].start) < W(t): first = st.idx
    for i in range(first, n):
        c = clips[i]
        if W(t) < W(c.start): break
        end = MAX_SHOW_US if c.dur == 0.0 else c.start + c.dur
        last = i == n - 1
        if last and W(t) > W(end): break
        if not (W(c.start) <= W(t) and W(t) < W(end)): continue
        if not last:
            ns = clips[i + 1].start
            if W(ns) < W(end) and W(ns) <= W(t): continue
        st.idx, st.cur = i, c.id
        return c
    if st.cur >= 0: st.idx, st.cur = -1, -1
    return None

def fade(c, t):
    if not (c.fi > 0.0 or c.fo > 0.0): return 1.0
    endless = c.dur == 0.0
    end = 0.0 if endless else c.start + c.dur
    fi, fo = c.fi * 1e6, c.fo * 1e6
    if W(c.start) <= W(t) and W(t) < W(c.start + fi): return (t - c.start) / fi
    if W(t) < W(end) and W(t) > W(end - fo): return 1.0 - (t - (end - fo)) / fo
    if W(t) < W(c.start) or (W(t) >= W(end) and not endless): return 0.0
    return 1.0

def find_at(clips, t):
    for c in reversed(clips):
        if W(t) >= W(c.start):
            return c.id if (W(t) <= W(c.start + c.dur) or c.dur == 0.0) else -1
    return -1

def on_frames(rate, lo, hi): return set_frame(random.randint(lo, hi), rate)

def selection_case(rate):
    n = random.randint(1, 8)
    clips = []
    for k in range(n):
        start = on_frames(rate, 0, 1500) if random.random() < 0.7 else random.uniform(0, 60e6)
        if random.random() < 0.1 and clips: start = clips[-1].start  # equal starts
        dur = 0.0 if random.random() < 0.15 else (on_frames(rate, 1, 900) if random.random() < 0.6 else random.uniform(1, 30e6))
        fi = 0.0 if random.random() < 0.4 else random.choice([0.5, 1.0, 2.0, random.uniform(0.01, 5)])
        fo = 0.0 if random.random() < 0.4 else random.choice([0.5, 1.0, 2.0, random.uniform(0.01, 5)])
        clips.append(Clip(100 + k, start, dur, fi, fo))
    out = ['S', rate, n]
    for c in clips: out += [c.id, repr(c.start), repr(c.dur), repr(c.fi), repr(c.fo)]
    ordered = exchange_sort(list(clips), rate)
    times = []
    for c in clips:
        times += [c.start, c.start - 1.0, c.start + c.dur, c.start + c.dur - 1.0, c.start + c.dur + 1.0]
    times += [random.uniform(0, 70e6) for _ in range(25)]
    random.shuffle(times)
    times = [t for t in times if t >= 0.0]
    st = State()
    out.append(len(times))
    for t in times:
        chosen = select(ordered, t, st)
        out += [repr(t), chosen.id if chosen else -1, repr(fade(chosen, t)) if chosen else 0, find_at(ordered, t)]
    print(' '.join(str(x) for x in out))

def media_case(rate):
    start = on_frames(rate, 0, 3000)
    k = random.choice([1.0, -1.0, 0.5, 2.0, -0.75, 0.0, random.uniform(-3, 3)])
    pfps = random.choice(PLAYER_FPS)
    inp = on_frames(rate, 0, 300) if random.random() < 0.7 else 0.0
    outp = on_frames(rate, 301, 3000) if random.random() < 0.8 else 0.0
    t = start + (on_frames(rate, 0, 5000) if random.random() < 0.5 else random.uniform(0, 200e6))
    g = random.choice([1.0, 0.5, -1.0, 2.0, 0.0])
    r = pfps / (rate / 1000.0)
    rel = t - start
    e = (float(get_frame(rel, rate)) + float(get_subframe(rel, rate)) / 100.0) * k * pfps / (rate / 1000.0)
    if k < 0.0: e -= 1.0
    cur = int(e) + random.choice([0, 1, -1, 2, -2, 3, 50, -50])
    s = k * g
    playing = s != 0.0
    due = (not playing) or abs(cur - int(e)) > int(2.0 * r)
    in_f, out_f = int(r * float(get_frame(inp, rate))), int(r * float(get_frame(outp, rate)))
    print(' '.join(str(x) for x in ['M', rate, repr(start), repr(k), repr(pfps), repr(inp), repr(outp), repr(t),
                                    repr(g), cur, repr(e), in_f, out_f, 1 if due else 0]))

def composition_case(rate):
    start = on_frames(rate, 0, 3000)
    inp = on_frames(rate, 0, 600) if random.random() < 0.6 else 0.0
    outp = inp + on_frames(rate, 30, 900) if random.random() < 0.7 else (inp if random.random() < 0.5 else 0.0)
    D = on_frames(rate, 30, 3000)
    k = random.choice([1.0, -1.0, 0.5, 2.0, -2.5, 0.0, random.uniform(-3, 3)])
    mode = random.choice([0, 1, 2, 3])
    free = 1 if random.random() < 0.3 else 0
    clock_ms = random.randint(0, 200000)
    p = start + random.uniform(0, 120e6)
    loop = outp - inp
    if int(loop / 1000.0) <= 0: loop = D
    local = clock_ms * 1000.0 if free else p - start
    local *= abs(k)
    if W(loop) > 0:
        frac, whole = math.modf(local / loop)
        if k < 0.0: frac = 1.0 - frac
        if mode == 0: local = loop * frac
        elif mode == 2: local = loop * frac if math.fmod(whole, 2.0) == 0.0 else loop * (1.0 - frac)
        elif mode == 1: local = max(loop - local, 0.0) if k < 0.0 else min(local, loop)
    print(' '.join(str(x) for x in ['C', rate, repr(start), repr(inp), repr(outp), repr(D), repr(k), mode, free,
                                    clock_ms, repr(p), repr(local + inp)]))

random.seed(int(sys.argv[1]) if len(sys.argv) > 1 else 27)
for rate in RATES:
    for _ in range(12): selection_case(rate)
    for _ in range(60): media_case(rate)
    for _ in range(60): composition_case(rate)
)PY";

} // namespace krel::test
