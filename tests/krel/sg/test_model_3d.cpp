#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using math::vector3d;

using model_test = krel::test::log_capture;

std::shared_ptr<model_3d> with_vertices(int count)
{
    auto m = std::make_shared<model_3d>();
    for (int i = 0; i < count; ++i)
        m->add_vertex({std::cos(i * 1.2566), std::sin(i * 1.2566), 0.0});
    return m;
}

// The halfedges met walking next from h until back at h (-1 when broken).
std::vector<int> cycle(const model_3d& m, int h)
{
    std::vector<int> out;
    for (int c = h; out.size() <= size_t(m.halfedge_count());)
    {
        out.push_back(c);
        c = m.halfedge_next(c);
        if (c == h)
            return out;
        if (c < 0)
            return {-1};
    }
    return {-1};
}

TEST_F(model_test, faces_link_into_a_half_edge_mesh)
{
    auto m = with_vertices(4);
    EXPECT_EQ(m->add_face(0, 1, 2), 0);
    EXPECT_EQ(m->edge_count(), 3);
    EXPECT_EQ(m->halfedge_count(), 6);
    EXPECT_EQ(m->face_count(), 1);
    const int h0 = m->face_halfedge(0);
    EXPECT_EQ(m->halfedge_vertex(h0), 0);
    EXPECT_EQ(m->get_end_vertex(h0), 1);
    EXPECT_EQ(cycle(*m, h0).size(), 3u);
    // The outer halfedges form the boundary cycle.
    const std::vector<int> boundary = cycle(*m, model_3d::opposite(h0));
    ASSERT_EQ(boundary.size(), 3u);
    for (const int h : boundary)
        EXPECT_TRUE(m->is_boundary(h));
    for (int v = 0; v < 3; ++v)
        EXPECT_TRUE(m->is_boundary(m->vertex_halfedge(v))) << "boundary vertices keep a boundary halfedge";

    // A second triangle shares the edge 0-2: the halfedge 2 -> 0 of the
    // first face's boundary becomes the second face's.
    int shared = -1;
    for (int h = 0; h < m->halfedge_count(); ++h)
        if (m->halfedge_vertex(h) == 0 && m->get_end_vertex(h) == 2)
            shared = h;
    ASSERT_GE(shared, 0);
    EXPECT_EQ(m->add_face(0, 2, 3), 1);
    EXPECT_EQ(m->edge_count(), 5);
    EXPECT_EQ(m->halfedge_face(shared), 1);
    EXPECT_EQ(m->halfedge_face(model_3d::opposite(shared)), 0);
    EXPECT_EQ(cycle(*m, m->face_halfedge(1)).size(), 3u);
    // Halfedge pairs: edge 3 owns halfedges 6 and 7.
    EXPECT_EQ(model_3d::edge_of(6), 3);
    EXPECT_EQ(model_3d::edge_of(7), 3);
    EXPECT_EQ(m->get_end_vertex(6), m->halfedge_vertex(7));

    // The same side of an edge again: built on copies of its vertices.
    const int vertices = m->vertex_count();
    EXPECT_EQ(m->add_face(0, 1, 2), 2);
    EXPECT_EQ(m->vertex_count(), vertices + 3);
    EXPECT_EQ(m->positions_[size_t(vertices)], m->positions_[0]);

    // Refusals change nothing.
    const int faces = m->face_count(), edges = m->edge_count();
    EXPECT_EQ(m->add_face(0, 1, 1), -1);
    EXPECT_EQ(m->add_face(std::vector<int>{0, 1}), -1);
    EXPECT_EQ(m->add_face(0, 1, 99), -1);
    EXPECT_EQ(m->add_edge(4, 4), -1);
    EXPECT_EQ(m->face_count(), faces);
    EXPECT_EQ(m->edge_count(), edges);
}

