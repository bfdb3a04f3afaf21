// The soft-silhouette program on a real context: meshes with adjacency built
// here (a closed cube, an open quad) drawn into a float target over a
// coloured background, every pixel compared with a CPU reference that finds
// the silhouette and border edges from the same vertices and view, builds
// the same fins and rasterises them with perspective-correct interpolation.
#include "krel/gl/gl_manager.h"
#include "krel/gl/program.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/sg/soft_silhouette_programs.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/matrix_reference.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace krel::sg
{
namespace
{

using namespace gl::test; // vector arithmetic

struct vertex
{
    vec3 position;
    vec3 direction;
};

// Triangles with adjacency: 6 indices each, the triangle at 0, 2, 4 and the
// vertex across each edge at 1, 3, 5 (the edge's first vertex when it has no
// neighbour).
struct adjacency_mesh
{
    std::vector<vertex> vertices;
    std::vector<uint32_t> indices;
};

adjacency_mesh with_adjacency(std::vector<vertex> vertices,
                              const std::vector<std::array<uint32_t, 3>>& triangles)
{
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> third; // directed edge -> opposite vertex
    for (const auto& t : triangles)
        for (size_t k = 0; k < 3; ++k)
            third[{t[k], t[(k + 1) % 3]}] = t[(k + 2) % 3];
    adjacency_mesh m;
    m.vertices = std::move(vertices);
    for (const auto& t : triangles)
        for (size_t k = 0; k < 3; ++k)
        {
            const uint32_t a = t[k];
            const uint32_t b = t[(k + 1) % 3];
            const auto across = third.find({b, a});
            m.indices.push_back(a);
            m.indices.push_back(across == third.end() ? a : across->second);
        }
    return m;
}

// A cube of side 2 with consistent outward faces; each vertex's direction is
// the normal averaged over its faces (area-weighted, as the meshes build it).
adjacency_mesh cube()
{
    std::vector<vertex> vertices;
    for (uint32_t i = 0; i < 8; ++i)
        vertices.push_back({{i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0}, {0, 0, 0}});
    const std::array<std::array<uint32_t, 4>, 6> faces = {
        {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}}};
    std::vector<std::array<uint32_t, 3>> triangles;
    for (auto f : faces)
    {
        const vec3 centre = (vertices[f[0]].position + vertices[f[2]].position) * 0.5;
        const vec3 n = cross(vertices[f[1]].position - vertices[f[0]].position,
                             vertices[f[2]].position - vertices[f[0]].position);
        if (dot(n, centre) < 0)
            std::reverse(f.begin(), f.end());
        triangles.push_back({f[0], f[1], f[2]});
        triangles.push_back({f[0], f[2], f[3]});
    }
    for (const auto& t : triangles)
    {
        const vec3 c = cross(vertices[t[1]].position - vertices[t[0]].position,
                             vertices[t[2]].position - vertices[t[0]].position);
        for (uint32_t v : t)
            vertices[v].direction = vertices[v].direction + c;
    }
    for (vertex& v : vertices)
        v.direction = normalize(v.direction);
    return with_adjacency(std::move(vertices), triangles);
}

// The square (-1..1)² at z = 0 as two triangles facing +z; its corners move
// outwards along the diagonal, a unit from both border edges.
adjacency_mesh open_quad()
{
    std::vector<vertex> vertices = {{{-1, -1, 0}, {-1, -1, 0}},
                                    {{1, -1, 0}, {1, -1, 0}},
                                    {{1, 1, 0}, {1, 1, 0}},
                                    {{-1, 1, 0}, {-1, 1, 0}}};
    return with_adjacency(std::move(vertices), {{0, 1, 2}, {0, 2, 3}});
}

// The upper 3 × 3 of the inverse transpose.
std::array<vec3, 3> normal_matrix(const mat4& m)
{
    const double a = m.at(0, 0), b = m.at(0, 1), c = m.at(0, 2);
    const double d = m.at(1, 0), e = m.at(1, 1), f = m.at(1, 2);
    const double g = m.at(2, 0), h = m.at(2, 1), i = m.at(2, 2);
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // inverse = adjugate / det; its transpose holds the cofactors in place.
    return {vec3{(e * i - f * h) / det, -(d * i - f * g) / det, (d * h - e * g) / det},
            vec3{-(b * i - c * h) / det, (a * i - c * g) / det, -(a * h - b * g) / det},
            vec3{(b * f - c * e) / det, -(a * f - c * d) / det, (a * e - b * d) / det}};
}

struct view
{
    mat4 model_view = mat4::identity();
    mat4 projection = mat4::identity();
    double interior_width = 0.1;
    double exterior_width = 0.2;
    double opacity = 1;
};

struct fin_vertex
{
    vec4 clip;
    vec2 d; // along the edge, across it
    double scale;
};
using fin_triangle = std::array<fin_vertex, 3>;

// The fins of every silhouette and border edge, as the geometry stage makes
// them; `edges` receives the (unordered) vertex pairs of those edges.
std::vector<fin_triangle> reference_fins(const adjacency_mesh& m, const view& v,
                                         std::set<std::pair<uint32_t, uint32_t>>* edges = nullptr)
{
    const auto turn = normal_matrix(v.model_view);
    std::vector<vec3> P;
    std::vector<vec3> N;
    for (const vertex& x : m.vertices)
    {
        P.push_back(v.model_view.transform(x.position));
        N.push_back({dot(turn[0], x.direction), dot(turn[1], x.direction), dot(turn[2], x.direction)});
    }
    std::vector<fin_triangle> out;
    auto project = [&](const vec3& p, vec2 d, double scale) {
        return fin_vertex{v.projection * point(p), d, scale};
    };
    auto emit_fin = [&](vec3 a, const vec3& e, const vec3& f, const vec3& na, const vec3& nb)
    {
        vec3 b = a + e;
        const vec3 u = normalize(cross(e, f));
        vec3 a_in = a - na * v.interior_width;
        vec3 b_in = b - nb * v.interior_width;
        a_in = a_in * (dot(a, u) / dot(a_in, u));
        b_in = b_in * (dot(b, u) / dot(b_in, u));
        const vec3 a_out = a + na * v.exterior_width;
        const vec3 b_out = b + nb * v.exterior_width;
        for (vec3* p : {&a, &b, &a_in, &b_in})
            (*p)[2] *= 0.9999;
        const double l2 = dot(e, e);
        const double l = std::sqrt(l2);
        const double k_in = l / v.interior_width;
        const double k_out = l / v.exterior_width;
        const std::array<fin_vertex, 4> inner = {
            project(a, {0, 0}, k_in), project(a_in, {dot(a_in - a, e) / l2, 1}, k_in),
            project(b, {1, 0}, k_in), project(b_in, {1 + dot(b_in - b, e) / l2, 1}, k_in)};
        const std::array<fin_vertex, 4> outer = {
            project(b, {1, 0}, k_out), project(b_out, {1 + dot(b_out - b, e) / l2, 1}, k_out),
            project(a, {0, 0}, k_out), project(a_out, {dot(a_out - a, e) / l2, 1}, k_out)};
        for (const auto* strip : {&inner, &outer})
        {
            out.push_back({(*strip)[0], (*strip)[1], (*strip)[2]});
            out.push_back({(*strip)[1], (*strip)[2], (*strip)[3]});
        }
    };
    for (size_t t = 0; t + 5 < m.indices.size(); t += 6)
    {
        const uint32_t* i = &m.indices[t];
        const vec3 e02 = P[i[2]] - P[i[0]], e24 = P[i[4]] - P[i[2]], e40 = P[i[0]] - P[i[4]];
        const double facing = dot(cross(e02, -e40), -P[i[0]]);
        const double across[3] = {dot(cross(P[i[1]] - P[i[0]], e02), -P[i[0]]),
                                  dot(cross(P[i[3]] - P[i[2]], e24), -P[i[2]]),
                                  dot(cross(P[i[5]] - P[i[4]], e40), -P[i[0]])};
        const vec3 edge_vectors[3] = {e02, e24, e40};
        for (size_t k = 0; k < 3; ++k)
        {
            const uint32_t a = i[2 * k];
            const uint32_t b = i[(2 * k + 2) % 6];
            const bool boundary = i[2 * k + 1] == a;
            if (!(boundary || (facing * across[k] < 0 && facing > 0)))
                continue;
            if (edges != nullptr)
                edges->insert({std::min(a, b), std::max(a, b)});
            emit_fin(P[a], edge_vectors[k], edge_vectors[(k + 1) % 3], N[a], N[b]);
        }
    }
    return out;
}

// Blending black with alpha a over the background b: each fragment keeps
// (1 - a) of what lies below, so a pixel keeps the product over its
// fragments, whatever their order. Pixels within rounding of a fin's edge
// are marked as not comparable.
struct coverage
{
    std::vector<double> kept;
    std::vector<bool> fragile;
};

coverage rasterise(const std::vector<fin_triangle>& fins, const view& v, int w, int h)
{
    coverage c{std::vector<double>(size_t(w * h), 1.0), std::vector<bool>(size_t(w * h), false)};
    for (const fin_triangle& t : fins)
    {
        std::array<vec2, 3> s;
        for (size_t k = 0; k < 3; ++k)
            s[k] = {(t[k].clip[0] / t[k].clip[3] + 1) / 2 * w, (t[k].clip[1] / t[k].clip[3] + 1) / 2 * h};
        const double area =
            (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1]);
        if (std::fabs(area) < 1e-9)
            continue;
        const int x0 = std::max(0, int(std::floor(std::min({s[0][0], s[1][0], s[2][0]}))) - 1);
        const int x1 = std::min(w - 1, int(std::ceil(std::max({s[0][0], s[1][0], s[2][0]}))) + 1);
        const int y0 = std::max(0, int(std::floor(std::min({s[0][1], s[1][1], s[2][1]}))) - 1);
        const int y1 = std::min(h - 1, int(std::ceil(std::max({s[0][1], s[1][1], s[2][1]}))) + 1);
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px)
            {
                const vec2 p{px + 0.5, py + 0.5};
                std::array<double, 3> l;
                bool near_edge = false;
                for (size_t k = 0; k < 3; ++k)
                {
                    const vec2& a = s[(k + 1) % 3];
                    const vec2& b = s[(k + 2) % 3];
                    const double e = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
                    l[k] = e / area;
                    near_edge = near_edge || std::fabs(e) / std::hypot(b[0] - a[0], b[1] - a[1]) < 0.02;
                }
                const size_t at = size_t(py * w + px);
                if (near_edge)
                {
                    c.fragile[at] = true;
                    continue;
                }
                if (l[0] < 0 || l[1] < 0 || l[2] < 0)
                    continue;
                double weight = 0;
                vec2 d{0, 0};
                for (size_t k = 0; k < 3; ++k)
                {
                    const double q = l[k] / t[k].clip[3];
                    weight += q;
                    d[0] += q * t[k].d[0];
                    d[1] += q * t[k].d[1];
                }
                d = {d[0] / weight, d[1] / weight};
                const double along = std::clamp(d[0], 0.0, 1.0);
                const double distance = std::hypot((d[0] - along) * t[0].scale, d[1]);
                const double alpha = std::max((1 - distance) * v.opacity, 0.0);
                c.kept[at] *= 1 - alpha;
            }
    }
    return c;
}

