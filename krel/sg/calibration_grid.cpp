#include "krel/sg/calibration_grid.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/picture.h"

#include <GL/glew.h>
#include <cmath>
#include <string>

namespace krel::sg
{

namespace
{

std::string asset_path(const char* name)
{
    return file_utils::make_path(directory_manager::instance()->get_directory(dir_skins), name);
}

} // namespace

calibration_grid::calibration_grid()
{
    font.name = "flavin_bold.otf";
    font.size = 60;
    font.scale = 1.0f;
}

calibration_grid::~calibration_grid() = default;

void calibration_grid::clear()
{
    output_sizes_.clear();
    grid_textures_.clear();
}

gl::texture_rectangle& calibration_grid::get_grid_texture(bool fine, int32_t output_id, const size_type& size)
{
    if (fine != fine_)
    {
        clear();
        fine_ = fine;
    }
    const auto known = output_sizes_.find(output_id);
    if (known != output_sizes_.end())
    {
        if (known->second == size)
            return grid_textures_[size].texture;
        const auto old = grid_textures_.find(known->second);
        if (old != grid_textures_.end())
        {
            old->second.ids.erase(output_id);
            if (old->second.ids.empty())
                grid_textures_.erase(old);
        }
    }
    grid_entry& entry = grid_textures_[size];
    entry.ids.insert(output_id);
    output_sizes_[output_id] = size;
    if (entry.texture.is_valid() || size.first <= 0 || size.second <= 0)
        return entry.texture;

    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper scissor(gl::gs_scissor_test);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper blend_src(gl::gs_blend_src);
    gl::state_keeper blend_dst(gl::gs_blend_dst);
    gl::state_keeper colour(gl::gs_current_color);
    glDisable(GL_SCISSOR_TEST);
    entry.texture.ensure_size(size.first, size.second, GL_RGB8);
    if (!framebuffer_)
        framebuffer_ = std::make_unique<gl::framebuffer>();
    gfx->push_ortho(0.0, size.first, size.second, 0.0, -1.0, 1.0);
    framebuffer_->bind();
    framebuffer_->attach_texture(entry.texture, 0, 0);
    framebuffer_->push_viewport(0, 0, size.first, size.second);
    gfx->set_blend(true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_cells(size);
    draw_lines(fine, size);
    draw_logos(size);
    framebuffer_->pop_viewport();
    framebuffer_->unbind();
    gfx->pop_projection();
    gfx->pop_modelview();
    return entry.texture;
}

gl::texture_rectangle& calibration_grid::texture_for(bool per_output, int32_t output_id)
{
    if (per_output)
        return grid_textures_[output_sizes_[output_id]].texture;
    if (!grid_color_texture_.is_valid())
    {
        picture_rgb8 picture;
        if (picture_io::load_png_rgb(asset_path("grid_color.png"), picture, true))
            grid_color_texture_.put_data(picture.get_width(), picture.get_height(), picture.get_data(),
                                         GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, false);
    }
    return grid_color_texture_;
}

void calibration_grid::draw_cells(const size_type& size)
{
    gl::GFX* gfx = gl::GFX::instance();
    const int32_t cell = effective_cell_size();
    const int32_t columns = size.first / cell, rows = size.second / cell;
    for (int32_t f = 0; f <= rows; ++f)
        for (int32_t h = 0; h <= columns; ++h)
        {
            // Bright at both sides, full colour in the middle; an output
            // narrower than one cell is one bright column.
            const float l = columns > 0 ? 1.0f - std::fabs(2.0f * float(h) / float(columns) - 1.0f) : 1.0f;
            const float m = (l + 1.0f) / 2.0f;
            switch (f % 6)
            {
            case 0:
                gfx->set_color(l, l, 1.0f, 1.0f);
                break;
            case 1:
                gfx->set_color(l, 1.0f, 1.0f, 1.0f);
                break;
            case 2:
                gfx->set_color(l, 1.0f, l, 1.0f);
                break;
            case 3:
                gfx->set_color(1.0f, 1.0f, l, 1.0f);
                break;
            case 4:
                gfx->set_color(1.0f, m, l, 1.0f);
                break;
            default:
                gfx->set_color(m, l, 1.0f, 1.0f);
                break;
            }
            gfx->draw_filled_rect(float(h * cell), float(f * cell), float(cell), float(cell));
            gfx->set_color(0.0f, 0.0f, 0.0f, 1.0f);
            font_manager::instance()->draw_text(std::to_string(h + 1) + "-" + std::to_string(f + 1),
                                                float((h + 0.5) * cell), float((f + 0.5) * cell), font, 4);
        }
}

void calibration_grid::draw_lines(bool fine, const size_type& size)
{
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_color(0.0f, 0.0f, 0.0f, 1.0f);
    const float cell = float(effective_cell_size()), w = float(size.first), h = float(size.second);
    const float lw = float(line_width), fw = float(fine_line_width);
    for (float y = 0.0f; y < h; y += cell)
    {
        gfx->draw_filled_rect(0.0f, y - lw / 2, w, lw);
        if (fine)
            for (const float part : {0.25f, 0.5f, 0.75f})
                gfx->draw_filled_rect(0.0f, y + part * cell - fw / 2, w, fw);
    }
    gfx->draw_filled_rect(0.0f, h - lw / 2, w, lw);
    for (float x = 0.0f; x < w; x += cell)
    {
        gfx->draw_filled_rect(x - lw / 2, 0.0f, lw, h);
        if (fine)
            for (const float part : {0.25f, 0.5f, 0.75f})
                gfx->draw_filled_rect(x + part * cell - fw / 2, 0.0f, fw, h);
    }
    gfx->draw_filled_rect(w - lw, 0.0f, lw, h);
}

void calibration_grid::draw_logos(const size_type& size)
{
    if (!logo_texture_.is_valid())
    {
        picture_rgba8 picture;
        if (picture_io::load_png(asset_path("logo.png"), picture, true))
            logo_texture_.put_data(picture.get_width(), picture.get_height(), picture.get_data(), GL_RGBA,
                                   GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }
    // A missing file is tried again at the next pattern.
    if (!logo_texture_.is_valid() || logo_texture_.get_width() <= 0)
        return;
    gl::GFX::instance()->set_color(1.0f, 1.0f, 1.0f, 0.4f);
    const float w = float(size.first), h = float(size.second);
    const float lw = 0.2f * w, lh = lw * float(logo_texture_.get_height()) / float(logo_texture_.get_width());
    for (const auto& [cx, cy] :
         {std::pair{0.2f, 0.2f}, std::pair{0.2f, 0.8f}, std::pair{0.8f, 0.2f}, std::pair{0.8f, 0.8f}})
        logo_texture_.draw(cx * w - lw / 2, cy * h - lh / 2, lw, lh, false, false, false);
}

} // namespace krel::sg
