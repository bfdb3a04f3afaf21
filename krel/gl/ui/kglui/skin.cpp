#include "krel/gl/ui/kglui/skin.h"

#include "krel/file_utils.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/skin_file_table.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/picture.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <mutex>

namespace krel::kglui
{

namespace
{

constexpr int64_t unknown_type_report_period_ms = 10000;

int32_t key_of(int32_t type, int32_t state)
{
    return type * 4 + state;
}

// Skin types drawn without a picture: found, and no texture.
bool has_no_picture(int32_t type)
{
    return type == 4 || type == 5 || type == 46 || type == 54 || type == 68 || type == 137;
}

// What the warnings of get_texture know of each key: the file its first load
// looked for, and whether its absence is still to be reported. Entries are
// made by loads and never removed, so a missing picture is reported once per
// run whatever the reloads.
struct texture_name
{
    bool report_pending = true;
    std::string file;
};

struct texture_names
{
    std::mutex mutex;
    std::map<int32_t, texture_name> names;
    bool unknown_reported = false;
    int64_t last_unknown_report_ms = 0;
};

texture_names& skin_texture_names()
{
    static texture_names names;
    return names;
}

std::string file_part(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

void log_warning(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_warning, "",
                                         timing::date_time(timing::date_time::now), "");
}

void report_missing(int32_t type, int32_t state)
{
    texture_names& names = skin_texture_names();
    std::string message;
    {
        std::lock_guard<std::mutex> lock(names.mutex);
        auto found = names.names.find(key_of(type, state));
        if (found == names.names.end())
        {
            const int64_t now = timing::get_time_ms();
            if (names.unknown_reported && now >= names.last_unknown_report_ms &&
                now - names.last_unknown_report_ms < unknown_type_report_period_ms)
                return;
            names.unknown_reported = true;
            names.last_unknown_report_ms = now;
            message = "Skin type " + std::to_string(type) +
                      " could not be found in the list of available skins!"
                      "\n(Note: This issue may have been triggered several times.)";
        }
        else
        {
            if (!found->second.report_pending || found->second.file.empty())
                return;
            found->second.report_pending = false;
            message =
                "Could not find texture for skin : " + std::to_string(type) + " (" + found->second.file + ")";
        }
    }
    log_warning(message);
}

} // namespace

skin::~skin()
{
    clear();
}

void skin::load(const std::string& directory)
{
    clear();
    name_ = directory;
    for (const skin_file_row& row : skin_file_table)
    {
        const int32_t scale = row.file == unscaled_skin_file ? 1 : ui_scale_;
        load_texture(file_utils::make_path(directory, std::string(row.file)), row.type, row.state, scale);
    }
}

void skin::load_texture(const std::string& path, int32_t type, int32_t state, int32_t scale)
{
    {
        texture_names& names = skin_texture_names();
        std::lock_guard<std::mutex> lock(names.mutex);
        names.names.try_emplace(key_of(type, state), texture_name{true, file_part(path)});
    }
    if (!file_utils::file_exists(path))
        return;
    auto* texture = new gl::texture_ui(true);
    texture->set_scale(scale);
    picture_rgba8 picture;
    if (picture_io::load_png(path, picture, false) && picture.get_width() > 0 && picture.get_height() > 0)
    {
        texture->put_data(picture.get_width(), picture.get_height(), picture.get_data(), GL_RGBA, GL_RGBA,
                          GL_UNSIGNED_BYTE, false);
        if (texture->is_valid())
        {
            texture->generate_mipmaps();
            texture->set_parameter(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            texture->set_parameter(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            set_texture(texture, type, state, 0);
            return;
        }
    }
    delete texture;
}

void skin::clear()
{
    for (auto& [key, variants] : textures_)
        for (auto& [variant, texture] : variants)
            delete texture;
    textures_.clear();
}

void skin::set_texture(gl::texture* texture, int32_t type, int32_t state, int32_t variant)
{
    if (texture == nullptr || !texture->is_valid())
        return;
    gl::texture*& slot = textures_[key_of(type, state)][variant];
    if (slot != nullptr)
    {
        report_assertion(false, "0", "krel/gl/ui/kglui/skin", __LINE__,
                         "skin::set_texture : texture already exists");
        if (slot != texture)
            delete slot;
    }
    slot = texture;
}

bool skin::get_texture(int32_t type, int32_t state, int32_t variant, gl::texture*& texture) const
{
    if (has_no_picture(type))
    {
        texture = nullptr;
        return true;
    }
    auto found = textures_.find(key_of(type, state));
    if (found == textures_.end() && (state == 2 || state == 3))
        found = textures_.find(key_of(type, 1));
    if (found == textures_.end())
    {
        report_missing(type, state);
        return false;
    }
    auto v = found->second.find(variant);
    if (v == found->second.end())
    {
        texture = nullptr;
        return false;
    }
    texture = v->second;
    return true;
}

bool skin::get_texture_size(int32_t type, int32_t state, int32_t& width, int32_t& height) const
{
    gl::texture* texture = nullptr;
    if (!get_texture(type, state, 0, texture) || texture == nullptr)
        return false;
    if (auto* ui = dynamic_cast<gl::texture_ui*>(texture))
    {
        width = ui->get_scaled_width();
        height = ui->get_scaled_height();
    }
    else
    {
        width = texture->get_width();
        height = texture->get_height();
    }
    return width > 0 && height > 0;
}

} // namespace krel::kglui
