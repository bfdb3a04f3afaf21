#include "krel/sg/scene_programs.h"

#include <string>

namespace krel::sg
{

const std::string_view scene_color_correction_source = R"(
vec3 color_correction(vec3 color, vec3 p)
{
    return pow(color, vec3(p.z)) * p.y + p.x;
}

float color_correction(float v, vec3 p)
{
    v = v * p.y;
    if (v > 0.5)
        v = 1.0 - 0.5 * pow(2.0 * (1.0 - v), p.x);
    else
        v = 0.5 * pow(2.0 * v, p.x);
    return pow(v, p.z);
}
)";

const std::string_view led_processor_render_source = R"(
struct vertex_to_fragment
{
    vec4 position;
    vec2 tex_coord_0;
    vec4 color;
};

struct fragment_output
{
    vec4 color;
};

uniform sampler2DRect texture;
uniform vec2 tex_size;
uniform float brightness;
uniform float contrast;

fragment_output led_processor_render_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec2 tc = IN.tex_coord_0;
    // From -width on, coordinates wrap around into 0..width (the remainder
    // keeps the dividend's sign).
    float shifted = tc.x + tex_size.x;
    tc.x = shifted - tex_size.x * trunc(shifted / tex_size.x);
    OUT.color = IN.color * texture2DRect(texture, tc);
    OUT.color.rgb = (OUT.color.rgb + brightness) * contrast;
    return OUT;
}

void led_processor_render_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = led_processor_render_shade(IN).color;
}
)";

const std::string_view display_float_tex_source = R"(
struct vertex_to_fragment
{
    vec4 position;
    vec2 tex_coord_0;
    vec4 color;
};

struct fragment_output
{
    vec4 color;
};

uniform sampler2DRect texture;

fragment_output display_float_tex_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    float r = texture2DRect(texture, IN.tex_coord_0).r;
    OUT.color = vec4(r, r, r, 1.0);
    return OUT;
}

void display_float_tex_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = display_float_tex_shade(IN).color;
}
)";

const std::string_view scene_programs_source = R"(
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
    vec4 projector_position;
    vec3 camera_vec;
    vec4 normal;
    vec4 position_3D;
    vec4 color;
};

struct fragment_input
{
    vec4 position;
    vec2 tex_coord_0;
    vec4 projector_position;
    vec3 camera_vec;
    vec4 normal;
    vec4 position_3D;
    vec4 color;
};

struct fragment_output
{
    vec4 color;
};

// Depths are stored divided by this.
const float shadow_map_factor = 100.0;

// Columns of the projector parameter table.
const int shader_pos_array = 0;
const int shader_params0_array = 1;
const int shader_params_array = 2;
const int shader_params2_array = 3;
const int shader_params3_array = 4;
const int shader_params4_array = 5;
const int shader_params_count = 6;

#if defined(depth_gl_vp) || defined(shading_gl_vp) || defined(shadow_gl_vp) || defined(texture_rendering_vp)
#define scene_vertex_stage 1
#endif

#ifdef scene_vertex_stage
vertex_input read_vertex_input()
{
    vertex_input IN;
    IN.position = gl_Vertex;
    IN.normal = vec4(gl_Normal, 0.0);
    IN.tex_coord_0 = gl_MultiTexCoord0.xy;
    IN.color = gl_Color;
    return IN;
}

vertex_to_fragment empty_output(vertex_input IN)
{
    vertex_to_fragment OUT;
    OUT.position = vec4(0.0);
    OUT.tex_coord_0 = IN.tex_coord_0;
    OUT.projector_position = vec4(0.0);
    OUT.camera_vec = vec3(0.0);
    OUT.normal = vec4(0.0);
    OUT.position_3D = vec4(0.0);
    OUT.color = IN.color;
    return OUT;
}

