#include "app/views.h"

#include "app/orvane_controller.h"
#include "app/orvane_dialog.h"
#include "app/orvane_model.h"
#include "app/product.h"
#include "krel/directory_manager.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/win32/display_enumerator.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/win32/error_string.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <iostream>

namespace velkran
{
namespace
{
const char* const source_name = "app/views";

int32_t per_output_width(int32_t width, int32_t outputs)
{
    if (outputs == 3)
    {
        if (width == 12803)
            return 1280;
        if (width == 10243)
            return 1024;
    }
    return width;
}

std::vector<int32_t> range(int32_t first, int32_t count)
{
    std::vector<int32_t> result;
    for (int32_t i = 0; i < count; ++i)
        result.push_back(first + i);
    return result;
}

krel::display_layout layout_from_sdl()
{
    krel::gl::output_layout outputs;
    krel::gl::display_enumerator::instance()->get_layout(outputs);
    krel::display_layout layout;
    for (const auto& display : outputs)
    {
        if (display.regions.empty())
            continue;
        krel::display_group group;
        const auto& r = display.regions.front();
        group.heads.push_back({r[0], r[1], r[2], r[3], r[2], r[3], r[0], r[1]});
        layout.push_back(group);
    }
    return layout;
}
} // namespace

views::views() = default;

views::~views()
{
    krel::timing::scoped_duration_log timing("~views()");
    projector_views_.clear();
    delete_dialogs();
    gl_window_base_.reset();
}

krel::display_layout views::get_display_layout() const
{
    return display_source_ ? display_source_() : layout_from_sdl();
}

void views::set_model(krel::orvane_model* model)
{
    orvane_model_ = model;
    main_view_.set_model(model);
}

void views::set_controller(orvane_controller* controller)
{
    orvane_controller_ = controller;
    for (auto& dialog : orvane_dialog_list_)
        dialog->orvane_controller_ = controller;
}

krel::orvane_dialog* views::get_dialog(int32_t index) const
{
    if (index < 0 || index >= int32_t(orvane_dialog_list_.size()))
        return nullptr;
    return orvane_dialog_list_[size_t(index)].get();
}

void* views::get_dialog_window(int32_t index) const
{
    krel::orvane_dialog* dialog = get_dialog(index);
    return dialog != nullptr ? static_cast<void*>(dialog->get_hwnd()) : nullptr;
}

krel::gl::gl_context* views::get_shared_context()
{
    if (!gl_window_base_)
    {
        gl_window_base_ =
            std::make_unique<krel::gl::gl_window>("dummy", 0, 0, 256, 256, SDL_WINDOW_BORDERLESS, false);
        gl_window_base_->init_context(false, 0, true);
        krel::gl::tex_manager::instance()->create_async_pbo_context();
    }
    krel::report_assertion(gl_window_base_ != nullptr, "gl_window_base_", source_name, __LINE__);
    return gl_window_base_->get_context();
}

projector_view* views::add_projector_view(std::vector<int32_t> outputs, int32_t width, int32_t height)
{
    auto view = std::make_unique<projector_view>(std::move(outputs));
    view->set_size(width, height);
    view->set_model(orvane_model_);
    projector_views_.push_back(std::move(view));
    return projector_views_.back().get();
}

void views::build_automatic_projector_views()
{
    projector_views_.clear();
    const krel::display_layout layout = get_display_layout();
    const bool canvas = orvane_model_->local_orvane_data().ui.draw_canvas_view;
    int32_t k = 0;
    for (size_t g = 0; g < layout.size(); ++g)
    {
        std::vector<int32_t> outputs;
        int32_t width = 0;
        int32_t height = 0;
        for (size_t h = 0; h < layout[g].heads.size(); ++h)
        {
            height = layout[g].heads[h].height;
            if (g == 0 && h == 0 && canvas)
                continue;
            outputs.push_back(k++);
            width += layout[g].heads[h].width;
        }
        add_projector_view(outputs, width, height);
    }
}

void views::build_fixed_projector_views()
{
    const krel::orvane_data& server = orvane_model_->local_orvane_data();
    const int32_t n = server.output_count();
    const int32_t pw = server.ui.projector_resolution_x;
    const int32_t ph = server.ui.projector_resolution_y;
    const int32_t pw3 = per_output_width(pw, n);
    projector_views_.clear();
    if (!server.ui.draw_canvas_view)
    {
        add_projector_view(range(0, n), n * pw3, ph);
        return;
    }
    if (n == 1 || n == 2)
        add_projector_view(range(0, n), n * pw, ph);
    else if (n == 3)
    {
        add_projector_view({}, pw3, ph);
        add_projector_view(range(0, 3), 3 * pw3, ph);
    }
    else if (n == 4)
    {
        add_projector_view({0, 1}, 2 * pw, ph);
        add_projector_view({2, 3}, 2 * pw, ph);
    }
}

void views::create(bool automatic)
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_", source_name, __LINE__))
        return;
    const krel::ui_options& options = orvane_model_->local_orvane_data().ui;
    main_view_.set_model(orvane_model_);
    main_view_.set_size(options.controller_resolution_x, options.controller_resolution_y);
    if (automatic)
        build_automatic_projector_views();
    else
        build_fixed_projector_views();
    create_dialogs(automatic);
}

