#pragma once

// The scene the render tests share, built in code under a real llvmpipe
// context: a wall (a subdivided plane at z = 0 facing +z, 4 x 4), a cube
// standing in front of it and projectors at z = 4 looking at the wall, each
// with its key linking the wall and the cube. Meshes are registered in the
// model manager for the length of a test; images are drawn into float
// targets and read back; the numpy ray caster gives what they must show.

#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/math/matrix.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"
#include "tests/krel/sg/scene_raycaster.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/python_oracle.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krel::sg::test
{

using math::vector3d;

// An axis-aligned box of half size `half` around the origin with its own
// vertices per face (flat normals, each face textured 0..1).
inline std::shared_ptr<model_3d> make_box(const std::string& name, double half)
{
    auto m = std::make_shared<model_3d>();
    m->set_name(name);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2)
        {
            const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            vector3d normal;
            normal[axis] = side;
            const int first = m->vertex_count();
            const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
            {
                vector3d p;
                p[axis] = side * half;
                p[a1] = c[0] * half;
                p[a2] = c[1] * half;
                m->add_vertex(p);
                m->add_normal(normal);
                m->add_texcoord({(c[0] + 1) / 2, (c[1] + 1) / 2, 0.0});
            }
            if (side > 0)
                m->add_face(first, first + 1, first + 2, first + 3);
            else
                m->add_face(first, first + 3, first + 2, first + 1);
        }
    wedges_per_vertex(*m);
    m->update_bounds();
    return m;
}

// A UV sphere of radius r: `bands` latitude bands of `segments` quads.
inline std::shared_ptr<model_3d> make_sphere(const std::string& name, double r, int segments, int bands)
{
    auto m = std::make_shared<model_3d>();
    m->set_name(name);
    const double pi = 3.14159265358979323846;
    for (int j = 0; j <= bands; ++j)
        for (int i = 0; i <= segments; ++i)
        {
            const double lat = -pi / 2 + pi * j / bands, lon = 2 * pi * i / segments;
            const vector3d n{std::cos(lat) * std::cos(lon), std::sin(lat), -std::cos(lat) * std::sin(lon)};
            m->add_vertex(n * r);
            m->add_normal(n);
            m->add_texcoord({double(i) / segments, double(j) / bands, 0.0});
        }
    for (int j = 0; j < bands; ++j)
        for (int i = 0; i < segments; ++i)
        {
            const int a = j * (segments + 1) + i;
            if (j == 0)
                m->add_face(a, a + segments + 2, a + segments + 1);
            else if (j == bands - 1)
                m->add_face(a, a + 1, a + segments + 1);
            else
                m->add_face(a, a + 1, a + segments + 2, a + segments + 1);
        }
    wedges_per_vertex(*m);
    m->update_bounds();
    return m;
}

// An RGBA32F colour target with a depth buffer, bound for drawing while in
// scope of bind()/unbind().
class float_target
{
  public:
    float_target(int width, int height) : width_(width), height_(height)
    {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~float_target()
    {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &depth_);
        glDeleteTextures(1, &texture_);
    }
    float_target(const float_target&) = delete;
    float_target& operator=(const float_target&) = delete;

    // Binds and clears (colour and depth), viewport over the whole target.
    void begin(std::array<float, 4> clear = {0, 0, 0, 0})
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
    // RGBA floats, bottom row first; unbinds.
    std::vector<float> end()
    {
        std::vector<float> pixels(size_t(width_) * size_t(height_) * 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return pixels;
    }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_, height_;
    GLuint texture_ = 0, depth_ = 0, fbo_ = 0;
};

// One pixel of the ray caster's answer.
struct cast_pixel
{
    int object = -1;
    vector3d position;
    double s = 0.0, t = 0.0;
    double clip_z = 0.0;
    bool edge = true;
};

class render_fixture : public gl::test::gl_fixture
{
  protected:
    static constexpr int size = 48;

    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("render", 64, 48);
        ASSERT_TRUE(window_->has_window());
        plane_model_ = std::make_unique<registered_model>(make_grid_plane("render_plane", 2.0, 8));
        cube_model_ = std::make_unique<registered_model>(make_box("render_cube", 0.5));
        sphere_model_ = std::make_unique<registered_model>(make_sphere("render_sphere", 0.5, 12, 8));
        scene_ = std::make_unique<scene_graph>();
        plane_ = add_object("render_plane", "wall", {0.0, 0.0, 0.0});
        cube_ = add_object("render_cube", "box", {0.0, 0.0, 0.75});
    }

    void TearDown() override
    {
        if (window_ && window_->has_window())
            window_->get_context()->make_current();
        scene_.reset();
        // Pooled textures keep names of this context: gone with it.
        gl::tex_manager::instance()->clear_pools();
        gl::tex_manager::instance()->gc_release();
        sphere_model_.reset();
        cube_model_.reset();
        plane_model_.reset();
        window_.reset();
        gl_fixture::TearDown();
    }