void write_vertex_output(vertex_to_fragment OUT)
{
    gl_Position = OUT.position;
    gl_TexCoord[0] = vec4(OUT.tex_coord_0, 0.0, 1.0);
    gl_TexCoord[1] = OUT.projector_position;
    gl_TexCoord[2] = vec4(OUT.camera_vec, 0.0);
    gl_TexCoord[3] = OUT.normal;
    gl_TexCoord[4] = OUT.position_3D;
    gl_FrontColor = OUT.color;
    gl_BackColor = OUT.color;
}
#else
fragment_input read_fragment_input()
{
    fragment_input IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.projector_position = gl_TexCoord[1];
    IN.camera_vec = gl_TexCoord[2].xyz;
    IN.normal = gl_TexCoord[3];
    IN.position_3D = gl_TexCoord[4];
    IN.color = gl_Color;
    return IN;
}
#endif

// The remainder with the dividend's sign.
float fmod(float a, float b)
{
    return a - b * trunc(a / b);
}

vec2 fmod(vec2 a, vec2 b)
{
    return a - b * trunc(a / b);
}

// Hue in degrees; a hue that rounds to 360 is 0.
vec3 hsv_2_rgb(float hue, float saturation, float value)
{
    if (saturation < 0.001)
        return vec3(value);
    if (floor(hue + 0.5) == 360.0)
        hue = 0.0;
    float h = hue / 60.0;
    float sector = floor(h);
    float f = h - sector;
    float p = value * (1.0 - saturation);
    float q = value * (1.0 - saturation * f);
    float t = value * (1.0 - saturation * (1.0 - f));
    int i = int(sector);
    if (i == 0)
        return vec3(value, t, p);
    if (i == 1)
        return vec3(q, value, p);
    if (i == 2)
        return vec3(p, value, t);
    if (i == 3)
        return vec3(p, q, value);
    if (i == 4)
        return vec3(t, p, value);
    return vec3(value, p, q);
}

// Value noise in 0..1 over a lattice with steps 1, 57 and 21.
float noise2(vec3 p)
{
    vec3 i = floor(p);
    vec4 a = dot(i, vec3(1.0, 57.0, 21.0)) + vec4(0.0, 57.0, 21.0, 78.0);
    vec3 f = 0.5 - 0.5 * cos((p - i) * 3.14159265);
    a = mix(sin(cos(a) * a), sin(cos(1.0 + a) * (1.0 + a)), f.x);
    a.xy = mix(a.xz, a.yw, f.y);
    return mix(a.x, a.y, f.z) / 2.0 + 0.5;
}

#ifdef depth_gl_vp
uniform mat4 mvp;
uniform mat4 object;
uniform vec3 params;

void depth_gl_vp()
{
    vertex_input IN = read_vertex_input();
    vertex_to_fragment OUT = empty_output(IN);
    vec4 vertex = vec4(IN.position.xyz, 1.0);
    OUT.position = mvp * vertex;
    OUT.position_3D = object * vertex;
    write_vertex_output(OUT);
}
#endif

#ifdef depth_gl_fp
uniform mat4 mvp;
uniform vec4 params;

void depth_gl_fp()
{
    fragment_input IN = read_fragment_input();
    float z = (mvp * IN.position_3D).z;
    gl_FragColor = vec4(z / shadow_map_factor, z / shadow_map_factor, params.x, 1.0);
}
#endif

#if defined(shading_gl_vp) || defined(shadow_gl_vp)
vertex_to_fragment shade_vertex(vertex_input IN, mat4 mvp, mat4 object)
{
    vertex_to_fragment OUT = empty_output(IN);
    vec4 vertex = vec4(IN.position.xyz, 1.0);
    OUT.position = mvp * vertex;
    OUT.position_3D = object * vertex;
    OUT.normal = vec4(normalize((object * vec4(normalize(IN.normal.xyz), 0.0)).xyz), 0.0);
    return OUT;
}
#endif

#ifdef shading_gl_vp
uniform mat4 mvp;
uniform mat4 object;