void views::add_dialog()
{
    orvane_dialog_list_.push_back(
        std::make_unique<krel::orvane_dialog>(nullptr, nullptr, orvane_controller_));
}

void views::delete_dialogs()
{
    while (!orvane_dialog_list_.empty())
        orvane_dialog_list_.pop_back();
}

void views::create_dialogs(bool automatic)
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_", source_name, __LINE__))
        return;
    delete_dialogs();
    get_shared_context()->make_current();
    const krel::display_layout layout = get_display_layout();
    if (orvane_dialog_list_.empty())
        add_dialog();
    if (automatic && !layout.empty())
    {
        for (size_t g = 1; g < layout.size(); ++g)
            add_dialog();
    }
    else if (orvane_model_->local_orvane_data().ui.draw_canvas_view)
    {
        add_dialog();
    }

    if (automatic && !layout.empty())
        automatic_layout(layout);
    else
        set_default_dialog_layout();

    const int samples = msaa_ ? int(std::max(msaa_samples_, 1u)) : int(msaa_samples_);
    krel::gl::gl_context* shared = gl_window_base_ ? gl_window_base_->get_context() : nullptr;
    for (size_t i = 0; i < orvane_dialog_list_.size(); ++i)
    {
        krel::orvane_dialog& dialog = *orvane_dialog_list_[i];
        dialog.init_context(vsync_, samples, true);
        if (shared != nullptr && !dialog.get_context()->share_lists(shared))
            krel::log_stream::error() << "Share Context with display " << i << "FAILED"
                                      << "[" << krel::win32::get_last_error_string() << "]";
    }
    get_shared_context()->make_current();
    end_of_build();
}

void views::automatic_layout(const krel::display_layout& layout)
{
    krel::orvane_data& server = orvane_model_->local_orvane_data();
    krel::ui_options options = server.ui;
    options.stored_layout = layout;
    server.set_ui_options(options);
    const bool controller = server.orvane_type == 0;
    for (int32_t i = int32_t(layout.size()) - 1; i >= 0; --i)
    {
        if (size_t(i) >= orvane_dialog_list_.size())
            continue;
        const krel::display_group& group = layout[size_t(i)];
        if (group.heads.empty())
            continue;
        int32_t sum = 0;
        for (const auto& head : group.heads)
            sum += head.width;
        const krel::display_head& last = group.heads.back();
        krel::orvane_dialog& dialog = *orvane_dialog_list_[size_t(i)];
        if (i == 0)
        {
            dialog.main_view_ = &main_view_;
            const bool no_projector =
                options.draw_canvas_view && ((group.heads.size() == 1 && group.type != 4) || controller);
            dialog.projector_view_ =
                (no_projector || projector_views_.empty()) ? nullptr : projector_views_[0].get();
            int32_t t = 1;
            if (!controller)
                t = group.type == 1 ? 2 : group.type == 2 ? 3 : group.type == 4 ? 4 : 1;
            main_view_.set_size(sum / t, last.height);
            dialog.canvas_flag_ = options.draw_canvas_view;
        }
        else if (!controller)
        {
            dialog.projector_view_ =
                size_t(i) < projector_views_.size() ? projector_views_[size_t(i)].get() : nullptr;
            dialog.main_view_ = nullptr;
            dialog.canvas_flag_ = false;
        }
        dialog.set_position(last.x, last.y, sum, last.height, 0);
        dialog.show(true);
    }
    for (auto it = orvane_dialog_list_.rbegin(); it != orvane_dialog_list_.rend(); ++it)
        (*it)->show(windows_visible_);
}

