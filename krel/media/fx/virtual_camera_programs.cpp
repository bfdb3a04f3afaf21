#include "krel/media/fx/virtual_camera_programs.h"

#include <string>

namespace krel::media::fx
{

const std::string_view virtual_camera_programs_source = R"(
struct vertex_input
{
    vec4 position;
    vec4 normal;
    vec2 tex_coord_0;
    vec4 color;
};

struct vertex_to_fragment
{
    vec4 position;
    vec4 color;
    vec3 tex_coord_0;
    vec4 position_3D;
    vec4 normal;
};

struct fragment_output
{
    vec4 color;
};

const float PI = 3.14159;
const float shadow_map_factor = 100.0;
const float z_n = 0.001;
const float z_f = 100.0;
// Rows (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, (n + f) / (n - f), 2nf / (n - f)),
// (0, 0, 1, 0); GLSL takes the columns.
const mat4 cubemap_projection = mat4(1.0, 0.0, 0.0, 0.0,
                                     0.0, 1.0, 0.0, 0.0,
                                     0.0, 0.0, (z_n + z_f) / (z_n - z_f), 1.0,
                                     0.0, 0.0, (2.0 * z_n * z_f) / (z_n - z_f), 0.0);
const int newton_iterations = 5;
const float newton_epsilon = 1e-8;

// Longitude and latitude of a direction, each 0..1.
vec2 spherical_point(vec3 q)
{
    vec3 d = normalize(q);
    return vec2(atan(d.z, d.x) / (2.0 * PI), asin(d.y) / PI) + 0.5;
}

// Longitude and height.
vec2 cylindrical_point(vec3 q)
{
    vec3 d = normalize(q);
    return vec2(atan(d.z, d.x) / (2.0 * PI) + 0.5, q.y + 0.5);
}

#ifdef swap_tex_pos_vp
uniform mat4 modelviewproj;
uniform mat4 modelview_it;
uniform mat4 texture_matrix;
uniform vec2 tex_ratio;
uniform vec4 params;
uniform vec4 coverage_quad;

void write_vertex_output(vertex_to_fragment OUT)
{
    gl_Position = OUT.position;
    gl_TexCoord[0] = vec4(OUT.tex_coord_0, 1.0);
    gl_TexCoord[1] = OUT.position_3D;
    gl_TexCoord[2] = OUT.normal;
    gl_FrontColor = OUT.color;
    gl_BackColor = OUT.color;
}

void swap_tex_pos_vp()
{
    vertex_input IN;
    IN.position = gl_Vertex;
    IN.normal = vec4(gl_Normal, 0.0);
    IN.tex_coord_0 = gl_MultiTexCoord0.xy;
    IN.color = gl_Color;

    vertex_to_fragment OUT;
    vec4 q = modelviewproj * vec4(IN.position.xyz, 1.0);
    q = q / q.w;
    OUT.normal = modelview_it * vec4(IN.normal.xyz, 0.0);
    if (params.z > 0.5)
        OUT.normal = -OUT.normal;
    OUT.position_3D = IN.position;
    OUT.color = IN.color;

    float mode = params.x;
    float depth = 0.0;
    vec2 point;
    if (mode <= 1.5)
    {
        point = q.xy * 0.5 + 0.5;
    }
    else if (mode <= 2.5)
    {
        point = spherical_point(q.xyz);
    }
    else if (mode <= 3.5)
    {
        point = cylindrical_point(q.xyz);
    }
    else if (mode <= 5.5)
    {
        point = vec2(0.5);
    }
    else
    {
        point = q.xy * 0.5 + 0.5;
        float m = params.w;
        if (point.x < -m || point.y < -m || point.x > 1.0 + m || point.y > 1.0 + m || q.z > m || q.z < -1.0 - m)
        {
            // Beyond the margin: far outside the clip volume, so its
            // triangles are dropped.
            OUT.position = vec4(0.0, 0.0, 1000000.0, 1.0);
            OUT.position_3D = vec4(1000000.0);
            OUT.tex_coord_0 = vec3(0.0);
            write_vertex_output(OUT);
            return;
        }
        depth = q.z;
    }
    OUT.tex_coord_0 = vec3(point * tex_ratio, depth);

    // Drawn where its texture coordinate lies in the output area.
    vec2 xy = (texture_matrix * vec4(IN.tex_coord_0, 1.0, 1.0)).xy / tex_ratio;
    xy = (xy - coverage_quad.xy) / coverage_quad.zw;
    OUT.position = vec4(xy * 2.0 - 1.0, depth, 1.0);
    write_vertex_output(OUT);
}
#endif

#if defined(velkran_fp) || defined(cubemap_fp) || defined(volumic_fp)
vertex_to_fragment read_fragment_input()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.color = gl_Color;
    IN.tex_coord_0 = gl_TexCoord[0].xyz;
    IN.position_3D = gl_TexCoord[1];
    IN.normal = gl_TexCoord[2];
    return IN;
}
#endif