    object* add_object(const std::string& model, const std::string& label, const vector3d& at)
    {
        auto made = std::make_shared<object>(model);
        made->set_label(label);
        made->set_translation_abs(at, false);
        scene_->add_primitive(made, false);
        made->sel_ = false;
        return made.get();
    }

    // A projector of kind `type` at the eye looking at the target, linking
    // the given primitives.
    projector* add_projector(const std::string& label, const vector3d& eye, const vector3d& target,
                             std::vector<primitive*> linked, double fovy = 30.0, double aspect = 1.0,
                             int32_t type = projector_type)
    {
        auto made = std::make_shared<projector>("");
        if (type != projector_type)
            made->set_type(type);
        made->set_label(label);
        scene_->add_primitive(made, false);
        made->sel_ = false;
        view_control& view = made->get_view_control();
        view.frame_.set_identity();
        view.frame_(0, 3) = eye.x();
        view.frame_(1, 3) = eye.y();
        view.frame_(2, 3) = eye.z();
        view.pan_ = view.tilt_ = 0.0;
        view.look_at(target);
        view.view_fovy_ = fovy;
        view.view_aspect_ratio_ = aspect;
        made->translation_abs_ = eye;
        for (primitive* p : linked)
            view.fix_data_.linked_ids.push_back({p->id_, false});
        return made.get();
    }

    sg_renderer& renderer() { return scene_->get_renderer(); }

    // Renders what the projector outputs (texture mode) into a size x size
    // float target.
    std::vector<float> render_output(projector& p, scene_render_settings settings = {},
                                     const projector_output_inputs& inputs = {}, int width = size,
                                     int height = size)
    {
        float_target target(width, height);
        target.begin();
        settings.projector_output = true;
        if (settings.rendering_mode == 0)
            settings.rendering_mode = 3;
        settings.aspect = double(width) / height;
        view_control& view = p.get_view_control();
        renderer().render_primitives(scene_->get_all_primitives(), nullptr, nullptr, nullptr, &p,
                                     p.get_parent_world_matrix(false), view.get_pose(), view, settings,
                                     inputs);
        return target.end();
    }

    // The view-projection a projector's view records (its own aspect).
    static math::matrix_4x4 view_projection(projector& p)
    {
        view_control& view = p.get_view_control();
        view.begin_view_with_pose(p.get_parent_world_matrix(false), view.get_pose());
        return view.view_projection_matrix_;
    }

    // Every triangle of the objects in world coordinates, for the ray caster;
    // the object number is the object's position in `objects` + 1 and the
    // group the face index.
    static void write_triangles(std::ostringstream& out, const std::vector<object*>& objects)
    {
        std::ostringstream body;
        body.precision(17);
        int count = 0;
        for (size_t k = 0; k < objects.size(); ++k)
        {
            object* o = objects[k];
            model_3d* m = o->get_model();
            for (int f = 0; f < m->face_count(); ++f)
            {
                const std::vector<int> corners = m->face_halfedges(f);
                for (size_t c = 1; c + 1 < corners.size(); ++c)
                {
                    body << (k + 1) << ' ' << f;
                    for (int h : {corners[0], corners[c], corners[c + 1]})
                    {
                        const vector3d p =
                            o->transform_point(m->positions_[size_t(m->halfedge_vertex(h))], true);
                        const vector3d t = m->texcoords_[size_t(m->texcoord_wedges_[size_t(h)])];
                        body << ' ' << p.x() << ' ' << p.y() << ' ' << p.z() << ' ' << t.x() << ' ' << t.y();
                    }
                    body << '\n';
                    ++count;
                }
            }
        }
        out << count << '\n' << body.str();
    }

    // The ray caster's pixels of a width x height image, every step-th pixel
    // in x and y.
    static std::vector<cast_pixel> cast(const math::matrix_4x4& vp, int width, int height,
                                        const std::vector<object*>& objects, int step = 1)
    {
        std::ostringstream in;
        in.precision(17);
        in << "cast " << width << ' ' << height << ' ' << step << '\n';
        for (double v : vp.data_)
            in << v << ' ';
        in << '\n';
        write_triangles(in, objects);
        const std::vector<double> n =
            krel::test::parse_numbers(krel::test::run_python(scene_raycaster_py, in.str()));
        std::vector<cast_pixel> out;
        const size_t expected = size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
        for (size_t i = 0; i + 7 < n.size() && out.size() < expected; i += 8)
        {
            cast_pixel p;
            p.object = int(n[i]);
            p.position = {n[i + 1], n[i + 2], n[i + 3]};
            p.s = n[i + 4];
            p.t = n[i + 5];
            p.clip_z = n[i + 6];
            p.edge = n[i + 7] != 0.0;
            out.push_back(p);
        }
        EXPECT_EQ(out.size(), expected);
        return out;
    }

    std::unique_ptr<gl::gl_window> window_;
    std::unique_ptr<registered_model> plane_model_, cube_model_, sphere_model_;
    std::unique_ptr<scene_graph> scene_;
    object* plane_ = nullptr;
    object* cube_ = nullptr;
};

} // namespace krel::sg::test