void shading_gl_vp()
{
    write_vertex_output(shade_vertex(read_vertex_input(), mvp, object));
}
#endif

#ifdef shadow_gl_vp
uniform mat4 mvp;
uniform mat4 object;
uniform vec4 params;

void shadow_gl_vp()
{
    vertex_input IN = read_vertex_input();
    if (params.x > 0.5)
        IN.normal = -IN.normal;
    write_vertex_output(shade_vertex(IN, mvp, object));
}
#endif

#ifdef texture_rendering_vp
uniform mat4 projection;
uniform mat4 modelview;

void texture_rendering_vp()
{
    vertex_input IN = read_vertex_input();
    vertex_to_fragment OUT = empty_output(IN);
    vec4 p = projection * (modelview * vec4(IN.tex_coord_0, -0.5, 1.0));
    OUT.position = p / p.w;
    write_vertex_output(OUT);
}
#endif

#ifdef shading_gl_fp
uniform vec3 camera_center;
uniform vec3 ambient_color;
uniform vec3 diffuse_color;
uniform vec4 specular_color;
uniform vec4 light_pos[100];
uniform vec3 light_color[100];
uniform vec4 light_params;
uniform vec4 object_params;

void shading_gl_fp()
{
    fragment_input IN = read_fragment_input();
    vec3 P = IN.position_3D.xyz;
    vec3 N = object_params.x > 0.5 ? -IN.normal.xyz : IN.normal.xyz;
    float shininess = specular_color.w;
    vec4 color = vec4(ambient_color, IN.color.a);
    vec3 E = normalize(camera_center - P);
    // Never more lights than the arrays hold.
    for (int i = 0; i < 100 && float(i) < light_params.w; ++i)
    {
        vec3 L = light_pos[i].xyz - P;
        float d = length(L);
        L = L / d;
        float power = 100.0 * light_pos[i].w;
        float falloff = power / (d * d);
        color.rgb += light_color[i] * clamp(dot(N, L), 0.0, 1.0) * diffuse_color * falloff;
        vec3 H = (L + E) * 0.5;
        color.rgb += light_color[i] * pow(clamp(dot(N, H), 0.0, 1.0), shininess) * specular_color.rgb * falloff;
    }
    // The eye light.
    float s = abs(dot(E, N));
    color.rgb += (diffuse_color * s + pow(s, shininess) * specular_color.rgb) * 0.5;
    gl_FragColor = color;
}
#endif

#ifdef single_pass_fp
uniform vec3 cam_center;
uniform sampler3D pj_depth_map_3d;
uniform sampler2DRect pj_pov_tex;
uniform sampler2DRect pj_params_tex;
uniform sampler2DRect video_tex;
uniform vec3 video_tex_params;
uniform vec4 global_params;
uniform vec4 study_params;
uniform vec3 ambient_color;
uniform vec3 diffuse_color;
uniform vec4 specular_color;
uniform vec4 blend_params;
uniform vec4 uv_resize_params;

vec4 projector_param(int column, int projector)
{
    return texture2DRect(pj_params_tex, vec2(float(column) + 0.5, float(projector) + 0.5));
}

// The point through the projector's view-projection matrix (its rows are
// texels 0 to 3 of the projector's row).
vec4 project(int projector, vec4 P)
{
    float y = float(projector) + 0.5;
    return vec4(dot(texture2DRect(pj_pov_tex, vec2(0.5, y)), P), dot(texture2DRect(pj_pov_tex, vec2(1.5, y)), P),
                dot(texture2DRect(pj_pov_tex, vec2(2.5, y)), P), dot(texture2DRect(pj_pov_tex, vec2(3.5, y)), P));
}

// One of the 16 blend channels, whatever the table holds.
int blend_channel(int projector)
{
    return clamp(int(projector_param(shader_params0_array, projector).x), 0, 15);
}