void views::set_default_dialog_layout()
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_", source_name, __LINE__))
        return;
    const krel::orvane_data& server = orvane_model_->local_orvane_data();
    int32_t n = server.orvane_type != 0 ? server.output_count() : 0;
    if (n > 0 && projector_views_.empty())
    {
        krel::log_stream::error() << "views::set_default_dialog_layout() - no projector window";
        n = 0;
    }
    const krel::ui_options& options = server.ui;
    const int32_t pw = options.projector_resolution_x;
    const int32_t ph = options.projector_resolution_y;
    const bool canvas = options.draw_canvas_view;
    const int32_t cw = canvas ? options.controller_resolution_x : pw;
    const int32_t ch = canvas ? options.controller_resolution_y : ph;
    main_view_.set_size(cw, ch);
    if (n >= 5 || orvane_dialog_list_.empty())
        return;
    krel::orvane_dialog& w0 = *orvane_dialog_list_[0];
    krel::orvane_dialog* w1 = orvane_dialog_list_.size() > 1 ? orvane_dialog_list_[1].get() : nullptr;
    projector_view* p0 = projector_views_.empty() ? nullptr : projector_views_[0].get();
    projector_view* p1 = projector_views_.size() > 1 ? projector_views_[1].get() : nullptr;
    const int32_t pw3 = per_output_width(pw, n);

    auto place = [](krel::orvane_dialog& dialog, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        dialog.set_position(x, y, w, h, 0);
        dialog.show(true);
    };
    if (n == 0 || (!canvas && n > 0) || n == 4)
        w0.main_view_ = &main_view_;
    if (n == 0)
    {
        w0.projector_view_ = nullptr;
        w0.canvas_flag_ = true;
        place(w0, 0, 0, cw, ch);
        if (canvas && w1 != nullptr)
        {
            w1->main_view_ = nullptr;
            w1->projector_view_ = nullptr;
            w1->canvas_flag_ = false;
            w1->show(false);
        }
        return;
    }
    if (!canvas)
    {
        w0.projector_view_ = p0;
        w0.canvas_flag_ = false;
        place(w0, 0, 0, n == 3 ? 3 * pw3 : n * pw, ph);
        return;
    }
    if (n == 4)
    {
        w0.projector_view_ = p0;
        w0.canvas_flag_ = false;
        place(w0, 0, 0, 2 * pw, ph);
        if (w1 != nullptr)
        {
            w1->main_view_ = nullptr;
            w1->projector_view_ = p1;
            w1->canvas_flag_ = false;
            place(*w1, 2 * pw, 0, 2 * pw, ph);
        }
        return;
    }
    w0.main_view_ = &main_view_;
    w0.projector_view_ = nullptr;
    w0.canvas_flag_ = true;
    place(w0, 0, 0, cw, ch);
    if (w1 == nullptr)
        return;
    w1->main_view_ = nullptr;
    w1->canvas_flag_ = false;
    if (n == 1)
    {
        w1->projector_view_ = p0;
        w1->show(windows_visible_);
        w1->set_position(cw, 0, pw, ph, 0);
    }
    else if (n == 2)
    {
        w1->projector_view_ = p0;
        place(*w1, options.projector_x_offset != 0 ? cw : 0, 0, 2 * pw, ph);
    }
    else if (n == 3)
    {
        w1->projector_view_ = p1;
        place(*w1, cw, 0, 3 * pw3, ph);
    }
}