TEST_F(model_test, a_closed_cube_and_its_normals)
{
    auto cube = test::make_cube("model_test cube");
    EXPECT_EQ(cube->vertex_count(), 8);
    EXPECT_EQ(cube->edge_count(), 12);
    EXPECT_EQ(cube->face_count(), 6);
    for (int h = 0; h < cube->halfedge_count(); ++h)
        EXPECT_FALSE(cube->is_boundary(h)) << "closed";
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(cube->face_valence(f), 4);
    // Three outgoing halfedges around every vertex.
    for (int v = 0; v < 8; ++v)
    {
        int count = 0;
        for (auto c = cube->circulate(v); c.valid() && count < 10; c.advance())
        {
            EXPECT_EQ(cube->halfedge_vertex(c.current), v);
            ++count;
        }
        EXPECT_EQ(count, 3) << v;
    }
    const std::vector<vector3d> faces = cube->compute_face_normals();
    const vector3d expected_faces[] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(faces[size_t(f)], expected_faces[f]);
    const std::vector<vector3d> vertices = cube->compute_vertex_normals(faces);
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(vertices[size_t(v)][k], cube->positions_[size_t(v)][k] / std::sqrt(3.0), 1e-15);
    const std::vector<vector3d> edges = cube->compute_edge_normals(faces);
    for (int e = 0; e < 12; ++e)
    {
        // The edge's midpoint direction: two coordinates at +-1.
        const vector3d mid = (cube->positions_[size_t(cube->halfedge_vertex(2 * e))] +
                              cube->positions_[size_t(cube->halfedge_vertex(2 * e + 1))]) *
                             0.5;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(edges[size_t(e)][k], mid[k] / std::sqrt(2.0), 1e-15);
    }
    // A pentagon fans into three triangles from its first corner.
    auto pentagon = with_vertices(5);
    ASSERT_EQ(pentagon->add_face(std::vector<int>{0, 1, 2, 3, 4}), 0);
    EXPECT_EQ(pentagon->face_valence(0), 5);
    int fan[3];
    pentagon->first_fan_triangle(0, fan);
    EXPECT_EQ(pentagon->halfedge_vertex(fan[0]), 0);
    EXPECT_EQ(pentagon->halfedge_vertex(fan[2]), 2);
    EXPECT_NEAR(pentagon->face_normal(0).z(), 1.0, 1e-15);
}

TEST_F(model_test, bounds_and_texture_bounds)
{
    auto empty = std::make_shared<model_3d>();
    EXPECT_FALSE(empty->bbox_valid_);
    empty->update_bounds();
    EXPECT_TRUE(empty->bbox_valid_);
    EXPECT_EQ(empty->bbox_min_, vector3d());
    EXPECT_EQ(empty->center_, vector3d());
    EXPECT_EQ(empty->radius_, 1.0);
    empty->add_texcoord({0.5, 0.25, 0});
    empty->update_bounds();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(empty->texcoord_bounds_.get_vertex(i), math::vector2d(0.5, 0.25));

    auto cube = test::make_cube("model_test bounds");
    cube->positions_[7] = {3, 1, 1};
    cube->update_bounds();
    EXPECT_EQ(cube->bbox_min_, vector3d(-1, -1, -1));
    EXPECT_EQ(cube->bbox_max_, vector3d(3, 1, 1));
    EXPECT_EQ(cube->center_, vector3d(1, 0, 0));
    EXPECT_NEAR(cube->radius_, std::sqrt(16.0 + 4 + 4) / 2, 1e-15);
    cube->clear();
    EXPECT_EQ(cube->vertex_count(), 0);
    EXPECT_EQ(cube->face_count(), 0);
    EXPECT_EQ(cube->bbox_max_, vector3d());
}

