#include "krel/sg/projector_programs.h"

#include "krel/sg/scene_programs.h"

namespace krel::sg
{

const std::string_view projector_programs_source = R"(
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
    vec2 tex_coord_0;
    vec4 screen_position;
    vec4 position_3D;
    vec4 normal;
    vec4 color;
};

struct fragment_output
{
    vec4 color;
};

// The remainder with the dividend's sign.
vec2 fmod(vec2 a, vec2 b)
{
    return a - b * trunc(a / b);
}

vec3 radial_distortion(vec3 p, float fisheye, vec2 K)
{
    float x = p.x / p.z;
    float y = p.y / p.z;
    float r2 = x * x + y * y;
    float factor;
    if (fisheye > 0.5)
    {
        float r = sqrt(r2);
        float theta = atan(r);
        float theta2 = theta * theta;
        factor = theta * (1.0 + K.x * theta2 + K.y * theta2 * theta2) / max(r, 0.0001);
    }
    else
    {
        factor = 1.0 + K.x * r2 + K.y * r2 * r2;
    }
    return vec3(x * p.z * factor, y * p.z * factor, p.z);
}

#ifdef projector_render_vp
uniform mat4 projection;
uniform mat4 modelview;
uniform mat4 object_transform;
uniform mat4 object_transform_it;
uniform float lens_type;
uniform vec2 radial_params;

vertex_to_fragment projector_render_transform(vertex_input IN)
{
    vertex_to_fragment OUT;
    vec4 vertex = vec4(IN.position.xyz, 1.0);
    vec4 world = object_transform * vertex;
    vec4 view = modelview * world;
    view.xy = radial_distortion(view.xyz, abs(lens_type - 2.0) < 0.5 ? 1.0 : 0.0, radial_params).xy;
    vec4 clip = projection * view;
    OUT.position = clip;
    OUT.screen_position = clip;
    OUT.tex_coord_0 = IN.tex_coord_0;
    OUT.color = IN.color;
    OUT.position_3D = world;
    OUT.normal = vec4(normalize(object_transform_it * IN.normal).xyz, 0.0);
    return OUT;
}

void projector_render_vp()
{
    vertex_input IN;
    IN.position = gl_Vertex;
    IN.normal = vec4(gl_Normal, 0.0);
    IN.tex_coord_0 = gl_MultiTexCoord0.xy;
    IN.color = gl_Color;
    vertex_to_fragment OUT = projector_render_transform(IN);
    gl_Position = OUT.position;
    gl_TexCoord[0] = vec4(OUT.tex_coord_0, 0.0, 1.0);
    gl_TexCoord[1] = OUT.screen_position;
    gl_TexCoord[2] = OUT.position_3D;
    gl_TexCoord[3] = OUT.normal;
    gl_FrontColor = OUT.color;
    gl_BackColor = OUT.color;
}
#endif

#ifdef projector_render_fp
uniform sampler2DRect video_texture;
uniform sampler2DRect alpha_texture;
uniform vec2 video_tex_ratio;
uniform vec2 alpha_tex_ratio;
uniform vec4 mask_color_correction;
uniform vec4 video_color_correction;
uniform vec4 split_params;
uniform vec4 projection_params;
uniform vec4 projection_params_2;
uniform vec4 blend_params;
uniform vec4 blend_params_2;
uniform vec4 blend_params_3;
uniform mat4 object_transform;
uniform vec4 pov_center[32];
uniform mat4 povs[32];
uniform mat4 povs_modelview[32];
uniform mat4 povs_projection[32];
uniform vec4 povs_radial_params[32];
uniform vec4 bbox_shadows_params;
uniform vec4 bbox_shadows[32];