void views::recreate_dialogs(bool automatic)
{
    projector_views_.clear();
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_", source_name, __LINE__))
        return;
    if (automatic)
    {
        build_automatic_projector_views();
        create_dialogs(true);
        return;
    }
    delete_dialogs();
    get_shared_context()->make_current();
    const krel::orvane_data& server = orvane_model_->local_orvane_data();
    const krel::ui_options& options = server.ui;
    const int32_t n = server.output_count();
    const int32_t cw = options.controller_resolution_x;
    const int32_t ch = options.controller_resolution_y;
    main_view_.set_size(cw, ch);
    const int32_t pw = options.projector_resolution_x;
    const int32_t ph = options.projector_resolution_y;
    int32_t total = 0;
    int32_t height = 0;
    if (!options.custom_projector_resolution)
    {
        total = n * per_output_width(pw, n);
        height = ph > 0 ? ph : 0;
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const krel::orvane_output& output = *server.get_output(i);
            const int32_t w = output.c_width > 0 ? output.c_width : pw;
            const int32_t h = output.c_height > 0 ? output.c_height : ph;
            total = output.o_x < 0 ? total + w : std::max(total, output.o_x + w);
            height = output.o_y < 0 ? std::max(height, h) : std::max(height, output.o_y + h);
        }
    }
    int32_t window_width = total;
    int32_t window_height = height;
    if (options.draw_canvas_view || n == 0 || server.orvane_type == 0)
    {
        window_width = options.custom_projector_resolution ? std::max(cw, total) : total + cw;
        window_height = std::max(ch, height);
    }
    projector_view* view = add_projector_view(range(0, n), total, height);
    krel::report_assertion(orvane_dialog_list_.empty(), "orvane_dialog_list_.empty()", source_name, __LINE__);
    add_dialog();
    krel::orvane_dialog& dialog = *orvane_dialog_list_.front();
    dialog.init_context(vsync_, int(msaa_samples_), true);
    krel::gl::gl_context* shared = gl_window_base_ ? gl_window_base_->get_context() : nullptr;
    if (shared != nullptr && !dialog.get_context()->share_lists(shared))
        krel::log_stream::error() << "Share Context with display "
                                  << "FAILED"
                                  << "[" << krel::win32::get_last_error_string() << "]";
    dialog.projector_view_ = view;
    dialog.main_view_ = &main_view_;
    dialog.canvas_flag_ = options.draw_canvas_view;
    dialog.set_position(0, 0, window_width, window_height, 0);
    dialog.show(true);
    end_of_build();
}

std::string views::get_project_name()
{
    std::string path = krel::directory_manager::instance()->get_directory(5);
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void views::set_window_titles()
{
    // The main window names the open project; each output window its output.
    const std::string project = get_project_name();
    int32_t output = 0;
    for (auto& dialog : orvane_dialog_list_)
    {
        if (dialog->get_hwnd() == nullptr)
            continue;
        const std::string title = dialog->main_view_ != nullptr
                                      ? std::string(velkran::product_name) +
                                            (project.empty() ? std::string() : " - " + project)
                                      : std::string(velkran::product_name) + " output " + std::to_string(++output);
        SDL_SetWindowTitle(dialog->get_hwnd(), title.c_str());
    }
}

void views::end_of_build()
{
    set_window_titles();
    krel::kglui::kglui_interface* root = krel::kglui::kglui_interface::instance();
    const int32_t w = main_view_.get_width();
    const int32_t h = main_view_.get_height();
    root->clear_screen_areas();
    root->add_screen_area({0, 0, w / 2, h});
    root->add_screen_area({0, 0, w, h});
    root->add_screen_area({w / 2, 0, w / 2, h});
    if (!orvane_dialog_list_.empty() && SDL_GetKeyboardFocus() != orvane_dialog_list_.front()->get_hwnd())
        orvane_dialog_list_.front()->set_focus();
}

void views::show(bool visible)
{
    const bool hide_outputs = orvane_model_ == nullptr ||
                              orvane_model_->local_orvane_data().orvane_type == 0 ||
                              orvane_model_->local_orvane_data().output_count() == 0;
    for (size_t i = orvane_dialog_list_.size(); i-- > 0;)
        orvane_dialog_list_[i]->show(i == 0 ? visible : (visible && !hide_outputs));
}

void views::draw()
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_", source_name, __LINE__))
        return;
    for (auto& dialog : orvane_dialog_list_)
        dialog->draw();
    if (!first_pass_done_)
    {
        first_pass_done_ = true;
        orvane_model_->start_output_fade(1.0);
    }
}