TEST_F(model_test, the_library_names_every_node_uniquely)
{
    model_manager& library = *model_manager::instance();
    const auto make = [](const std::string& name, std::vector<std::string> nodes)
    {
        auto m = std::make_shared<model_3d>();
        m->set_name(name);
        for (const std::string& node : nodes)
        {
            auto child = std::make_shared<model_3d>();
            child->set_node_name(node);
            m->add_child(child);
        }
        return m;
    };
    auto a = make("a.obj", {"Body", "Body", ""});
    library.add_model(a);
    EXPECT_EQ(a->children_[0]->name_, "a.obj.Body");
    EXPECT_EQ(a->children_[1]->name_, "a.obj.Body_1");
    EXPECT_EQ(a->children_[2]->name_, "a.obj.");
    EXPECT_EQ(a->children_[2]->node_name_, "a.obj.");
    auto b = make("b.obj", {"Body"});
    library.add_model(b);
    EXPECT_EQ(b->children_[0]->name_, "b.obj.Body");
    EXPECT_EQ(library.get_model("a.obj.Body_1"), a->children_[1].get());
    EXPECT_EQ(library.get_model("a.obj"), a.get());
    const std::vector<std::string> names = library.get_model_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "a.obj"), names.end());

    // A model of the same name replaces the old one.
    auto second_a = make("a.obj", {"Body"});
    library.add_model(second_a);
    EXPECT_EQ(library.get_model("a.obj"), second_a.get());
    EXPECT_EQ(second_a->children_[0]->name_, "a.obj.Body") << "the old model's names were freed";
    EXPECT_EQ(library.get_model("a.obj.Body_1"), nullptr);
    library.remove_model("a.obj");
    library.remove_model("b.obj");
    EXPECT_EQ(library.get_model("a.obj"), nullptr);
    EXPECT_EQ(library.get_model("b.obj.Body"), nullptr);
    library.add_model(nullptr);
}

} // namespace
} // namespace krel::sg

namespace krel::sg
{
namespace
{

// The library always holds the built-in shapes: the empty ones by name, and
// the flat grid "Plane" that screens are made of.
TEST_F(model_test, the_library_holds_the_built_in_plane_and_the_empty_shapes)
{
    model_manager& library = *model_manager::instance();
    const std::vector<std::string> names = library.get_model_names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Null");
    EXPECT_EQ(names[1], "Plane");
    for (const char* empty : {"Null", "Virtual Projector", "Projector", "LED Processor"})
    {
        const model_3d* shape = library.get_model(empty);
        ASSERT_NE(shape, nullptr) << empty;
        EXPECT_EQ(shape->vertex_count(), 0) << empty;
        EXPECT_EQ(shape->face_count(), 0) << empty;
    }
    EXPECT_NE(library.get_model("Virtual Projector"), library.get_model("Projector"));

    const model_3d* plane = library.get_model("Plane");
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->vertex_count(), 121);
    EXPECT_EQ(plane->face_count(), 200);
    EXPECT_EQ(plane->normals_.size(), 600u);
    EXPECT_EQ(plane->texcoords_.size(), 600u);
    EXPECT_EQ(plane->bbox_min_, vector3d(-0.5, -0.5, 0.0));
    EXPECT_EQ(plane->bbox_max_, vector3d(0.5, 0.5, 0.0));
    for (int f = 0; f < plane->face_count(); ++f)
    {
        // Triangles wound counter-clockwise seen from +z, where their
        // normals point; each corner's texture coordinate is its position
        // moved by half a unit.
        EXPECT_GT(plane->face_normal(f).z(), 0.0) << f;
        int h = plane->face_halfedge(f);
        for (int k = 0; k < 3; ++k, h = plane->halfedge_next(h))
        {
            const vector3d& p = plane->positions_[size_t(plane->halfedge_vertex(h))];
            const vector3d& n = plane->normals_[size_t(plane->normal_wedges_[size_t(h)])];
            const vector3d& t = plane->texcoords_[size_t(plane->texcoord_wedges_[size_t(h)])];
            EXPECT_EQ(n, vector3d(0.0, 0.0, 1.0));
            EXPECT_NEAR(t.x(), p.x() + 0.5, 1e-12);
            EXPECT_NEAR(t.y(), p.y() + 0.5, 1e-12);
        }
        EXPECT_EQ(h, plane->face_halfedge(f)) << "a triangle";
    }
}

} // namespace
} // namespace krel::sg