#if defined(velkran_fp) || defined(cubemap_fp)
// How directly the surface faces the camera (below 0: it faces away).
float facing(mat4 modelview, vec4 P, vec3 N)
{
    vec4 e = modelview * P;
    e = e / e.w;
    return dot(normalize(-e.xyz), normalize(N));
}
#endif

#ifdef velkran_fp
uniform sampler2DRect texture;
uniform vec2 tex_ratio;
uniform mat4 modelviewproj;
uniform mat4 modelview;
uniform vec4 params;
uniform sampler3D shadow_map;
uniform vec4 shadow_params;
uniform vec2 pixel_size;
uniform vec4 radial_params;
uniform vec2 params_2;

// The inverse of the radial lens model K1, K2 for a centred lens, by Newton
// steps on the radius.
vec2 radial_correction(vec2 p, vec2 a, vec4 radial)
{
    vec2 o = (p - 0.5) * a;
    float r0 = length(o);
    if (r0 > newton_epsilon)
    {
        float K1 = radial.z;
        float K2 = radial.w;
        float r = r0;
        for (int i = 0; i < newton_iterations; ++i)
        {
            float r2 = r * r;
            float denominator = 1.0 + 3.0 * K1 * r2 + 5.0 * K2 * r2 * r2;
            if (abs(denominator) > newton_epsilon)
                r = (r0 + 2.0 * K1 * r2 * r + 4.0 * K2 * r2 * r2 * r) / denominator;
        }
        o = o * r / r0;
    }
    return o / a + 0.5;
}

float shadow_depth(vec2 at)
{
    return texture3D(shadow_map, vec3(at / shadow_params.xy, shadow_params.z)).x;
}

void velkran_fp()
{
    vertex_to_fragment IN = read_fragment_input();
    vec4 P = IN.position_3D;
    vec3 N = IN.normal.xyz;
    float mode = params.x;
    vec4 color = vec4(1.0);
    vec2 at;
    if (mode > 5.5)
    {
        at = IN.tex_coord_0.xy;
    }
    else
    {
        vec4 q = modelviewproj * P;
        q.xyz = q.xyz / q.w;
        vec2 point;
        if (mode <= 1.5)
        {
            // Frustum fades: alpha 1 inside the inner fade, 0 at the outer.
            float inner = params_2.x;
            float outer = params_2.y;
            float f = max(abs(q.x) - 1.0, abs(q.y) - 1.0);
            if (f >= outer)
                discard;
            float span = inner + outer;
            color.a = span == 0.0 ? 1.0 : clamp((outer - f) / span, 0.0, 1.0);
            if (mode <= 0.5 && (q.z >= 1.0 || q.z < 0.0))
                discard;
            point = q.xy * 0.5 + 0.5;
            if (pixel_size.x > 0.0)
                point = radial_correction(point, pixel_size, radial_params);
            if (shadow_params.z > 0.0)
            {
                vec2 s = point * shadow_params.xy;
                vec2 s0 = floor(s);
                vec2 s1 = ceil(s);
                vec2 fraction = s - s0;
                float depth = mix(mix(shadow_depth(s0), shadow_depth(vec2(s1.x, s0.y)), fraction.x),
                                  mix(shadow_depth(vec2(s0.x, s1.y)), shadow_depth(s1), fraction.x), fraction.y);
                color *= 1.0 - clamp((q.z * q.w / shadow_map_factor - depth) / shadow_params.w, 0.0, 1.0);
            }
        }
        else if (mode <= 2.5)
        {
            point = spherical_point(q.xyz);
        }
        else if (mode <= 3.5)
        {
            point = cylindrical_point(q.xyz);
            if (point.y < 0.0 || point.y > 1.0)
                color = vec4(0.0);
        }
        else
        {
            point = vec2(0.5);
        }
        if (params.y > 0.5)
            point.y = 1.0 - point.y;
        at = point * tex_ratio;
    }
    color *= texture2DRect(texture, at);
    if (params.z > 0.5 || params.w > 0.0)
    {
        float v = facing(modelview, P, N);
        if (v < 0.0)
            color = vec4(0.0);
        if (params.w > 0.0)
            color.a *= mix(1.0, v, params.w);
    }
    gl_FragColor = color;
}
#endif

