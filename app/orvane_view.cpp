#include "app/orvane_view.h"

#include "app/orvane_model.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"

#include <GL/glew.h>

namespace velkran
{
namespace
{
const char* const source_name = "app/orvane_view";
}

layout_parts get_layout_parts(int32_t mode, int32_t width, int32_t height)
{
    const int32_t half = width / 2;
    layout_parts parts;
    switch (mode)
    {
    case 1:
        parts.canvas = {0, 0, width, height};
        break;
    case 3:
        parts.scene = {0, 0, width, height};
        break;
    case 5:
        parts.canvas = {0, 0, half, height};
        parts.scene = {half, 0, half, height};
        break;
    case 7:
        parts.scene = {0, 0, half, height};
        parts.canvas = {half, 0, half, height};
        break;
    default:
        break;
    }
    return parts;
}

orvane_view::orvane_view()
{
    const std::string path = krel::file_utils::make_path(
        krel::directory_manager::instance()->get_directory(2), "background_velkran.png");
    if (krel::file_utils::file_exists(path) && !krel::picture_io::load_png(path, logo_, true))
        logo_ = krel::picture_rgba8();
}

orvane_view::~orvane_view() = default;

void orvane_view::draw(bool canvas)
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_", source_name, __LINE__))
        return;
    const int32_t width = width_;
    const int32_t height = height_;
    const bool low_resolution = orvane_model_->local_orvane_data().orvane_type == 0 &&
                                !krel::config_singleton::instance()->get_toggle(21);
    krel::show::show_interface& show = orvane_model_->get_project().show_interface();
    {
        krel::monitoring::profiler_scope scope("show_interface::render");
        orvane_model_->select_rendered_objects();
        show.render(low_resolution);
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (canvas)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);

    krel::sg::sg_ui& editor = orvane_model_->get_scene_editor();
    editor.get_scene_graph().update();
    editor.render();
    if (!canvas)
        return;

    glClear(GL_DEPTH_BUFFER_BIT);
    last_parts_ = get_layout_parts(orvane_model_->local_orvane_data().ui.layout_mode, width, height);
    if (last_parts_.canvas.width > 0)
        draw_canvas(last_parts_.canvas.x, last_parts_.canvas.y, last_parts_.canvas.width,
                    last_parts_.canvas.height);
    if (last_parts_.scene.width > 0)
    {
        glViewport(last_parts_.scene.x, last_parts_.scene.y, last_parts_.scene.width,
                   last_parts_.scene.height);
        glClear(GL_DEPTH_BUFFER_BIT);
        editor.render_scene_3d_view(last_parts_.scene.width, last_parts_.scene.height, false, -1);
        glDisable(GL_DEPTH_TEST);
    }

    if (logo_.get_width() > 0 && (!logo_texture_ || !logo_texture_->is_valid()))
    {
        if (!logo_texture_)
            logo_texture_ = std::make_unique<krel::gl::texture_rectangle>(true);
        logo_texture_->put_data(logo_.get_width(), logo_.get_height(), logo_.get_data(), GL_RGBA, GL_RGBA8,
                                GL_UNSIGNED_BYTE, false);
        logo_uploaded_ = true;
    }
    glClear(GL_DEPTH_BUFFER_BIT);
    last_logo_ = {};
    if (logo_texture_ && logo_texture_->is_valid())
    {
        const int32_t logo_width = logo_texture_->get_width();
        const int32_t logo_height = logo_texture_->get_height();
        last_logo_ = {width - logo_width, 0, logo_width, logo_height};
        glViewport(last_logo_.x, last_logo_.y, logo_width, logo_height);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 0.5f);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        logo_texture_->draw(0, 0, 1, 1, true, false, false);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
    }
}

void orvane_view::draw_canvas(int32_t x, int32_t y, int32_t width, int32_t height)
{
    glViewport(x, y, width, height);
    glClear(GL_DEPTH_BUFFER_BIT);
    if (orvane_model_ == nullptr)
        return;
    const krel::gl::texture_rectangle* texture = get_canvas_texture();
    if (texture == nullptr || !texture->is_valid())
        return;
    glColor4f(1, 1, 1, 1);
    texture->draw(0, 0, 1, 1, true, false, false);
}

