#pragma once

// The pose cases of the pose tests and their numpy oracle: random
// translations, scales, rotations, axis rotations, pivots, stored poses,
// parent chains and ipt flags, and the matrices numpy composes for them.

#include "krel/math/matrix.h"
#include "tests/krel/sg/posed_primitive.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace krel::sg::test
{

using math::affine_3x4;
using math::vector3d;

// numpy composes every matrix from the Part's definitions: 4x4 translations,
// scales, the axis-angle rotation and Rx Ry Rz in degrees; poses are the rows
// given. Per primitive it prints the local matrix, the world matrix and the
// world transform (three rows each).
inline const char* pose_oracle = R"(
import sys, numpy as np
def T(v): m = np.eye(4); m[:3, 3] = v; return m
def S(v): return np.diag(list(v) + [1.0])
def R3(m): r = np.eye(4); r[:3, :3] = m; return r
def rx(d): a = np.radians(d); c, s = np.cos(a), np.sin(a); return R3(np.array([[1,0,0],[0,c,-s],[0,s,c]]))
def ry(d): a = np.radians(d); c, s = np.cos(a), np.sin(a); return R3(np.array([[c,0,s],[0,1,0],[-s,0,c]]))
def rz(d): a = np.radians(d); c, s = np.cos(a), np.sin(a); return R3(np.array([[c,-s,0],[s,c,0],[0,0,1]]))
def raxis(axis, d):
    a = np.array(axis); n = np.linalg.norm(a)
    if n > 0: a = a / n
    t = np.radians(d); c, s = np.cos(t), np.sin(t)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return R3(c * np.eye(3) + (1 - c) * np.outer(a, a) + s * k)
def pose(v): m = np.eye(4); m[:3, :] = np.array(v).reshape(3, 4); return m
def swapped(m): m = m.copy(); m[:3, [1, 2]] = m[:3, [2, 1]]; return m
world = []
out = []
for line in sys.stdin.read().strip().split('\n'):
    v = [float(x) for x in line.split()]
    t, s, r, axis, alpha, sf, p = v[0:3], v[3:6], v[6:9], v[9:12], v[12], v[13:16], v[16:19]
    init, ps, freeze = pose(v[19:31]), pose(v[31:43]), pose(v[43:55])
    parent, ipt, swap = int(v[55]), v[56] > 0, v[57] > 0
    E = T(t) @ T(p) @ raxis(axis, alpha) @ rx(r[0]) @ ry(r[1]) @ rz(r[2]) @ S(s) @ T(-np.array(p)) @ S(sf)
    L = init @ ps @ freeze @ E
    M = E
    if swap: L, M = swapped(L), swapped(M)
    if parent >= 0 and not ipt:
        W, M = world[parent] @ L, world[parent] @ M
    else:
        W = L
    world.append(W)
    out += list(L[:3].ravel()) + list(W[:3].ravel()) + list(M[:3].ravel())
print(' '.join(repr(float(x)) for x in out))
)";

struct pose_case
{
    vector3d t, s, r, axis;
    double alpha;
    vector3d sf, pivot;
    affine_3x4 init, pose, freeze;
    int parent; // index of an earlier case, -1 for none
    bool ipt;
    bool swap; // an object with its columns exchanged
};

inline affine_3x4 random_pose(std::mt19937& rng, bool identity)
{
    affine_3x4 m;
    m.set_identity();
    if (identity)
        return m;
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    m = math::multiply_affine_by_linear(
        m, math::rotation_matrix(d(rng) * 3, math::normalize({d(rng), d(rng), 0.5})));
    for (int r = 0; r < 3; ++r)
    {
        m(r, 3) = d(rng) * 4;
        m(r, r) *= 1.0 + 0.3 * d(rng);
    }
    return m;
}

inline std::vector<pose_case> make_cases()
{
    std::mt19937 rng(103);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<pose_case> cases;
    for (int i = 0; i < 16; ++i)
    {
        pose_case c;
        c.t = {d(rng) * 5, d(rng) * 5, d(rng) * 5};
        c.s = {1.2 + d(rng), 1.2 + d(rng), 1.2 + d(rng)};
        c.r = {d(rng) * 170, d(rng) * 80, d(rng) * 170};
        c.axis = i % 5 == 4 ? vector3d(0, 0, 0) : vector3d(d(rng), d(rng), d(rng));
        c.alpha = i % 3 == 0 ? 0.0 : d(rng) * 120;
        c.sf =
            i % 4 == 0 ? vector3d(1, 1, 1) : vector3d(1 + 0.4 * d(rng), 1 + 0.4 * d(rng), 1 + 0.4 * d(rng));
        c.pivot = i % 2 == 0 ? vector3d() : vector3d(d(rng), d(rng), d(rng));
        c.init = random_pose(rng, i % 3 == 1);
        c.pose = random_pose(rng, i % 4 == 2);
        c.freeze = random_pose(rng, i % 2 == 1);
        c.parent = i == 0 || i % 4 == 0 ? -1 : i - 1; // chains of up to four
        c.ipt = i % 7 == 3;
        c.swap = i % 6 == 5;
        cases.push_back(c);
    }
    return cases;
}

inline std::string oracle_input(const std::vector<pose_case>& cases)
{
    krel::test::number_writer in;
    for (const pose_case& c : cases)
    {
        for (const vector3d& v : {c.t, c.s, c.r, c.axis})
            in << v.x() << v.y() << v.z();
        in << c.alpha;
        for (const vector3d& v : {c.sf, c.pivot})
            in << v.x() << v.y() << v.z();
        for (const affine_3x4& m : {c.init, c.pose, c.freeze})
            for (const double x : m.data_)
                in << x;
        in << c.parent << (c.ipt ? 1 : 0) << (c.swap ? 1 : 0);
        in.line();
    }
    return in.str();
}

inline std::vector<std::shared_ptr<posed_primitive>> build(const std::vector<pose_case>& cases)
{
    std::vector<std::shared_ptr<posed_primitive>> nodes;
    for (const pose_case& c : cases)
    {
        auto p = std::make_shared<posed_primitive>("pose");
        p->set_translation_abs(c.t, false);
        p->set_scale_abs(c.s, false);
        p->set_rotation_abs(c.r, false);
        p->set_axis_rotation(c.axis);
        p->set_axis_rotation_angle(c.alpha, false);
        p->scale_freeze_ = c.sf;
        p->pivot = c.pivot;
        p->set_init_pose(c.init);
        p->set_pose_matrix(c.pose);
        p->transformation_freeze_ = c.freeze;
        p->ipt_ = c.ipt;
        if (c.swap)
        {
            p->type = primitive_type_object;
            p->swap = true;
        }
        if (c.parent >= 0)
            nodes[size_t(c.parent)]->add_child(p);
        nodes.push_back(p);
    }
    return nodes;
}

inline void expect_matrix(const affine_3x4& m, const std::vector<double>& truth, size_t at, double tolerance,
                          const std::string& what)
{
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(m.data_[k], truth.at(at + size_t(k)), tolerance) << what << " element " << k;
}

} // namespace krel::sg::test