void views::set_fade_level(double level)
{
    for (auto& dialog : orvane_dialog_list_)
        dialog->set_fade_level(level);
}

void views::set_vsync(bool on)
{
    vsync_ = on;
    for (auto& dialog : orvane_dialog_list_)
    {
        krel::gl::gl_context* context = dialog->get_context();
        if (context->make_current() && context->get_vsync() != on)
            context->set_vsync(on);
    }
}

bool views::is_main_window_foreground() const
{
    if (orvane_dialog_list_.empty())
        return SDL_GetKeyboardFocus() == nullptr;
    return orvane_dialog_list_.front()->is_foreground();
}

bool views::is_main_window_fullscreen() const
{
    if (orvane_dialog_list_.empty())
        return false;
    SDL_Window* window = orvane_dialog_list_.front()->get_hwnd();
    if (window == nullptr)
        return false;
    SDL_Rect desktop{};
    SDL_GetDisplayBounds(0, &desktop);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    return x == desktop.x && y == desktop.y && w == desktop.w && h == desktop.h;
}

bool views::bring_main_window_to_front()
{
    if (orvane_dialog_list_.empty() || !orvane_dialog_list_.front()->has_window())
        return false;
    return orvane_dialog_list_.front()->set_foreground();
}

void views::use_display_resolution_for_controller()
{
    const krel::display_layout layout = get_display_layout();
    if (layout.empty() || layout.front().heads.empty() || orvane_model_ == nullptr)
        return;
    const krel::display_head& head = layout.front().heads.front();
    if (head.width == 0 || head.height == 0)
        return;
    krel::ui_options options = orvane_model_->local_orvane_data().ui;
    options.controller_resolution_x = head.width;
    options.controller_resolution_y = head.height;
    orvane_model_->local_orvane_data().set_ui_options(options);
}

void views::update_controller()
{
    if (krel::report_assertion(orvane_controller_ != nullptr, "orvane_controller_", source_name, __LINE__))
        orvane_controller_->update();
}

void views::refresh_menu(int32_t id)
{
    if (krel::report_assertion(orvane_controller_ != nullptr, "orvane_controller_", source_name, __LINE__))
        orvane_controller_->refresh(id);
}

void views::refresh_controller()
{
    if (krel::report_assertion(orvane_controller_ != nullptr, "orvane_controller_", source_name, __LINE__))
        orvane_controller_->refresh_all();
}

void views::save_workspace(int32_t slot)
{
    if (krel::report_assertion(orvane_controller_ != nullptr, "orvane_controller_", source_name, __LINE__))
        orvane_controller_->save_workspace(slot);
}

std::string views::get_ui_state(const std::vector<int32_t>& ids)
{
    return orvane_controller_ != nullptr ? orvane_controller_->get_ui_state(ids) : std::string();
}

void views::update_cursor()
{
    if (!orvane_dialog_list_.empty())
        orvane_dialog_list_.front()->update_cursor();
}
} // namespace velkran