// The mesh in GL buffers behind a vertex array, as the meshes lay it out.
struct gl_mesh
{
    explicit gl_mesh(const adjacency_mesh& m) : count(int32_t(m.indices.size()))
    {
        std::vector<float> data;
        for (const vertex& v : m.vertices)
            for (const vec3* x : {&v.position, &v.direction})
                for (double c : *x)
                    data.push_back(float(c));
        glCreateBuffers(2, buffers);
        glNamedBufferData(buffers[0], GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        glNamedBufferData(buffers[1], GLsizeiptr(m.indices.size() * 4), m.indices.data(), GL_STATIC_DRAW);
        array.binding(0) = {buffers[0], 0, 24};
        array.attribute(0) = {0, 3, GL_FLOAT, false, 0};
        array.attribute(2) = {0, 3, GL_FLOAT, false, 12};
        array.element_buffer() = buffers[1];
    }
    ~gl_mesh() { glDeleteBuffers(2, buffers); }

    GLuint buffers[2] = {0, 0};
    gl::vertex_array array;
    int32_t count;
};

// A float colour target over a coloured background.
class float_target
{
  public:
    float_target(int w, int h, std::array<float, 4> background) : w_(w), h_(h)
    {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        glViewport(0, 0, w, h);
        glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
        glClearColor(background[0], background[1], background[2], background[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~float_target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    pixels read() const
    {
        pixels out;
        out.width = w_;
        out.height = h_;
        out.rgba.resize(size_t(w_ * h_ * 4));
        glFinish();
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_FLOAT, out.rgba.data());
        return out;
    }

  private:
    int w_;
    int h_;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
};

constexpr std::array<float, 4> background{0.2f, 0.4f, 0.6f, 0.0f};

void load_view(const view& v)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(v.projection.gl_floats().data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(v.model_view.gl_floats().data());
}

class soft_silhouette_test : public gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("silhouette", 16, 16);
        ASSERT_TRUE(window_->has_window());
    }
    void TearDown() override
    {
        // The named program goes with the context it was built in.
        gl::manager::destroy_instance();
        window_.reset();
        gl_fixture::TearDown();
    }

