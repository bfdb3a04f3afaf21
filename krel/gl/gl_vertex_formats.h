#pragma once

// The interleaved vertex layouts in which geometry goes to OpenGL: packed
// 32-bit floats, colour (r, g, b, a) first, then texture coordinates (s, t),
// then the normal, the position always last. Each layout says where its
// components lie (a byte offset, -1 when absent) and how many position
// components it has; the vertex arrays feed the fixed-function client arrays
// from that.

namespace krel::gl
{

struct gl_vertex_v2f
{
    float x, y;

    static constexpr int color_offset = -1;
    static constexpr int tex_coord_offset = -1;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 0;
    static constexpr int position_size = 2;
};

struct gl_vertex_v3f
{
    float x, y, z;

    static constexpr int color_offset = -1;
    static constexpr int tex_coord_offset = -1;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 0;
    static constexpr int position_size = 3;
};

struct gl_vertex_t2f_v2f
{
    float s, t;
    float x, y;

    static constexpr int color_offset = -1;
    static constexpr int tex_coord_offset = 0;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 8;
    static constexpr int position_size = 2;
};

struct gl_vertex_t2f_v3f
{
    float s, t;
    float x, y, z;

    static constexpr int color_offset = -1;
    static constexpr int tex_coord_offset = 0;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 8;
    static constexpr int position_size = 3;
};

struct gl_vertex_c4f_v2f
{
    float r, g, b, a;
    float x, y;

    static constexpr int color_offset = 0;
    static constexpr int tex_coord_offset = -1;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 16;
    static constexpr int position_size = 2;
};

struct gl_vertex_c4f_v3f
{
    float r, g, b, a;
    float x, y, z;

    static constexpr int color_offset = 0;
    static constexpr int tex_coord_offset = -1;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 16;
    static constexpr int position_size = 3;
};

struct gl_vertex_t2f_n3f_v3f
{
    float s, t;
    float nx, ny, nz;
    float x, y, z;

    static constexpr int color_offset = -1;
    static constexpr int tex_coord_offset = 0;
    static constexpr int normal_offset = 8;
    static constexpr int position_offset = 20;
    static constexpr int position_size = 3;
};

struct gl_vertex_c4f_t2f_v3f
{
    float r, g, b, a;
    float s, t;
    float x, y, z;

    static constexpr int color_offset = 0;
    static constexpr int tex_coord_offset = 16;
    static constexpr int normal_offset = -1;
    static constexpr int position_offset = 24;
    static constexpr int position_size = 3;
};

struct gl_vertex_c4f_n3f_v3f
{
    float r, g, b, a;
    float nx, ny, nz;
    float x, y, z;

    static constexpr int color_offset = 0;
    static constexpr int tex_coord_offset = -1;
    static constexpr int normal_offset = 16;
    static constexpr int position_offset = 28;
    static constexpr int position_size = 3;
};

static_assert(sizeof(gl_vertex_v2f) == 8);
static_assert(sizeof(gl_vertex_v3f) == 12);
static_assert(sizeof(gl_vertex_t2f_v2f) == 16);
static_assert(sizeof(gl_vertex_t2f_v3f) == 20);
static_assert(sizeof(gl_vertex_c4f_v2f) == 24);
static_assert(sizeof(gl_vertex_c4f_v3f) == 28);
static_assert(sizeof(gl_vertex_t2f_n3f_v3f) == 32);
static_assert(sizeof(gl_vertex_c4f_t2f_v3f) == 36);
static_assert(sizeof(gl_vertex_c4f_n3f_v3f) == 40);

} // namespace krel::gl