// The shadow factor of point of view i at its projected point q: 1 in the
// open, 0 inside a shadow box's projection, else the distance to it.
float shadow_factor(int i, vec4 q)
{
    float s = 1.0;
    float S = bbox_shadows_params.y;
    if (S > 0.5)
    {
        vec2 cell = alpha_tex_ratio / vec2(S, 1.0);
        // Kept within the tile's outer texel centres, so that a filtered
        // read at its edge does not mix in the field of the projector whose
        // tile lies beside it; and rounded to 1/256 texel, so that adding the
        // tile's place is exact and the read does not change with where the
        // tile lies in the atlas.
        vec2 t = clamp(((q.xy + 1.0) / 2.0) * cell, vec2(0.5), cell - 0.5);
        t = floor(t * 256.0 + 0.5) / 256.0;
        t.x += float(i) * cell.x;
        return length(texture2DRect(alpha_texture, t).xy / cell);
    }
    // Only the boxes the array holds.
    int boxes = clamp(int(bbox_shadows_params.x), 0, 4);
    for (int a = 0; a < boxes; ++a)
    {
        vec2 m = vec2(1.0e30);
        vec2 M = vec2(-1.0e30);
        for (int k = 0; k < 8; ++k)
        {
            vec4 corner = povs[i] * bbox_shadows[a * 8 + k];
            corner = corner / corner.w;
            m = min(m, corner.xy);
            M = max(M, corner.xy);
        }
        bool inside_x = q.x > m.x && q.x < M.x;
        bool inside_y = q.y > m.y && q.y < M.y;
        if (inside_x && inside_y)
        {
            s = min(s, 0.0);
        }
        else
        {
            vec2 d = min(abs(q.xy - m), abs(q.xy - M));
            float distance = inside_x ? d.y : (inside_y ? d.x : max(d.x, d.y));
            s = min(s, distance);
        }
    }
    return s;
}

// (alpha, count) of the surface point P with normal N among the points of
// view (at most 32, as many as the arrays hold).
vec2 compute_blend(vec3 P, vec3 N)
{
    int local = int(floor(blend_params_3.x + 0.5));
    int n = clamp(int(blend_params_3.z), 0, 32);
    if (blend_params_2.y > 0.5)
        N = -N;
    float c[32];
    float largest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        c[i] = 0.0;
        vec4 q;
        if (povs_radial_params[i].x > 0.5 && projection_params_2.x > 0.5)
        {
            q = transpose(povs_modelview[i]) * vec4(P, 1.0);
            q.xyz = radial_distortion(q.xyz, povs_radial_params[i].y, povs_radial_params[i].zw);
            q = transpose(povs_projection[i]) * q;
        }
        else
        {
            q = povs[i] * vec4(P, 1.0);
        }
        q = q / q.w;
        if (blend_params_3.w >= 0.5 && !(q.z > 0.0 && q.z < 1.0))
            continue;
        if (!(pov_center[i].w > 0.0) || !(q.x > -1.0 && q.x < 1.0) || !(q.y > -1.0 && q.y < 1.0))
            continue;
        float s = shadow_factor(i, q);
        float e = min(1.0 - abs(q.x), 1.0 - abs(q.y));
        c[i] = e * pov_center[i].w;
        if (blend_params.z > 0.5)
            c[i] *= dot(N, normalize(pov_center[i].xyz - P));
        c[i] *= s;
        largest = max(largest, c[i]);
    }
    float threshold = largest * blend_params.w;
    float count = 0.0;
    float sum = 0.0;
    float own = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (c[i] > 0.0)
        {
            float v = c[i] > threshold ? c[i] - threshold : 0.0;
            v *= pov_center[i].w;
            count += 1.0;
            sum += v;
            if (i == local)
                own = v;
        }
    }
    float alpha = (sum > 0.0 && sum >= own) ? clamp(own / sum, 0.0, 1.0) : 0.0;
    return vec2(alpha, count);
}