    pixels draw(const adjacency_mesh& m, const view& v, int w, int h)
    {
        gl::program* program = ensure_soft_silhouette_program();
        EXPECT_NE(program, nullptr);
        gl_mesh mesh(m);
        float_target target(w, h, background);
        load_view(v);
        if (program != nullptr)
            draw_soft_silhouette(*program, mesh.array, mesh.count, v.interior_width, v.exterior_width,
                                 v.opacity);
        return target.read();
    }

    // Every comparable pixel against the reference; the number compared and
    // the number the band darkens.
    std::pair<int, int> expect_matches(const adjacency_mesh& m, const view& v, int w, int h)
    {
        const pixels out = draw(m, v, w, h);
        const coverage c = rasterise(reference_fins(m, v), v, w, h);
        int compared = 0;
        int banded = 0;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
            {
                const size_t at = size_t(py * w + px);
                const auto got = out.at(px, py);
                // Never brighter than the background: no negative alpha.
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_LE(got[k], background[k] + 1e-6) << px << ", " << py;
                if (c.fragile[at])
                    continue;
                ++compared;
                banded += c.kept[at] < 0.99;
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], background[k] * c.kept[at], 3e-3)
                        << px << ", " << py << " channel " << k;
                EXPECT_NEAR(got[3], 1 - c.kept[at], 3e-3) << px << ", " << py;
            }
        return {compared, banded};
    }

    std::unique_ptr<gl::gl_window> window_;
};

