// The font manager's drawing: atlases on the GPU and laid-out text drawn as
// textured quads in the current colour.
#include "krel/font/font_manager_impl.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_settings.h"
#include "krel/gl/texture_impl.h"
#include "krel/log_stream.h"

#include <GL/glew.h>
#include <cstring>

namespace krel
{

namespace
{

// Distance-field text: the glyph's edge lies at 0.5 of the field; about one
// screen pixel either side of it is blended. The colour is the current one.
constexpr const char* distance_field_source = R"(
uniform sampler2D atlas;
void font_distance_field_fp()
{
    float distance = texture(atlas, gl_TexCoord[0].st).a;
    float edge = max(fwidth(distance) * 0.7, 0.0001);
    gl_FragColor = vec4(gl_Color.rgb, gl_Color.a * smoothstep(0.5 - edge, 0.5 + edge, distance));
}
)";

} // namespace

bool font_manager::upload_atlas(font& f)
{
    if (f.atlas_width == 0 || f.atlas_height == 0 || f.atlas_pixels.empty())
        return false;
    if (f.description.distance_field)
    {
        if (f.distance_field_texture != 0)
            return true;
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        glTextureStorage2D(name, 1, GL_RGBA8, GLsizei(f.atlas_width), GLsizei(f.atlas_height));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTextureSubImage2D(name, 0, 0, 0, GLsizei(f.atlas_width), GLsizei(f.atlas_height), GL_RGBA,
                            GL_UNSIGNED_BYTE, f.atlas_pixels.data());
        glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f.distance_field_texture = name;
        return name != 0;
    }
    if (f.atlas && f.atlas->is_valid())
        return true;
    f.atlas = std::make_shared<gl::texture_rectangle>(false);
    f.atlas->put_data(int32_t(f.atlas_width), int32_t(f.atlas_height), f.atlas_pixels.data(), GL_RGBA,
                      GL_RGBA, GL_UNSIGNED_BYTE, false);
    return f.atlas->is_valid();
}

font_manager::text_data font_manager::draw_text(const std::string& text, float x, float y,
                                                const font_description& description, int32_t alignment)
{
    font* f = get_font(description);
    if (!f)
        return {};
    upload_atlas(*f);
    get_aligned_position(text, description, alignment, x, y);
    text_data data = build_text_data(text, description);
    draw_text_data(data, x, y);
    return data;
}

void font_manager::draw_text_data(const text_data& data, float x, float y)
{
    if (gl::get_gl_settings().get_skip_fonts() || data.text.empty() || !data.vertices || !data.source)
        return;
    // The layout points at a font of this manager's cache.
    const auto cached = fonts_.find(data.source->description);
    if (cached == fonts_.end() || cached->second.get() != data.source || !upload_atlas(*cached->second))
        return;
    const font& f = *cached->second;

    std::vector<gl::gl_vertex_t2f_v2f> vertices(data.vertices->size());
    static_assert(sizeof(vertex) == sizeof(gl::gl_vertex_t2f_v2f));
    std::memcpy(vertices.data(), data.vertices->data(), vertices.size() * sizeof(vertex));

    GLint matrix_mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(x, y, 0.0f);
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    glActiveTexture(GL_TEXTURE0);
    if (f.description.distance_field)
        glBindTexture(GL_TEXTURE_2D, f.distance_field_texture);
    else
        f.atlas->bind();
    if (text_program_scheme_.begin && text_program_scheme_.begin(f.description.distance_field))
    {
        gl::GFX::instance()->draw_vertex_array(vertices, GL_TRIANGLES);
        if (text_program_scheme_.end)
            text_program_scheme_.end();
    }
    else if (f.description.distance_field)
    {
        if (!distance_field_program_ && !distance_field_program_failed_)
        {
            distance_field_program_ = std::make_shared<gl::cg::fragment_program>();
            distance_field_program_->load(distance_field_source, "font_distance_field_fp");
            if (!distance_field_program_->is_loaded())
            {
                distance_field_program_.reset();
                distance_field_program_failed_ = true;
                log_stream::error()
                    << "font_manager : the distance-field text program does not load; text is "
                       "not drawn.";
            }
        }
        if (distance_field_program_)
        {
            glEnable(GL_TEXTURE_2D);
            distance_field_program_->set_parameter_sampler(0, f.distance_field_texture);
            distance_field_program_->enable();
            gl::GFX::instance()->draw_vertex_array(vertices, GL_TRIANGLES);
            distance_field_program_->disable();
        }
    }
    else
    {
        // The atlas gives the coverage, the current colour everything else.
        f.atlas->enable();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PRIMARY_COLOR);
        gl::GFX::instance()->draw_vertex_array(vertices, GL_TRIANGLES);
    }
    if (f.description.distance_field)
        glBindTexture(GL_TEXTURE_2D, 0);
    else
        f.atlas->unbind();
    glPopAttrib();
    glTranslatef(-x, -y, 0.0f);
    glMatrixMode(GLenum(matrix_mode));
}

} // namespace krel