fragment_output projector_render_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    if (projection_params.y > 0.5)
    {
        OUT.color = vec4(0.0, 0.0, 0.0, 1.0);
        return OUT;
    }
    vec2 t = IN.tex_coord_0;
    vec2 ratio = video_tex_ratio;
    bool has_video = ratio.x > 0.0 && ratio.y > 0.0;
    vec4 texel = vec4(0.0);
    if (has_video)
    {
        vec2 v;
        if (projection_params.w > 1.5)
        {
            v = fmod((t - 0.5) / split_params.xy + 0.5 - split_params.zw, vec2(1.0001)) * ratio;
        }
        else if (projection_params.w > 0.5)
        {
            v = fmod(t * split_params.xy - split_params.zw + split_params.xy, split_params.xy);
        }
        else
        {
            v = t * ratio;
            if (projection_params.z > 0.5)
                v = fmod(v + ratio, ratio);
        }
        if (v.x >= 0.0 && v.y >= 0.0 && v.x < ratio.x && v.y < ratio.y)
            texel = texture2DRect(video_texture, v);
    }
    vec3 surface = has_video ? texel.rgb : IN.color.rgb;
    surface = color_correction(surface, video_color_correction.xyz);
    OUT.color.rgb = IN.color.rgb * surface;
    OUT.color.a = IN.color.a * (blend_params_2.z > 0.5 ? texel.a : 1.0);

    if (projection_params.x > 0.5)
    {
        vec2 blend;
        if (blend_params_3.y > 0.0)
        {
            blend = compute_blend(IN.position_3D.xyz, IN.normal.xyz);
        }
        else
        {
            vec4 p = IN.screen_position / IN.screen_position.w;
            blend = texture2DRect(alpha_texture, (p.xy / 2.0 + 0.5) * alpha_tex_ratio).rg;
        }
        if (mask_color_correction.z < 0.0)
        {
            // Mask computing: red the alpha, green the count.
            OUT.color.r = clamp(blend.x, 0.0, 1.0);
            OUT.color.g = blend.y;
        }
        else
        {
            float alpha = color_correction(blend.x, mask_color_correction.xyz) * blend_params.y;
            OUT.color.rgb *= clamp(alpha, 0.0, 1.0);
            if (blend.y > 0.0 && blend.y < video_color_correction.w)
                OUT.color.rgb = max(OUT.color.rgb, vec3(mask_color_correction.w / blend.y));
        }
    }
    if (projection_params.z < 0.5 && (t.x < 0.0 || t.x > 1.0 || t.y < 0.0 || t.y > 1.0))
        OUT.color.rgb = vec3(0.0);
    return OUT;
}

void projector_render_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.screen_position = gl_TexCoord[1];
    IN.position_3D = gl_TexCoord[2];
    IN.normal = gl_TexCoord[3];
    IN.color = gl_Color;
    gl_FragColor = projector_render_shade(IN).color;
}
#endif

#ifdef shadow_diffusion_fp
uniform sampler2DRect prev_tex;
uniform sampler2DRect update_tex;
uniform vec2 tex_ratio;
uniform float frame_count;

fragment_output shadow_diffusion_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec2 at = IN.tex_coord_0;
    vec4 prev = texture2DRect(prev_tex, at);
    if (texture2DRect(update_tex, at).r > 0.5)
    {
        // A freshly shadowed texel: a seed stamped with the pass counter.
        OUT.color = vec4(0.0, 0.0, frame_count, 1.0);
        return OUT;
    }
    OUT.color = prev;
    float best = prev.b;
    const vec2 offsets[4] = vec2[4](vec2(1.0, 0.0), vec2(-1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, -1.0));
    for (int k = 0; k < 4; ++k)
    {
        vec4 neighbour = texture2DRect(prev_tex, at + offsets[k]);
        if (neighbour.b > best)
        {
            best = neighbour.b;
            OUT.color = neighbour + (k < 2 ? vec4(1.0, 0.0, 0.99, 1.0) : vec4(0.0, 1.0, 0.99, 1.0));
        }
    }
    return OUT;
}

void shadow_diffusion_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.screen_position = gl_TexCoord[1];
    IN.position_3D = gl_TexCoord[2];
    IN.normal = gl_TexCoord[3];
    IN.color = gl_Color;
    gl_FragColor = shadow_diffusion_shade(IN).color;
}
#endif
)";

namespace
{

gl::program_text projector(const char* entry)
{
    std::string source;
    source.append(scene_color_correction_source).append(projector_programs_source);
    return {std::move(source), entry};
}

} // namespace

gl::program_text projector_render_vp_program()
{
    return projector("projector_render_vp");
}

gl::program_text projector_render_fp_program()
{
    return projector("projector_render_fp");
}

gl::program_text shadow_diffusion_fp_program()
{
    return projector("shadow_diffusion_fp");
}

} // namespace krel::sg