TEST_F(soft_silhouette_test, a_closed_cube_gets_bands_only_where_front_faces_meet_back_faces)
{
    const adjacency_mesh m = cube();
    view v;
    v.model_view = look_at({3, 2.2, 4.5}, {0, 0, 0}) * rotation(1, 10);
    v.projection = frustum(-0.4, 0.4, -0.4, 0.4, 1, 20);
    v.interior_width = 0.25;
    v.exterior_width = 0.4;
    v.opacity = 0.8;

    // The silhouette by faces: an edge between a face turned to the camera
    // and one turned away.
    std::set<std::pair<uint32_t, uint32_t>> expected_edges;
    // The camera in the cube's own space.
    const vec3 camera = rotation(1, -10).transform({3, 2.2, 4.5});
    auto faces_camera = [&](const vec3& normal, const vec3& on_face)
    { return dot(normal, camera - on_face) > 0; };
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t b = a + 1; b < 8; ++b)
        {
            const uint32_t differ = a ^ b;
            if (differ != 1 && differ != 2 && differ != 4)
                continue; // not a cube edge
            // The two faces along the edge: the two axes the edge does not run along.
            std::vector<bool> turned;
            for (int axis = 0; axis < 3; ++axis)
            {
                if ((1u << axis) == differ)
                    continue;
                vec3 normal{0, 0, 0};
                normal[size_t(axis)] = (a >> axis) & 1 ? 1.0 : -1.0;
                turned.push_back(faces_camera(normal, normal));
            }
            if (turned[0] != turned[1])
                expected_edges.insert({a, b});
        }
    EXPECT_EQ(expected_edges.size(), 6u);
    std::set<std::pair<uint32_t, uint32_t>> fin_edges;
    reference_fins(m, v, &fin_edges);
    EXPECT_EQ(fin_edges, expected_edges);

    const auto [compared, banded] = expect_matches(m, v, 128, 128);
    EXPECT_GT(compared, 128 * 128 * 9 / 10);
    EXPECT_GT(banded, 1000);

    // The middle of the nearest corner's three edges lies inside the image,
    // away from the outline: no band there.
    const pixels out = draw(m, v, 128, 128);
    const vec4 corner = v.projection * point(v.model_view.transform({1, 1, 1}));
    const int cx = int((corner[0] / corner[3] + 1) / 2 * 128);
    const int cy = int((corner[1] / corner[3] + 1) / 2 * 128);
    EXPECT_EQ(out.at(cx, cy), background);
}