void single_pass_fp()
{
    fragment_input IN = read_fragment_input();
    vec3 P = IN.position_3D.xyz;
    vec4 P4 = vec4(P, 1.0);
    vec3 N = IN.normal.xyz;
    // Never more projectors than the weight array holds.
    int n = clamp(int(floor(global_params.x + 0.5)), 0, MAX_NUM_PJ);
    float heat = global_params.y;
    float shadows = global_params.z;
    float blend = blend_params.x * global_params.w;

    vec2 size = video_tex_params.xy;
    float gain = video_tex_params.z;
    vec2 t = fmod(IN.tex_coord_0, vec2(1.0));
    vec2 c = (uv_resize_params.x != 0.0 && uv_resize_params.y != 0.0)
                 ? ((t - 0.5) / uv_resize_params.xy + 0.5 - uv_resize_params.zw) * size
                 : t * size;
    vec3 video = vec3(0.0);
    if (gain > 0.0 && c.x >= 0.0 && c.y >= 0.0 && c.x < size.x && c.y < size.y)
        video = texture2DRect(video_tex, c).rgb * gain;

    vec4 color = vec4(0.0, 0.0, 0.0, IN.color.a);
    float lux_total = 0.0;

    // Soft-edge weights and their sums per blend channel.
    float weights[MAX_NUM_PJ];
    float channel_sums[16];
    for (int k = 0; k < 16; ++k)
        channel_sums[k] = 0.0;
    if (blend > 0.5)
    {
        float largest = -3.4e38;
        for (int i = 0; i < n; ++i)
        {
            vec4 q = project(i, P4);
            q = q / q.w;
            float w = 0.0;
            if (q.z > 0.0 && q.z < 1.0 && q.x > -1.0 && q.x < 1.0 && q.y > -1.0 && q.y < 1.0)
            {
                w = min(1.0 - abs(q.x), 1.0 - abs(q.y));
                if (blend_params.z > 0.5)
                    w *= dot(N, normalize(projector_param(shader_pos_array, i).xyz - P));
            }
            weights[i] = w;
            largest = max(largest, w);
        }
        float threshold = largest * blend_params.y;
        for (int i = 0; i < n; ++i)
        {
            float w = clamp(weights[i] - threshold, 0.0, 1.0) * projector_param(shader_params_array, i).w;
            weights[i] = w;
            channel_sums[blend_channel(i)] += w;
        }
    }

    for (int a = 0; a < n; ++a)
    {
        if (blend > 0.5 && weights[a] <= 0.0)
            continue;
        vec4 q = project(a, P4);
        q.xy = q.xy / q.w;
        if (!(blend > 0.5 || (q.x > -1.0 && q.x < 1.0 && q.y > -1.0 && q.y < 1.0)))
            continue;
        vec4 center = projector_param(shader_pos_array, a);
        vec4 params0 = projector_param(shader_params0_array, a);
        vec4 params = projector_param(shader_params_array, a);
        vec4 params2 = projector_param(shader_params2_array, a);
        vec4 params3 = projector_param(shader_params3_array, a);
        vec4 params4 = projector_param(shader_params4_array, a);

        float attenuation = 1.0;
        if (params4.w > 0.5)
        {
            // A moving light's round beam.
            float s2 = q.x * q.x + q.y * q.y;
            if (s2 > 1.0)
                attenuation = 0.0;
            else if (s2 > 0.7)
                attenuation = (1.0 - s2) / 0.3;
        }

        q.xy = q.xy / 2.0 + 0.5;
        float shadow = 1.0;
        if (shadows > 0.0 && center.w > 0.0)
        {
            float slice = (params0.w + 0.5) / float(n);
            float offset = params2.w;
            float sum = 0.0;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                {
                    float depth = texture3D(pj_depth_map_3d, vec3((q.xy * 512.0 + vec2(i, j)) / 512.0, slice)).x;
                    // Without a positive offset there is no soft band to
                    // divide by: lit unless behind the stored depth.
                    if (offset > 0.0)
                        sum += 1.0 - clamp((q.z / shadow_map_factor - (depth + offset)) / offset, 0.0, 1.0);
                    else
                        sum += q.z / shadow_map_factor <= depth ? 1.0 : 0.0;
                }
            shadow = sum / 9.0;
        }

        vec3 light = vec3(0.0);
        if (q.z > 0.0 && shadow > 0.0)
        {
            vec3 projector_color = params4.rgb;
            light = mix(video, video * projector_color, params2.y);
            light = mix(projector_color, light, params2.z);
            vec3 L = normalize(center.xyz - P);
            float W = params.z * params.w;
            if (W > 0.001)
            {
                float d = length(center.xyz - P);
                float height = 2.0 * d * tan(params.x * 3.1416 / 180.0 / 2.0);
                float width = height * params.y;
                float lux = W / (width * height);
                if (heat > 1.5)
                    lux *= dot(N, L);
                if (blend > 0.5)
                    lux *= clamp(blend_params.w * weights[a] / channel_sums[blend_channel(a)], 0.0, 1.0);
                light *= clamp(lux / study_params.y, 0.0, 1.0);
                lux_total += lux * shadow;
            }
            light = clamp(light * params.w * shadow, 0.0, 1.0);
            if (params3.w > 0.0)
            {
                // Portal pattern, faded out with the distance to the camera.
                vec2 f = (length(cam_center - P) / 200.0) / (length(center.xyz - P) / params3.xy);
                f.x = max(f.x, f.y);
                if (f.x < 1.0)
                {
                    vec2 w = cos(q.xy * params3.xy * 3.1416 * 2.0) / 2.0 + 0.5;
                    float g = 1.0 - pow(max(w.x, w.y), params3.z * 10.0);
                    light *= mix(1.0, g, params3.w * (1.0 - f.x));
                }
            }
            vec3 E = normalize(cam_center - P);
            light *= clamp(abs(dot(N, L)), 0.0, 1.0) * diffuse_color +
                     pow(clamp(abs(dot(N, E)), 0.0, 1.0), specular_color.w) * specular_color.rgb;
        }
        color.rgb += light * attenuation;
    }

    if (heat > 0.5)
    {
        // Illuminance heat map: blue without light, red at the maximum.
        float b = min(lux_total / study_params.y, 1.0);
        color.rgb = hsv_2_rgb(mix(2.0 / 3.0, 0.0, b) * 360.0, 1.0, 1.0);
        if (lux_total < study_params.x)
            color.rgb *= lux_total / study_params.x;
    }
    gl_FragColor = color;
}
#endif

