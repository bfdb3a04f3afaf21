#pragma once

// The outside truth of the scene render tests: a numpy ray caster run by
// Debian's python3 at test time. One script, three modes:
//
// "cast" W H STEP VP(16, row-major) T, then T triangles "object group x0 y0
// z0 s0 t0 x1 ... t2": a ray through the centre of every STEP-th pixel of a
// W x H image (bottom row first) of the view-projection VP, nearest hit. Prints per pixel
// "object x y z s t clip_z edge": object -1 for a miss; the hit's world
// position, texture coordinate, and the z of VP (x, y, z, 1) before any
// division; edge 1 when a 4-neighbour hits another object or face group (or
// nothing), where a rasteriser and the caster may disagree.
//
// "project" N VP(16) then N points "x y z": per point "px py w": the point's
// position in pixels of a 1 x 1 image (0..1 across) and its clip w.
//
// "blend" W H V then V view-projections, V images of W x H "alpha count"
// pairs (bottom row first), then N and N points: per point, the sum of the
// alphas read (bilinear) in every image whose 2 x 2 neighbourhood around the
// point is lit with one count, then the counts read at the nearest pixel of
// each image ("sum c0 c1 ... valid").

namespace krel::sg::test
{

inline const char* scene_raycaster_py = R"PY(
import sys
import numpy as np

tokens = sys.stdin.read().split()
pos = 0
def take(n=1):
    global pos
    v = tokens[pos:pos + n]
    pos += n
    return v
def num(n=1):
    return np.array([float(x) for x in take(n)])

mode = take()[0]

def rays(vp, w, h, step):
    inv = np.linalg.inv(vp)
    xs = (np.arange(0, w, step) + 0.5) / w * 2.0 - 1.0
    ys = (np.arange(0, h, step) + 0.5) / h * 2.0 - 1.0
    X, Y = np.meshgrid(xs, ys)
    n = X.size
    near = np.stack([X.ravel(), Y.ravel(), -np.ones(n), np.ones(n)], axis=1) @ inv.T
    far = np.stack([X.ravel(), Y.ravel(), np.ones(n), np.ones(n)], axis=1) @ inv.T
    near = near[:, :3] / near[:, 3:4]
    far = far[:, :3] / far[:, 3:4]
    return near, far - near

if mode == "cast":
    w, h, step = int(take()[0]), int(take()[0]), int(take()[0])
    vp = num(16).reshape(4, 4)
    t_count = int(take()[0])
    tri = num(t_count * 17).reshape(t_count, 17)
    obj = tri[:, 0].astype(int)
    group = tri[:, 1].astype(int)
    pts = tri[:, 2:].reshape(t_count, 3, 5)
    xyz = pts[:, :, :3]
    st = pts[:, :, 3:]
    orig, dirs = rays(vp, w, h, step)
    w, h = len(range(0, w, step)), len(range(0, h, step))
    v0 = xyz[:, 0]
    e1 = xyz[:, 1] - v0
    e2 = xyz[:, 2] - v0
    p = np.cross(dirs[:, None, :], e2[None, :, :])
    det = np.einsum('nmk,mk->nm', p, e1)
    ok = np.abs(det) > 1e-14
    inv = np.where(ok, 1.0 / np.where(ok, det, 1.0), 0.0)
    s = orig[:, None, :] - v0[None, :, :]
    u = np.einsum('nmk,nmk->nm', s, p) * inv
    q = np.cross(s, e1[None, :, :])
    v = np.einsum('nmk,nk->nm', q, dirs) * inv
    t = np.einsum('nmk,mk->nm', q, e2) * inv
    hit = ok & (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 0)
    t = np.where(hit, t, np.inf)
    best = np.argmin(t, axis=1)
    idx = np.arange(len(best))
    bt = t[idx, best]
    found = np.isfinite(bt)
    bu = u[idx, best]
    bv = v[idx, best]
    P = orig + dirs * np.where(found, bt, 0.0)[:, None]
    S = st[best, 0] * (1 - bu - bv)[:, None] + st[best, 1] * bu[:, None] + st[best, 2] * bv[:, None]
    clip = np.concatenate([P, np.ones((len(P), 1))], axis=1) @ vp.T
    o = np.where(found, obj[best], -1)
    g = np.where(found, group[best], -1)
    key = (o * 100000 + g).reshape(h, w)
    edge = np.zeros((h, w), dtype=bool)
    edge[1:, :] |= key[1:, :] != key[:-1, :]
    edge[:-1, :] |= key[:-1, :] != key[1:, :]
    edge[:, 1:] |= key[:, 1:] != key[:, :-1]
    edge[:, :-1] |= key[:, :-1] != key[:, 1:]
    edge[0, :] = edge[-1, :] = True
    edge[:, 0] = edge[:, -1] = True
    edge = edge.ravel()
    out = []
    for i in range(len(o)):
        out.append("%d %.9g %.9g %.9g %.9g %.9g %.9g %d" % (o[i], P[i, 0], P[i, 1], P[i, 2], S[i, 0], S[i, 1],
                                                          clip[i, 2], 1 if edge[i] else 0))
    print("\n".join(out))
elif mode == "project":
    n = int(take()[0])
    vp = num(16).reshape(4, 4)
    pts = num(n * 3).reshape(n, 3)
    c = np.concatenate([pts, np.ones((n, 1))], axis=1) @ vp.T
    for i in range(n):
        print("%.9g %.9g %.9g" % ((c[i, 0] / c[i, 3] + 1) / 2, (c[i, 1] / c[i, 3] + 1) / 2, c[i, 3]))
elif mode == "blend":
    w, h, views = int(take()[0]), int(take()[0]), int(take()[0])
    vps = [num(16).reshape(4, 4) for _ in range(views)]
    imgs = [num(w * h * 2).reshape(h, w, 2) for _ in range(views)]
    n = int(take()[0])
    pts = num(n * 3).reshape(n, 3)
    for i in range(n):
        total = 0.0
        counts = []
        valid = 1
        for k in range(views):
            c = vps[k] @ np.array([pts[i, 0], pts[i, 1], pts[i, 2], 1.0])
            if c[3] <= 0:
                counts.append(0)
                continue
            x = (c[0] / c[3] + 1) / 2 * w - 0.5
            y = (c[1] / c[3] + 1) / 2 * h - 0.5
            x0, y0 = int(np.floor(x)), int(np.floor(y))
            if x0 < 0 or y0 < 0 or x0 + 1 >= w or y0 + 1 >= h:
                counts.append(0)
                continue
            cell = imgs[k][y0:y0 + 2, x0:x0 + 2]
            nearest = imgs[k][int(round(y)), int(round(x))]
            counts.append(int(round(nearest[1])))
            lit = cell[:, :, 1]
            if np.all(lit == 0):
                continue
            if not np.all(lit == lit[0, 0]):
                valid = 0
                continue
            fx, fy = x - x0, y - y0
            a = cell[:, :, 0]
            total += (a[0, 0] * (1 - fx) * (1 - fy) + a[0, 1] * fx * (1 - fy) + a[1, 0] * (1 - fx) * fy +
                      a[1, 1] * fx * fy)
        print("%.9g %s %d" % (total, " ".join(str(c) for c in counts), valid))
)PY";

} // namespace krel::sg::test