TEST_F(soft_silhouette_test, an_open_quad_gets_fins_on_its_border_whichever_way_it_faces)
{
    const adjacency_mesh m = open_quad();
    struct row
    {
        const char* name;
        mat4 turn;
    };
    const row rows[] = {
        {"facing the camera", rotation(0, -25)},
        {"facing away", rotation(1, 180) * rotation(0, 20)},
        {"at a grazing angle", rotation(1, 70)},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        view v;
        v.model_view = translation(0.1, -0.05, -5) * r.turn;
        v.projection = frustum(-0.3, 0.3, -0.3, 0.3, 1, 20);
        v.interior_width = 0.2;
        v.exterior_width = 0.3;
        v.opacity = 0.9;
        std::set<std::pair<uint32_t, uint32_t>> edges;
        reference_fins(m, v, &edges);
        const std::set<std::pair<uint32_t, uint32_t>> border = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
        EXPECT_EQ(edges, border) << "the four border edges, never the diagonal";
        const auto [compared, banded] = expect_matches(m, v, 96, 96);
        EXPECT_GT(compared, 96 * 96 * 9 / 10);
        EXPECT_GT(banded, 300);
    }
}

TEST_F(soft_silhouette_test,
       the_band_runs_from_opacity_on_the_edge_to_zero_and_outside_twice_as_wide_by_default)
{
    // A freshly built program keeps its default widths: nothing sets them.
    gl::program* program = ensure_soft_silhouette_program();
    ASSERT_NE(program, nullptr);
    const adjacency_mesh m = open_quad();
    gl_mesh mesh(m);
    view v;
    v.model_view = translation(0, 0, -5);
    v.projection = frustum(-0.25, 0.25, -0.25, 0.25, 1, 20);
    const int size = 200; // 80 pixels a unit: the bottom edge on row 20
    float_target target(size, size, background);
    load_view(v);
    const float opacity = 0.7f;
    ASSERT_TRUE(program->enable());
    EXPECT_TRUE(program->set_matrix4f("model_view", 1, 1, v.model_view.gl_floats().data()));
    EXPECT_TRUE(program->set_matrix4f("projection", 1, 1, v.projection.gl_floats().data()));
    EXPECT_TRUE(program->set_1f("opacity", opacity));
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    mesh.array.bind();
    glDrawElements(GL_TRIANGLES_ADJACENCY, mesh.count, GL_UNSIGNED_INT, nullptr);
    mesh.array.unbind();
    glDisable(GL_BLEND);
    program->disable();
    const pixels out = target.read();

    // Down the middle of the bottom edge: inside 0.1 (8 rows), outside 0.2
    // (16 rows), alpha falling linearly from the opacity on the edge.
    const int column = size / 2;
    int inner = 0;
    int outer = 0;
    for (int row = 0; row < 60; ++row)
    {
        const double from_edge = row + 0.5 - 20; // pixels, inwards positive
        const double width = from_edge > 0 ? 8 : 16;
        const double expected = std::max(0.0, (1 - std::fabs(from_edge) / width) * opacity);
        EXPECT_NEAR(out.at(column, row)[3], expected, 2e-3) << "row " << row;
        if (out.at(column, row)[3] > 0)
            (from_edge > 0 ? inner : outer) += 1;
    }
    EXPECT_EQ(inner, 8);
    EXPECT_EQ(outer, 16);
    // The middle of the quad, on its diagonal: untouched.
    EXPECT_EQ(out.at(column, column), background);
}

