#include "krel/gl/texture_impl.h"

#include "krel/gl/gl_tools.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include <mutex>

namespace krel::gl
{

namespace
{

constexpr const char* texture_source = "krel/gl/texture_impl";
constexpr unsigned line_get_id = 364;
constexpr unsigned line_bind = 605;
constexpr unsigned line_mipmaps = 874;

} // namespace

// --- shared_texture ---------------------------------------------------------

shared_texture::shared_texture(unsigned target, bool managed) : managed_(managed), target_(target), format_(GL_RGB)
{
}

shared_texture::~shared_texture()
{
    release_data();
    fence_.reset();
}

void shared_texture::release_data()
{
    if (valid_)
    {
        if (!managed_)
        {
            glDeleteTextures(1, &id_);
        }
        else if (tex_manager::is_shutting_down())
        {
            // The manager is gone: the name goes with the contexts.
        }
        else if (recyclable_ && tex_manager::instance()->is_recycler_enabled() && target_ != GL_TEXTURE_1D &&
                 target_ != GL_TEXTURE_3D)
        {
            tex_manager::instance()->release_texture_data(*this);
        }
        else
        {
            std::lock_guard<std::recursive_mutex> lock(tex_manager::get_pool_lock());
            tex_manager::instance()->queue_deletion(id_);
        }
    }
    id_ = 0;
    width_ = 0;
    height_ = 0;
    valid_ = false;
}

uint64_t shared_texture::byte_size() const
{
    return uint64_t(bits_per_pixel(format_) / 8) * uint64_t(width_) * uint64_t(height_) * uint64_t(depth_);
}

// --- texture ----------------------------------------------------------------

texture::texture(unsigned target, bool managed)
    : target_(target), data_(std::make_shared<shared_texture>(target, managed))
{
}

texture::texture(const texture& other) = default;
texture& texture::operator=(const texture& other) = default;

texture::~texture()
{
    data_valid_ = false;
}

void texture::unregister()
{
    if (data_ && data_->managed_ && !tex_manager::is_shutting_down())
    {
        std::lock_guard<std::recursive_mutex> lock(tex_manager::get_pool_lock());
        tex_manager::instance()->unregister_texture(this);
    }
}

texture* texture::clone() const
{
    switch (get_kind())
    {
    case texture_kind_2d:
        return new texture_2d(static_cast<const texture_2d&>(*this));
    case texture_kind_3d:
        return new texture_3d(static_cast<const texture_3d&>(*this));
    case texture_kind_rectangle:
        return new texture_rectangle(static_cast<const texture_rectangle&>(*this));
    case texture_kind_indexed:
        return new texture_indexed(static_cast<const texture_indexed&>(*this));
    case texture_kind_ui:
        return new texture_ui(static_cast<const texture_ui&>(*this));
    default:
        return nullptr;
    }
}

void texture::reset_shared_data()
{
    const bool managed = data_ ? data_->managed_ : false;
    data_ = std::make_shared<shared_texture>(target_, managed);
    data_valid_ = false;
}

void texture::swap(texture& other)
{
    if (&other == this ||
        !report_assertion(target_ == other.target_, "target_ == other.target_", "krel/gl/texture_impl", __LINE__))
        return;
    std::swap(data_, other.data_);
    std::swap(data_valid_, other.data_valid_);
    std::swap(flipped_, other.flipped_);
}

void texture::bind() const
{
    if (!data_)
    {
        log_stream::error("gl.texture") << "texture::bind :: invalid texture.";
    }
    else
    {
        shared_texture& record = *data_;
        if (!record.valid_)
        {
            record.release_data();
            glGenTextures(1, &record.id_);
            record.valid_ = true;
        }
        glBindTexture(record.target_, record.id_);
    }
    report_assertion(data_valid_, "data_valid_", texture_source, line_bind);
}

void texture::enable() const
{
    glEnable(target_);
}

void texture::unbind() const
{
    glBindTexture(target_, 0);
    glDisable(target_);
}

void texture::set_parameter(unsigned pname, int32_t value) const
{
    glTexParameteri(target_, pname, value);
}

bool texture::generate_mipmaps() const
{
    const int32_t kind = get_kind();
    if ((kind >= 0 && kind <= 3) || kind == texture_kind_ui)
    {
        const uint32_t id = get_id();
        if (id == 0)
            return false;
        glGenerateTextureMipmap(id);
        return true;
    }
    report_assertion(false, "false", texture_source, line_mipmaps, "Texture type does not support mipmapping.");
    return false;
}

int32_t texture::get_width() const
{
    return data_ ? data_->width_ : 0;
}

int32_t texture::get_height() const
{
    return data_ ? data_->height_ : 0;
}

int32_t texture::get_depth() const
{
    return data_ ? data_->depth_ : 0;
}

unsigned texture::get_format() const
{
    return data_ ? data_->format_ : unsigned(GL_BGR);
}

uint32_t texture::get_id() const
{
    if (!data_)
        return 0;
    if (!data_->valid_)
    {
        report_assertion(false, "valid_", texture_source, line_get_id);
        return 0;
    }
    return data_->id_;
}

bool texture::is_valid() const
{
    return data_ && data_->valid_;
}

void texture::set_width(int32_t width)
{
    if (data_)
        data_->width_ = width;
}

void texture::set_height(int32_t height)
{
    if (data_)
        data_->height_ = height;
}

void texture::set_recyclable(bool recyclable)
{
    if (data_)
        data_->recyclable_ = recyclable;
}

bool texture::is_rectangle() const
{
    const int32_t kind = get_kind();
    return kind == 4 || kind == 5 || kind == 6;
}

bool texture::has_alpha() const
{
    if (!data_)
        return false;
    switch (data_->format_)
    {
    case 4:
    case GL_RGBA:
    case GL_RGBA2:
    case GL_RGBA4:
    case GL_RGBA8:
    case GL_RGBA12:
    case GL_RGBA16:
    case GL_RGBA32F:
    case GL_RGBA16F:
    case GL_SRGB8_ALPHA8:
    case GL_RGBA32UI:
    case GL_RGBA16UI:
    case GL_RGBA8UI:
    case GL_RGBA32I:
    case GL_RGBA16I:
    case GL_RGBA8I:
    case GL_RGBA8_SNORM:
        return true;
    default:
        return false;
    }
}

bool texture::is_ldr() const
{
    if (!data_)
        return true;
    switch (data_->format_)
    {
    case GL_R16F:
    case GL_R32F:
    case GL_RG16F:
    case GL_RG32F:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_RGBA16F:
    case GL_RGBA32F:
        return false;
    default:
        return true;
    }
}

uint64_t texture::byte_size() const
{
    return data_ ? data_->byte_size() : 0;
}

// --- the kinds ---------------------------------------------------------------

texture_2d::texture_2d(bool managed) : texture(GL_TEXTURE_2D, managed)
{
}

texture_2d::~texture_2d()
{
    unregister();
    data_valid_ = false;
    data_.reset();
}

texture_ui::texture_ui(bool managed) : texture_2d(managed)
{
}

int32_t texture_ui::get_scaled_width() const
{
    const int32_t width = get_width();
    return scale_ != 0 ? width / scale_ : width;
}

int32_t texture_ui::get_scaled_height() const
{
    const int32_t height = get_height();
    return scale_ != 0 ? height / scale_ : height;
}

texture_3d::texture_3d(bool managed) : texture(GL_TEXTURE_3D, managed)
{
}

texture_rectangle::texture_rectangle(bool managed) : texture(GL_TEXTURE_RECTANGLE, managed)
{
}

texture_rectangle& texture_rectangle::operator=(const texture_rectangle& other)
{
    if (this != &other)
    {
        texture::operator=(other);
        use_core_path_ = other.use_core_path_;
    }
    return *this;
}

texture_rectangle& texture_rectangle::operator=(const texture& other)
{
    if (this != &other)
        texture::operator=(other);
    return *this;
}

texture_rectangle::~texture_rectangle()
{
    unregister();
    data_valid_ = false;
    data_.reset();
}

} // namespace krel::gl