#ifdef led_gl_fp
uniform sampler2DRect video_tex;
uniform vec3 video_tex_params;
uniform vec4 processor_param;
uniform vec3 cam_center;
uniform vec4 coverage_bb;

void led_gl_fp()
{
    fragment_input IN = read_fragment_input();
    vec2 t = IN.tex_coord_0;
    vec2 size = video_tex_params.xy;
    vec2 p = (t - coverage_bb.xy) / coverage_bb.zw;
    vec4 video = texture2DRect(video_tex, p * size);
    if (p.x < 0.0 || p.y < 0.0 || p.x > 1.0 || p.y > 1.0)
    {
        // Outside the screen's area: diagonal stripes.
        float k = fmod(floor(abs(t.x + t.y / size.y * size.x) * 50.0), 2.0);
        video = vec4(0.5 * k, 0.0, 0.1 * k, 1.0);
    }
    vec2 m = fmod(p * size, vec2(1.0)) * 2.0 - 1.0;
    vec4 led = video * (1.0 - (m.x * m.x + m.y * m.y));
    float f = clamp(length(cam_center - IN.position_3D.xyz) / (400.0 * processor_param.z), 0.0, 1.0);
    gl_FragColor = mix(led, video, f);
}
#endif

#ifdef light_beam_fp
uniform vec3 eye_center;
uniform vec4 PJ_center;
uniform vec4 light_params;
uniform mat4 pj0_mvp;
uniform sampler3D pj0_depth_map;
uniform vec4 shadow_params;
uniform vec4 anim_params;