const krel::gl::texture_rectangle* orvane_view::get_canvas_texture() const
{
    if (orvane_model_ == nullptr)
        return nullptr;
    krel::show::sequence_interface& sequences =
        orvane_model_->get_project().show_interface().get_settings().get_sequence_interface();
    krel::show::sequence* first = sequences.get_sequence(0);
    krel::show::sub_sequence* current = first != nullptr ? first->get_current_sub_sequence() : nullptr;
    return current != nullptr ? &current->get_output_texture() : nullptr;
}

projector_view::projector_view(std::vector<int32_t> outputs) : outputs_(std::move(outputs)) {}

std::vector<std::pair<int32_t, viewport_rect>> projector_view::get_viewports(int32_t x_offset,
                                                                             int32_t window_height) const
{
    std::vector<std::pair<int32_t, viewport_rect>> result;
    if (orvane_model_ == nullptr)
        return result;
    const krel::orvane_data& server = orvane_model_->local_orvane_data();
    const krel::ui_options& options = server.ui;
    const int32_t n = int32_t(outputs_.size());
    const int32_t w = n > 0 ? width_ / n : width_;
    const int32_t h = height_;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t o = outputs_[size_t(i)];
        const krel::orvane_output* output = server.get_output(o);
        if (output == nullptr)
            continue;
        viewport_rect r{i * w + x_offset, 0, w, h};
        if (server.auto_window_creation && !options.stored_layout.empty())
        {
            const int32_t wanted = options.draw_canvas_view ? o + 1 : o;
            int32_t number = 0;
            bool found = false;
            for (const auto& group : options.stored_layout)
            {
                for (size_t head = 0; head < group.heads.size() && !found; ++head, ++number)
                    if (number == wanted)
                    {
                        r.x = int32_t(head) * group.heads[head].width;
                        found = true;
                    }
                if (found)
                    break;
            }
            if (!found)
                r.x = 0;
        }
        if (server.letter_boxed_window)
        {
            if (options.projector_resolution_x <= w)
            {
                r.x += int32_t((w - options.projector_resolution_x) / 2.0);
                r.width = options.projector_resolution_x;
            }
            if (options.projector_resolution_y <= h)
            {
                r.y = int32_t((h - options.projector_resolution_y) / 2.0);
                r.height = options.projector_resolution_y;
            }
        }
        if (options.custom_projector_resolution)
        {
            r.width = output->c_width > 0 ? output->c_width : options.projector_resolution_x;
            r.height = output->c_height > 0 ? output->c_height : options.projector_resolution_y;
            if (output->o_x >= 0)
                r.x = output->o_x;
            if (output->o_y >= 0 && window_height > 0)
                r.y = window_height - output->o_y - r.height;
        }
        result.emplace_back(i, r);
    }
    return result;
}

void projector_view::draw(int32_t x_offset, int32_t window_height)
{
    if (orvane_model_ == nullptr)
        return;
    krel::gl::push_debug_group("projector_view::draw()");
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    for (const auto& [position, r] : get_viewports(x_offset, window_height))
    {
        glViewport(r.x, r.y, r.width, r.height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        draw_output(position, outputs_[size_t(position)], r.width, r.height);
        // The video stream server takes the region here once it exists.
    }
    glDisable(GL_DEPTH_TEST);
    krel::gl::pop_debug_group();
}

bool projector_view::draw_output(int32_t position, int32_t output, int32_t width, int32_t height)
{
    krel::monitoring::profiler_scope scope("PJ View sub_draw idx : " + std::to_string(position));
    if (orvane_model_ == nullptr)
        return false;
    const krel::orvane_data& server = orvane_model_->local_orvane_data();
    const krel::orvane_output* record = server.get_output(output);
    if (record == nullptr)
        return false;
    krel::gl::debug_group_scope group("projector_view::draw(proj)");
    const std::array<int32_t, 2> size{server.ui.projector_resolution_x, server.ui.projector_resolution_y};
    orvane_model_->get_scene_editor().render_output(record->linked_output, orvane_model_->get_master_contrast(),
                                                    record->background_color, record->get_name(), size, width,
                                                    height);
    return true;
}
} // namespace velkran