#ifdef cubemap_fp
uniform sampler2DRect texture;
uniform vec2 tex_ratio;
uniform mat4 modelviewproj;
uniform mat4 modelview;
uniform vec4 params;

void cubemap_fp()
{
    vertex_to_fragment IN = read_fragment_input();
    vec4 P = IN.position_3D;
    vec2 t = IN.tex_coord_0.xy;
    if (t.x < 0.0 || t.y < 0.0 || t.x > tex_ratio.x || t.y > tex_ratio.y)
    {
        gl_FragColor = vec4(0.0);
        return;
    }
    vec4 q = modelviewproj * P;
    q = q / q.w;
    vec3 d = normalize(q.xyz);
    vec3 c;
    vec2 cell;
    if (abs(d.y) > abs(d.x) && abs(d.y) > abs(d.z))
    {
        if (d.y > 0.0)
        {
            c = vec3(-q.x, -q.z, q.y);
            cell = vec2(1.0 / 3.0, 0.0);
        }
        else
        {
            c = vec3(q.x, -q.z, q.y);
            cell = vec2(0.0, 0.0);
        }
    }
    else if (abs(d.x) > abs(d.z))
    {
        if (d.x > 0.0)
        {
            c = vec3(q.z, q.y, q.x);
            cell = vec2(0.0, 0.5);
        }
        else
        {
            c = vec3(q.z, -q.y, q.x);
            cell = vec2(2.0 / 3.0, 0.5);
        }
    }
    else
    {
        // Equal x and z magnitudes take the z faces.
        if (d.z > 0.0)
        {
            c = vec3(-q.x, q.y, q.z);
            cell = vec2(2.0 / 3.0, 0.0);
        }
        else
        {
            c = vec3(-q.x, -q.y, q.z);
            cell = vec2(1.0 / 3.0, 0.5);
        }
    }
    vec4 projected = cubemap_projection * vec4(c, 1.0);
    projected = projected / projected.w;
    vec2 point = (projected.xy * 0.5 + 0.5) * vec2(1.0 / 3.0, 1.0 / 2.0) + cell;
    if (params.y != 0.0)
        point.y = 1.0 - point.y;
    vec4 color = texture2DRect(texture, point * tex_ratio);
    if (params.z > 0.5 && facing(modelview, P, IN.normal.xyz) < 0.0)
        color = vec4(0.0);
    gl_FragColor = color;
}
#endif

#ifdef volumic_fp
uniform sampler2DRect texture;
uniform vec2 tex_ratio;
uniform vec3 tex_translate;
uniform vec3 tex_scale;
uniform float mix_func;

void volumic_fp()
{
    vertex_to_fragment IN = read_fragment_input();
    vec3 p = (IN.position_3D.xyz + tex_translate) * tex_scale;
    vec2 size = tex_ratio;
    // Three side-by-side thirds of the texture.
    vec4 a = texture2DRect(texture, vec2(p.x * size.x / 3.0, p.y * size.y));
    vec4 b = texture2DRect(texture, vec2((p.z + 1.0) * size.x / 3.0, p.y * size.y));
    vec4 c = texture2DRect(texture, vec2((p.z + 2.0) * size.x / 3.0, p.x * size.y));
    vec4 color;
    if (mix_func < 1.0)
        color = a * b * c;
    else if (mix_func < 2.0)
        color = min(min(a, b), c);
    else if (mix_func < 3.0)
        color = max(max(a, b), c);
    else
        color = a + b + c;
    color.a = 1.0;
    gl_FragColor = color;
}
#endif
)";

namespace
{

gl::program_text virtual_camera_program(const char* entry)
{
    return {std::string(virtual_camera_programs_source), entry};
}

} // namespace

gl::program_text swap_tex_pos_vp_program()
{
    return virtual_camera_program("swap_tex_pos_vp");
}

gl::program_text velkran_fp_program()
{
    return virtual_camera_program("velkran_fp");
}

gl::program_text cubemap_fp_program()
{
    return virtual_camera_program("cubemap_fp");
}

gl::program_text volumic_fp_program()
{
    return virtual_camera_program("volumic_fp");
}

} // namespace krel::media::fx
