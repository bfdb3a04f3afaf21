#include "krel/sg/soft_silhouette_programs.h"

#include "krel/gl/gl_manager.h"
#include "krel/gl/program.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/log_stream.h"

#include <GL/glew.h>
#include <string>

namespace krel::sg
{

const std::string_view soft_silhouette_vertex_source = R"(#version 450

layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;

layout(location = 0) uniform mat4 model_view;

layout(location = 0) out vec3 eye_normal;

void main()
{
    // Eye space: the geometry stage finds the silhouette there.
    gl_Position = model_view * vec4(position, 1.0);
    eye_normal = mat3(transpose(inverse(model_view))) * normal;
}
)";

const std::string_view soft_silhouette_geometry_source = R"(#version 450

// Fin triangles rather than debug lines; no debug normals, wireframe or fin
// outlines.
#define GEN_TRIS 1
#define SHOW_NORMALS 0
#define SHOW_WIREFRAME 1
#define SHOW_FINS 1
#if GEN_TRIS
#undef SHOW_WIREFRAME
#define SHOW_WIREFRAME 0
#endif

layout(triangles_adjacency) in;
layout(triangle_strip, max_vertices = 128) out;

layout(location = 0) in vec3 eye_normal[];

layout(location = 1) uniform mat4 projection;
layout(location = 2) uniform float interior_width = 0.1;
layout(location = 3) uniform float exterior_width = 0.2;

layout(location = 0) out vec4 color;
layout(location = 1) out vec2 distance_coordinate;
layout(location = 2) out float edge_scale;

const vec4 boundary_color = vec4(1.0, 0.0, 0.0, 1.0);
const vec4 silhouette_color = vec4(1.0, 0.466, 1.0, 1.0);

vec4 current_color = vec4(0.0);
vec2 current_distance = vec2(0.0);
float current_scale = 0.0;

void emit(vec3 p, vec2 d)
{
    gl_Position = projection * vec4(p, 1.0);
    color = current_color;
    distance_coordinate = d;
    current_distance = d;
    edge_scale = current_scale;
    EmitVertex();
}

// The two fins of the edge from a along e, f being the triangle's next edge
// and na, nb the directions at the edge's ends.
void emit_fin(vec3 a, vec3 e, vec3 f, vec3 na, vec3 nb)
{
    vec3 b = a + e;
    vec3 u = normalize(cross(e, f));
    // Inner points, moved along their view rays back onto the triangle's plane.
    vec3 a_in = a - na * interior_width;
    vec3 b_in = b - nb * interior_width;
    a_in = a_in * (dot(a, u) / dot(a_in, u));
    b_in = b_in * (dot(b, u) / dot(b_in, u));
    vec3 a_out = a + na * exterior_width;
    vec3 b_out = b + nb * exterior_width;
    // Pulled towards the camera against depth fighting with the surface.
    a.z *= 0.9999;
    b.z *= 0.9999;
    a_in.z *= 0.9999;
    b_in.z *= 0.9999;

    float length2 = dot(e, e);
    float edge_length = sqrt(length2);
    float s_in_a = dot(a_in - a, e) / length2;
    float s_in_b = 1.0 + dot(b_in - b, e) / length2;
    float s_out_a = dot(a_out - a, e) / length2;
    float s_out_b = 1.0 + dot(b_out - b, e) / length2;

    current_scale = edge_length / interior_width;
    emit(a, vec2(0.0, 0.0));
    emit(a_in, vec2(s_in_a, 1.0));
    emit(b, vec2(1.0, 0.0));
    emit(b_in, vec2(s_in_b, 1.0));
    EndPrimitive();

    current_scale = edge_length / exterior_width;
    emit(b, vec2(1.0, 0.0));
    emit(b_out, vec2(s_out_b, 1.0));
    emit(a, vec2(0.0, 0.0));
    emit(a_out, vec2(s_out_a, 1.0));
    EndPrimitive();
}

// The edge itself as a two-vertex strip (no triangle).
void emit_edge(vec3 a, vec3 b)
{
    emit(a + vec3(0.0, 0.0, 0.01), current_distance);
    emit(b + vec3(0.0, 0.0, 0.01), current_distance);
    EndPrimitive();
}