void light_beam_fp()
{
    fragment_input IN = read_fragment_input();
    vec4 P = vec4(IN.position_3D.xyz, 1.0);
    vec4 q = pj0_mvp * P;
    q.xy = q.xy / q.w;
    q.xy = q.xy / 2.0 + 0.5;
    if (shadow_params.x > 0.0)
    {
        float depth = texture3D(pj0_depth_map, vec3(q.xy, shadow_params.w)).x;
        if (depth > 0.0 && depth <= q.z / shadow_map_factor - shadow_params.z)
            discard;
    }
    float v = dot(IN.normal.xyz, normalize(eye_center - P.xyz));
    float dist = length(P.xyz - PJ_center.xyz);
    float H = 2.0 * dist * tan(light_params.y / 2.0);
    float lux = light_params.x / (light_params.z * H * H);
    float brightness = (lux - 1000.0) / (10000.0 - 1000.0);
    float scatter = 0.1 + pow(abs(v), 1.5);
    float a = clamp(brightness * scatter, 0.0, 1.0) * noise2(P.xyz * PJ_center.w + vec3(0.0, -anim_params.x, 0.0));
    gl_FragColor = vec4(IN.color.rgb, a * light_params.w);
}
#endif

#ifdef tex_coord_fp
void tex_coord_fp()
{
    fragment_input IN = read_fragment_input();
    gl_FragColor = vec4(IN.tex_coord_0, 1.0, 1.0);
}
#endif

#ifdef color_invert_fp
uniform float alpha;
uniform vec2 texture_size;
uniform sampler2DRect texture;

void color_invert_fp()
{
    fragment_input IN = read_fragment_input();
    gl_FragColor = vec4(1.0 - texture2DRect(texture, IN.tex_coord_0 * texture_size).rgb, alpha);
}
#endif
)";

gl::program_text led_processor_render_fp_program()
{
    std::string source;
    source.append(scene_color_correction_source).append(led_processor_render_source);
    return {std::move(source), "led_processor_render_fp"};
}

gl::program_text display_float_tex_fp_program()
{
    return {std::string(display_float_tex_source), "display_float_tex_fp"};
}

const std::string& prepared_scene_programs_source()
{
    // Made once; every compilation of the scene programs uses this copy.
    static const std::string prepared = []
    {
        std::string text(scene_programs_source);
        const std::string placeholder = "MAX_NUM_PJ";
        const std::string value = std::to_string(max_study_projectors);
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
        {
            text.replace(at, placeholder.size(), value);
            at += value.size();
        }
        return text;
    }();
    return prepared;
}

namespace
{

gl::program_text scene_program(const char* entry)
{
    return {prepared_scene_programs_source(), entry};
}

} // namespace

gl::program_text depth_gl_vp_program()
{
    return scene_program("depth_gl_vp");
}

gl::program_text depth_gl_fp_program()
{
    return scene_program("depth_gl_fp");
}

gl::program_text shading_gl_vp_program()
{
    return scene_program("shading_gl_vp");
}

gl::program_text shadow_gl_vp_program()
{
    return scene_program("shadow_gl_vp");
}

gl::program_text texture_rendering_vp_program()
{
    return scene_program("texture_rendering_vp");
}

gl::program_text shading_gl_fp_program()
{
    return scene_program("shading_gl_fp");
}

gl::program_text single_pass_fp_program()
{
    return scene_program("single_pass_fp");
}

gl::program_text led_gl_fp_program()
{
    return scene_program("led_gl_fp");
}

gl::program_text light_beam_fp_program()
{
    return scene_program("light_beam_fp");
}

gl::program_text tex_coord_fp_program()
{
    return scene_program("tex_coord_fp");
}

gl::program_text color_invert_fp_program()
{
    return scene_program("color_invert_fp");
}

} // namespace krel::sg
