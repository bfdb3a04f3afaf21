#pragma once

// Meshes the scene-graph tests build in code and register with the model
// manager under a name of their own.

#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"

#include <memory>
#include <string>

namespace krel::sg::test
{

// The cube from (-1, -1, -1) to (1, 1, 1): 8 vertices, 12 edges and 6 quads
// turning counter-clockwise seen from outside. Vertex i is at x = +1 when bit
// 0 is set, y = +1 for bit 1, z = +1 for bit 2.
inline std::shared_ptr<model_3d> make_cube(const std::string& name)
{
    auto m = std::make_shared<model_3d>();
    m->set_name(name);
    for (int i = 0; i < 8; ++i)
        m->add_vertex({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    m->add_face(0, 2, 3, 1); // z-
    m->add_face(4, 5, 7, 6); // z+
    m->add_face(0, 1, 5, 4); // y-
    m->add_face(2, 6, 7, 3); // y+
    m->add_face(0, 4, 6, 2); // x-
    m->add_face(1, 3, 7, 5); // x+
    m->update_bounds();
    return m;
}

// A flat grid of n x n points on z = 0 spaced by `step`, without faces.
inline std::shared_ptr<model_3d> make_point_grid(const std::string& name, int n, double step)
{
    auto m = std::make_shared<model_3d>();
    m->set_name(name);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m->add_vertex({x * step, y * step, 0.0});
    m->update_bounds();
    return m;
}

// Sets every half-edge's normal and texture wedge to its origin vertex (one
// normal and one texture coordinate per vertex).
inline void wedges_per_vertex(model_3d& m)
{
    for (int h = 0; h < m.halfedge_count(); ++h)
        if (m.halfedge_face(h) >= 0)
        {
            m.normal_wedges_[size_t(h)] = m.halfedge_vertex(h);
            m.texcoord_wedges_[size_t(h)] = m.halfedge_vertex(h);
        }
}

// A square of side 2 * half in the plane z = 0, facing +z, cut into n x n
// quads; texture coordinates run 0..1 with x and y.
inline std::shared_ptr<model_3d> make_grid_plane(const std::string& name, double half, int n)
{
    auto m = std::make_shared<model_3d>();
    m->set_name(name);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            const double u = double(i) / n, v = double(j) / n;
            m->add_vertex({-half + 2.0 * half * u, -half + 2.0 * half * v, 0.0});
            m->add_normal({0.0, 0.0, 1.0});
            m->add_texcoord({u, v, 0.0});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const int a = j * (n + 1) + i;
            m->add_face(a, a + 1, a + n + 2, a + n + 1);
        }
    wedges_per_vertex(*m);
    m->update_bounds();
    return m;
}

// A model registered for the length of a test.
class registered_model
{
  public:
    explicit registered_model(std::shared_ptr<model_3d> model) : model_(std::move(model))
    {
        model_manager::instance()->add_model(model_);
    }
    ~registered_model() { model_manager::instance()->remove_model(model_->name_); }
    registered_model(const registered_model&) = delete;
    registered_model& operator=(const registered_model&) = delete;

    model_3d& operator*() const { return *model_; }
    model_3d* operator->() const { return model_.get(); }
    const std::string& name() const { return model_->name_; }

  private:
    std::shared_ptr<model_3d> model_;
};

} // namespace krel::sg::test