TEST_F(soft_silhouette_test, a_failed_build_is_logged_draws_nothing_and_is_tried_again)
{
    soft_silhouette_sources broken;
    broken.fragment = "#version 450\nvoid main() { this does not compile }\n";
    EXPECT_EQ(ensure_soft_silhouette_program(broken), nullptr);
    EXPECT_EQ(count_logged("Could not initialize GL state for soft silhouette."), 1);
    EXPECT_EQ(count_logged("Recompiling shader"), 1);
    EXPECT_FALSE(gl::manager::instance()->get_program("soft_silhouette").get_glsl().is_linked());

    // The caller draws nothing without a program; the next draw builds it.
    gl::program* program = ensure_soft_silhouette_program();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program, &gl::manager::instance()->get_program("soft_silhouette"));
    EXPECT_EQ(count_logged("Recompiling shader"), 2);
    EXPECT_EQ(ensure_soft_silhouette_program(), program);
    EXPECT_EQ(count_logged("Recompiling shader"), 2) << "a linked program is used as it is";
    EXPECT_EQ(count_logged("Could not initialize GL state for soft silhouette."), 1);
}

TEST_F(soft_silhouette_test, drawing_restores_blending_and_depth_writes_and_reports_what_it_cannot_set)
{
    gl::program* program = ensure_soft_silhouette_program();
    ASSERT_NE(program, nullptr);
    gl_mesh mesh(open_quad());
    view v;
    v.model_view = translation(0, 0, -5);
    v.projection = frustum(-0.3, 0.3, -0.3, 0.3, 1, 20);
    float_target target(32, 32, background);
    load_view(v);
    struct state
    {
        GLboolean blend;
        GLint factors[4]; // source and destination colour, source and destination alpha
        GLboolean depth_writes;
    };
    auto read_state = []
    {
        state s{};
        s.blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.factors[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.factors[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.factors[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &s.factors[3]);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_writes);
        return s;
    };
    for (const bool blend_on : {false, true})
    {
        if (blend_on)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_TRUE);
        const state before = read_state();
        draw_soft_silhouette(*program, mesh.array, mesh.count, 0.1, 0.2, 1);
        const state after = read_state();
        EXPECT_EQ(after.blend, before.blend);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(after.factors[k], before.factors[k]) << "factor " << k;
        EXPECT_EQ(after.depth_writes, before.depth_writes);
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);
    }
    glDisable(GL_BLEND);
    EXPECT_TRUE(errors().empty()) << errors().front();

    // A program without an opacity: the failed setting is reported, the band
    // still drawn.
    gl::manager::destroy_instance();
    soft_silhouette_sources no_opacity;
    no_opacity.fragment = "#version 450\nlayout(location = 1) in vec2 distance_coordinate;\n"
                          "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(0.0, 0.0, 0.0, 1.0); }\n";
    gl::program* plain = ensure_soft_silhouette_program(no_opacity);
    ASSERT_NE(plain, nullptr);
    float_target second(32, 32, background);
    draw_soft_silhouette(*plain, mesh.array, mesh.count, 0.1, 0.2, 1);
    EXPECT_EQ(count_logged("Failed to set 'opacity'."), 1);
    EXPECT_EQ(count_logged("Failed to set 'model_view'."), 0);
    const pixels out = second.read();
    int drawn = 0;
    for (size_t i = 3; i < out.rgba.size(); i += 4)
        drawn += out.rgba[i] == 1.0f;
    EXPECT_GT(drawn, 20);

    // A program that cannot be enabled draws nothing.
    gl::program empty;
    empty.lang_ = gl::shader_lang::glsl;
    draw_soft_silhouette(empty, mesh.array, mesh.count, 0.1, 0.2, 1);
    EXPECT_EQ(count_logged("Failed to enable program."), 1);
}

} // namespace
} // namespace krel::sg