void main()
{
    vec3 P0 = gl_in[0].gl_Position.xyz;
    vec3 P1 = gl_in[1].gl_Position.xyz;
    vec3 P2 = gl_in[2].gl_Position.xyz;
    vec3 P3 = gl_in[3].gl_Position.xyz;
    vec3 P4 = gl_in[4].gl_Position.xyz;
    vec3 P5 = gl_in[5].gl_Position.xyz;
    vec3 N0 = eye_normal[0];
    vec3 N2 = eye_normal[2];
    vec3 N4 = eye_normal[4];

    vec3 e02 = P2 - P0;
    vec3 e24 = P4 - P2;
    vec3 e40 = P0 - P4;
    vec3 e01 = P1 - P0;
    vec3 e23 = P3 - P2;
    vec3 e45 = P5 - P4;

    // Which way each face turns, seen from the camera at the origin.
    float facing = dot(cross(e02, -e40), -P0);
    float facing02 = dot(cross(e01, e02), -P0);
    float facing24 = dot(cross(e23, e24), -P2);
    float facing40 = dot(cross(e45, e40), -P0);
    bool front = facing > 0.0;

    // An edge without a neighbour repeats its first vertex.
    bool boundary02 = all(equal(P1, P0));
    bool boundary24 = all(equal(P3, P2));
    bool boundary40 = all(equal(P5, P4));
    bool silhouette02 = (facing * facing02 < 0.0 && front) || boundary02;
    bool silhouette24 = (facing * facing24 < 0.0 && front) || boundary24;
    bool silhouette40 = (facing * facing40 < 0.0 && front) || boundary40;

    current_distance = vec2(0.0);
    current_scale = 0.0;
    if (silhouette02)
    {
        current_color = boundary02 ? boundary_color : silhouette_color;
        emit_edge(P0, P2);
        emit_fin(P0, e02, e24, N0, N2);
    }
    if (silhouette24)
    {
        current_color = boundary24 ? boundary_color : silhouette_color;
        emit_edge(P2, P4);
        emit_fin(P2, e24, e40, N2, N4);
    }
    if (silhouette40)
    {
        current_color = boundary40 ? boundary_color : silhouette_color;
        emit_edge(P4, P0);
        emit_fin(P4, e40, e02, N4, N0);
    }
}
)";

const std::string_view soft_silhouette_fragment_source = R"(#version 450

layout(location = 0) in vec4 color;
layout(location = 1) in vec2 distance_coordinate;
layout(location = 2) in float edge_scale;

layout(location = 4) uniform float opacity = 1.0;

layout(location = 0) out vec4 fragment_color;

void main()
{
    // The distance to the edge segment in fin widths.
    float h = clamp(distance_coordinate.x, 0.0, 1.0);
    float d = length(vec2((distance_coordinate.x - h) * edge_scale, distance_coordinate.y));
    // Beyond the rounded end the alpha would be negative, which brightens
    // what lies behind on float targets.
    fragment_color = vec4(0.0, 0.0, 0.0, max((1.0 - d) * opacity, 0.0));
}
)";

gl::program* ensure_soft_silhouette_program(const soft_silhouette_sources& sources)
{
    gl::program& program = gl::manager::instance()->get_program(std::string(soft_silhouette_program_name));
    if (program.get_glsl().is_linked())
        return &program;
    log_stream::warning() << "Recompiling shader";
    program.lang_ = gl::shader_lang::glsl;
    bool built = program.vertex_.compile(gl::shader_lang::glsl, gl::shader_type::vertex,
                                         std::string(sources.vertex), "main");
    built = program.geometry_.compile(gl::shader_lang::glsl, gl::shader_type::geometry,
                                      std::string(sources.geometry), "main") &&
            built;
    built = program.fragment_.compile(gl::shader_lang::glsl, gl::shader_type::fragment,
                                      std::string(sources.fragment), "main") &&
            built;
    // A stage that did not compile keeps an older shader: never link that.
    if (built && program.link() && program.get_glsl().is_linked())
        return &program;
    log_stream::error() << "Could not initialize GL state for soft silhouette.";
    return nullptr;
}

void draw_soft_silhouette(gl::program& program, gl::vertex_array& mesh, int32_t index_count,
                          double interior_width, double exterior_width, double opacity)
{
    if (!program.enable())
    {
        log_stream::error() << "Failed to enable program.";
        return;
    }
    float model_view[16];
    float projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, model_view);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // As GL keeps them: column-major, not transposed.
    if (!program.set_matrix4f("model_view", 1, 1, model_view))
        log_stream::error() << "Failed to set 'model_view'.";
    if (!program.set_matrix4f("projection", 1, 1, projection))
        log_stream::error() << "Failed to set 'projection'.";
    if (!program.set_1f("interior_width", float(interior_width)))
        log_stream::error() << "Failed to set 'interior_width'.";
    if (!program.set_1f("exterior_width", float(exterior_width)))
        log_stream::error() << "Failed to set 'exterior_width'.";
    if (!program.set_1f("opacity", float(opacity)))
        log_stream::error() << "Failed to set 'opacity'.";

    // All four factors are kept, so a caller's separate colour and alpha
    // factors survive the draw.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    GLint source_rgb = GL_ONE;
    GLint destination_rgb = GL_ZERO;
    GLint source_alpha = GL_ONE;
    GLint destination_alpha = GL_ZERO;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &source_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &destination_alpha);
    GLboolean depth_writes = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);

    mesh.bind();
    glDrawElements(GL_TRIANGLES_ADJACENCY, index_count, GL_UNSIGNED_INT, nullptr);
    mesh.unbind();

    glDepthMask(depth_writes);
    glBlendFuncSeparate(GLenum(source_rgb), GLenum(destination_rgb), GLenum(source_alpha),
                        GLenum(destination_alpha));
    if (!blend)
        glDisable(GL_BLEND);
    program.disable();
}

} // namespace krel::sg
