#include "krel/gl/ui/kglui/skin.h"

#include "krel/file_utils.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/file_browser_constants.h"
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

// Unknown skin types are reported at most once per period, whatever asks.
struct unknown_type_reports
{
    std::mutex mutex;
    bool reported = false;
    int64_t last_report_ms = 0;
};

unknown_type_reports& unknown_reports()
{
    static unknown_type_reports reports;
    return reports;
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
    if (skin_texture_names().count(skin_texture_key(type, state)) != 0)
    {
        std::string file;
        if (take_missing_skin_texture_report(type, state, file) && !file.empty())
            log_warning("Could not find texture for skin : " + std::to_string(type) + " (" + file + ")");
        return;
    }
    unknown_type_reports& reports = unknown_reports();
    {
        std::lock_guard<std::mutex> lock(reports.mutex);
        const int64_t now = timing::get_time_ms();
        if (reports.reported && now >= reports.last_report_ms &&
            now - reports.last_report_ms < unknown_type_report_period_ms)
            return;
        reports.reported = true;
        reports.last_report_ms = now;
    }
    log_warning("Skin type " + std::to_string(type) +
                " could not be found in the list of available skins!"
                "\n(Note: This issue may have been triggered several times.)");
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
    register_skin_texture_name(type, state, file_part(path));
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
