#include "krel/gl/ui/kglui/kglui_interface.h"

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vbo.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/color_picker.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_program_source.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/kglui_interface";
constexpr float modal_fade_top = 0.7f;
constexpr double tooltip_delay_ms = 500.0;
constexpr int32_t pop_up_closed_event = 23;

// Parameter numbers of the UI program.
enum ui_parameter
{
    colorize_parameter = 1,
    global_brightness_parameter = 2,
    color_brightness_parameter = 3,
    intensity_parameter = 4,
    textured_parameter = 5,
    text_size_parameter = 6,
    text_flag_parameter = 7,
    kernel_parameter = 8,
};

bool is_loaded(const gl::cg::fragment_program* program)
{
    return program != nullptr && program->is_loaded();
}

vector2i texture_size(const gl::texture& texture)
{
    if (auto* ui = dynamic_cast<const gl::texture_ui*>(&texture))
        return {ui->get_scaled_width(), ui->get_scaled_height()};
    return {texture.get_width(), texture.get_height()};
}

} // namespace

// -------------------------------------------------------------- life cycle

kglui_interface::kglui_interface()
    : mouse_listeners_mutex_(std::make_shared<std::recursive_mutex>()),
      key_listeners_mutex_(std::make_shared<std::recursive_mutex>()),
      rectangle_program_(std::make_unique<gl::cg::fragment_program>()),
      ui_program_(std::make_unique<gl::cg::fragment_program>()), loader_(std::make_unique<kglui_loader>())
{
    font_manager* fonts = font_manager::instance();
    default_font_.name = fonts->default_font_name_;
    default_font_.size = fonts->default_font_size_;
    default_font_.scale = 1.0f;
    default_font_.distance_field = false;
}

kglui_interface::~kglui_interface()
{
    if (font_manager::has_instance())
        font_manager::instance()->set_text_program_scheme({});
    // The items the root deletes must not call back into it.
    focus_item_ = nullptr;
    hover_item_ = nullptr;
    drop_target_ = nullptr;
    pop_up_ = nullptr;
    active_menu_ = nullptr;
    for (size_t i = 0; i < top_containers_.size(); ++i)
    {
        delete top_containers_[i];
        top_containers_[i] = nullptr;
    }
    top_containers_.clear();
    for (message_box* box : modal_boxes_)
        delete box;
    modal_boxes_.clear();
    delete tooltip_;
    tooltip_ = nullptr;
    delete menu_;
    menu_ = nullptr;
    delete status_bar_;
    status_bar_ = nullptr;
    loader_.reset();
}

// ---------------------------------------------------------- top containers

void kglui_interface::add_top_container(container* top_container)
{
    if (top_container == nullptr)
        return;
    if (std::find(top_containers_.begin(), top_containers_.end(), top_container) != top_containers_.end())
    {
        top_container->show();
        return;
    }
    top_container->position_.y() = 16;
    top_container->placement_ = 0;
    top_containers_.push_back(top_container);
}

void kglui_interface::remove_top_container(container* top_container, bool destroy)
{
    auto found = std::find(top_containers_.begin(), top_containers_.end(), top_container);
    if (found == top_containers_.end())
        return;
    top_containers_.erase(found);
    if (destroy)
        delete top_container;
}

void kglui_interface::set_foreground_container(container* top_container)
{
    if (!report_assertion(top_container != nullptr, "top_container != 0", source_file, __LINE__,
                          "kglui_interface::set_foreground_container : invalid top container"))
        return;
    if (!top_containers_.empty() && top_containers_.back() == top_container)
        return;
    auto found = std::find(top_containers_.rbegin(), top_containers_.rend(), top_container);
    if (found == top_containers_.rend())
        return;
    for (size_t i = size_t(std::distance(found, top_containers_.rend()) - 1); i + 1 < top_containers_.size();
         ++i)
        std::swap(top_containers_[i], top_containers_[i + 1]);
    top_container->set_visible(true);
    if (top_container != focus_item_)
        move_focus(top_container);
}

container* kglui_interface::get_top_container() const
{
    return top_containers_.empty() ? nullptr : top_containers_.back();
}

void kglui_interface::hide_all_top_containers()
{
    const std::vector<container*> snapshot = top_containers_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        (*it)->hide();
}

void kglui_interface::set_top_containers_visible(bool visible)
{
    // Showing brings each to the front; walking a copy keeps their order.
    const std::vector<container*> snapshot = top_containers_;
    for (container* top_container : snapshot)
        top_container->set_visible(visible);
}

void kglui_interface::set_hidden(bool hidden)
{
    hidden_ = hidden;
    if (!hidden)
        return;
    for (container* top_container : top_containers_)
        top_container->fade_alpha_ = 0.0f;
    for (message_box* box : modal_boxes_)
        box->fade_alpha_ = 0.0f;
}

void kglui_interface::cycle_top_containers(bool forward)
{
    if (top_containers_.size() < 2 || hidden_)
        return;
    for (int assert_loop_counter = 0;; ++assert_loop_counter)
    {
        if (!report_assertion(assert_loop_counter < 100, "assert_loop_counter < 100", source_file, __LINE__))
            return;
        container* moved = nullptr;
        if (forward)
        {
            moved = top_containers_.front();
            top_containers_.erase(top_containers_.begin());
            top_containers_.push_back(moved);
        }
        else
        {
            moved = top_containers_.back();
            top_containers_.pop_back();
            top_containers_.insert(top_containers_.begin(), moved);
        }
        if (moved->is_visible_in_tree())
            return;
    }
}

// ------------------------------------------------- boxes, pop-up, fixed layer

void kglui_interface::move_focus(item* it)
{
    item* old = focus_item_;
    if (old != nullptr)
        old->on_focus_out(it);
    focus_item_ = it;
    if (it != nullptr)
        it->on_focus_in(it);
}

void kglui_interface::show_modal(message_box* box, bool centre)
{
    if (box == nullptr)
        return;
    if (!ui_enabled_)
        box->fade_alpha_ = 0.0f;
    if (box != focus_item_)
        move_focus(box);
    set_active_pop_up(nullptr);
    menu_mode_ = false;
    if (active_menu_ != nullptr)
        active_menu_->show();
    active_menu_ = nullptr;
    modal_ = box->modal_;
    if (centre)
        center_on_screen(box);
    modal_boxes_.push_back(box);
    // A run without an operator shows in its log what it asked; nobody
    // answers for the operator.
    const char* ci = std::getenv("CI");
    const char* unattended = std::getenv("KREL_NONINTERACTIVE");
    if ((ci != nullptr && *ci != '\0') || (unattended != nullptr && std::string(unattended) == "1"))
        log_manager::instance()->add_message("Message box shown: " + box->title_ + " | " + box->text_,
                                             log_level_info, "", timing::date_time(timing::date_time::now),
                                             "");
}

void kglui_interface::set_active_pop_up(container* pop_up)
{
    container* previous = pop_up_;
    pop_up_ = pop_up;
    if (previous != nullptr)
    {
        previous->hide();
        previous->send_container_event(pop_up_closed_event);
    }
    if (pop_up != nullptr)
    {
        if (pop_up != focus_item_)
            move_focus(pop_up);
        pop_up->show();
    }
}

void kglui_interface::set_menu(menu* menu_bar)
{
    if (menu_bar != menu_)
        delete menu_;
    menu_ = menu_bar;
    if (menu_ == nullptr)
        return;
    menu_->set_position(0, 0);
    menu_->set_zoomable(false, false);
    menu_->set_size(screen_width_, menu_->get_size().y());
}

void kglui_interface::set_status_bar(status_bar* bar)
{
    if (bar != status_bar_)
        delete status_bar_;
    status_bar_ = bar;
    if (status_bar_ == nullptr)
        return;
    status_bar_->set_position(0, screen_height_ - status_bar_->get_size().y());
    status_bar_->set_zoomable(false, false);
    status_bar_->set_size(screen_width_, status_bar_->get_size().y());
}

void kglui_interface::set_status_message(const std::string& text)
{
    if (status_bar_ != nullptr && status_bar_->get_message_label() != nullptr)
        status_bar_->get_message_label()->set_label(text);
}

void kglui_interface::center_on_screen(container* box)
{
    if (box == nullptr)
        return;
    const int32_t w = screen_width_;
    const int32_t h = screen_height_;
    const double ratio = double(w) / double(h);
    auto near_ratio = [ratio](double r) { return std::abs(ratio - r) <= 0.1; };
    const int32_t centre_x =
        (near_ratio(32.0 / 9.0) || near_ratio(16.0 / 5.0) || near_ratio(8.0 / 3.0)) ? w / 4 : w / 2;
    const double zoom = std::max(0.1, double(zui_zoom) * double(system_zoom));
    const int32_t cx = w / 2;
    const int32_t cy = h / 2;
    const int32_t x = int32_t((double(centre_x) - cx) / zoom + cx) - zui_pan.x() - system_offset_.x();
    const int32_t y = int32_t((double(h / 2) - cy) / zoom + cy) - zui_pan.y() - system_offset_.y();
    const vector2i size = box->get_size();
    box->set_position(x - size.x() / 2, y - size.y() / 2);
}

// ------------------------------------------------------------ colour picker

void kglui_interface::show_color_picker(const std::string& title, const color& initial, int32_t target_id,
                                        const std::string& target_name, int32_t second_id,
                                        const std::string& second_name)
{
    if (color_picker_ == nullptr)
    {
        auto* holder = new widget("Color Picker", invalid_id, false, true, false, {50, 50});
        holder->update_bar_size();
        color_picker_ = new color_picker("", invalid_id);
        holder->add_item(color_picker_);
        add_top_container(holder);
    }
    container* holder = color_picker_->get_parent();
    if (!report_assertion(holder != nullptr && color_picker_ != nullptr,
                          "color_picker_container != 0 && color_picker_ != 0", source_file, __LINE__))
        return;
    holder->show();
    set_foreground_container(holder);
    holder->set_label(title);
    color_picker_->c_id_ = target_id;
    color_picker_->c_sid_ = target_name;
    color_picker_->lb_id_ = second_id;
    color_picker_->lb_sid_ = second_name;
    set_color_picker_color(initial);
}

void kglui_interface::set_color_picker_color(const color& value)
{
    if (color_picker_ != nullptr)
        color_picker_->set_color(value);
}

void kglui_interface::push_color_picker_color(const color& value)
{
    if (color_picker_ == nullptr)
        return;
    set_color_picker_color(value);
    color_picker_->send_color_event(true);
}

void kglui_interface::hide_color_picker()
{
    if (color_picker_ != nullptr && color_picker_->get_parent() != nullptr)
        color_picker_->get_parent()->hide();
}

bool kglui_interface::is_color_picker_in_front() const
{
    if (color_picker_ == nullptr || color_picker_->get_parent() == nullptr)
        return false;
    container* holder = color_picker_->get_parent();
    return holder->visible_ && get_top_container() == holder;
}

// -------------------------------------------------------- drawing services

void kglui_interface::set_program_parameter(gl::cg::fragment_program& program, int32_t id, float value)
{
    if (program.is_loaded())
        program.set_parameter_1d(id, value);
}

void kglui_interface::init_ui_programs()
{
    if (ui_program_->is_loaded())
        return;
    const gl::program_text rectangle = kglui_fp_program(texture_form::rectangle);
    const gl::program_text texture_2d = kglui_fp_program(texture_form::texture_2d);
    rectangle_program_->load(rectangle.source, rectangle.entry);
    ui_program_->load(texture_2d.source, texture_2d.entry);
    for (gl::cg::fragment_program* program : {rectangle_program_.get(), ui_program_.get()})
    {
        set_program_parameter(*program, global_brightness_parameter, get_brightness_boost());
        set_program_parameter(*program, color_brightness_parameter, color_brightness);
    }
    if (ui_program_->is_loaded())
        ui_program_->set_parameter_3d(kernel_parameter, 0.0f, 0.0f, 0.0f);
    current_program_ = rectangle_program_.get();

    // Text drawn while the interface draws goes through these programs:
    // distance fields in mode 3, bitmap atlases (rectangle textures) through
    // the rectangle program in the text colour mode.
    font_manager::text_program_scheme scheme;
    scheme.begin = [this](bool distance_field)
    {
        if (drawing_mode_ == 0)
            return false;
        gl::cg::fragment_program* program = distance_field ? ui_program_.get() : rectangle_program_.get();
        if (!program->is_loaded())
            return false;
        mode_before_text_ = drawing_mode_;
        if (distance_field)
        {
            set_drawing_mode(3);
            return true;
        }
        set_drawing_mode(1);
        set_program_parameter(*program, colorize_parameter, 5.0f);
        set_program_parameter(*program, intensity_parameter, 1.0f);
        set_program_parameter(*program, textured_parameter, 0.0f);
        set_program_parameter(*program, global_brightness_parameter, get_brightness_boost());
        return true;
    };
    scheme.end = [this] { set_drawing_mode(mode_before_text_); };
    font_manager::instance()->set_text_program_scheme(std::move(scheme));
}

void kglui_interface::init_skin_and_font(const std::string& directory)
{
    skin_.load(directory);
    font_manager* fonts = font_manager::instance();
    default_font_.name = fonts->default_font_name_;
    default_font_.size = fonts->default_font_size_;
    default_font_.scale = 1.0f;
    default_font_.distance_field = false;
    fonts->get_font(default_font_);
    init_ui_programs();
}

void kglui_interface::reload_skin(const std::string& directory)
{
    skin_.load(directory);
}

void kglui_interface::release_program()
{
    gl::cg::fragment_program* program = drawing_mode_ == 1   ? rectangle_program_.get()
                                        : drawing_mode_ >= 2 ? ui_program_.get()
                                                             : nullptr;
    if (is_loaded(program))
        program->disable();
    drawing_mode_ = 0;
    current_program_ = nullptr;
}

void kglui_interface::set_drawing_mode(int32_t mode)
{
    if (mode != drawing_mode_)
        release_program();
    switch (mode)
    {
    case 0:
        current_program_ = nullptr;
        break;
    case 1:
        if (rectangle_program_->is_loaded())
        {
            rectangle_program_->enable();
            drawing_mode_ = 1;
            current_program_ = rectangle_program_.get();
        }
        break;
    case 2:
        if (ui_program_->is_loaded())
        {
            ui_program_->enable();
            drawing_mode_ = 2;
            current_program_ = ui_program_.get();
        }
        break;
    case 3:
        if (ui_program_->is_loaded())
        {
            ui_program_->set_parameter_1d(colorize_parameter, 6.0f);
            ui_program_->set_parameter_1d(text_size_parameter, text_parameter_);
            ui_program_->set_parameter_1d(text_flag_parameter, text_flag_ ? 1.0f : 0.0f);
            ui_program_->enable();
            drawing_mode_ = 3;
            current_program_ = ui_program_.get();
        }
        break;
    default:
        break;
    }
}

void kglui_interface::set_draw_color(int32_t mode, float alpha, float brightness, bool textured)
{
    glColor4f(brightness * float(draw_color_[0]), brightness * float(draw_color_[1]),
              brightness * float(draw_color_[2]), alpha * float(draw_color_[3]));
    for (gl::cg::fragment_program* program : {rectangle_program_.get(), ui_program_.get()})
    {
        set_program_parameter(*program, colorize_parameter, float(mode));
        set_program_parameter(*program, intensity_parameter, brightness);
        set_program_parameter(*program, textured_parameter, textured ? 1.0f : 0.0f);
    }
}

void kglui_interface::set_draw_color(const color& value, int32_t mode, float alpha, float brightness,
                                     bool textured)
{
    glColor4f(brightness * float(value[0]), brightness * float(value[1]), brightness * float(value[2]),
              alpha * float(value[3]));
    if (!is_loaded(current_program_))
        return;
    current_program_->set_parameter_1d(colorize_parameter, float(mode));
    current_program_->set_parameter_1d(intensity_parameter, brightness);
    current_program_->set_parameter_1d(textured_parameter, textured ? 1.0f : 0.0f);
}

void kglui_interface::draw_text(font_manager::text_data& layout, float x, float y, const std::string& text,
                                float alpha, const font_description& font)
{
    set_draw_color(text_color, 5, alpha, 1.0f, false);
    font_manager* fonts = font_manager::instance();
    // A laid-out text is drawn again while it shows the same bytes.
    if (layout.text.size() == text.size() && layout.text == text && layout.vertices != nullptr)
        fonts->draw_text_data(layout, x, y);
    else
        layout = fonts->draw_text(text, x, y, font, 6);
}

void kglui_interface::push_ui_projection(int32_t width, int32_t height, bool zoomed)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glTranslatef(float(width / 2), float(height / 2), 0.0f);
    if (zoomed)
    {
        glScalef(zui_zoom, zui_zoom, 1.0f);
        glScalef(system_zoom, system_zoom, 1.0f);
        glTranslatef(float(-width / 2), float(-height / 2), 0.0f);
        glTranslatef(float(system_offset_.x()), float(system_offset_.y()), 0.0f);
        glTranslatef(float(zui_pan.x()), float(zui_pan.y()), 0.0f);
    }
    else
    {
        glScalef(system_zoom, system_zoom, 1.0f);
        glTranslatef(float(-width / 2), float(-height / 2), 0.0f);
        glTranslatef(float(system_offset_.x()), float(system_offset_.y()), 0.0f);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

vector2i kglui_interface::to_window_coordinates(const vector2i& point) const
{
    const double product = double(zui_zoom) * double(system_zoom);
    const double zoom = std::max(0.1, product);
    const double cx = screen_width_ / 2;
    const double cy = screen_height_ / 2;
    int32_t x = int32_t((double(point.x() + zui_pan.x() + system_offset_.x()) - cx) * zoom + cx);
    int32_t y = int32_t((double(point.y() + zui_pan.y() + system_offset_.y()) - cy) * zoom + cy);
    if (product != 1.0 || std::isnan(product))
    {
        ++x;
        ++y;
    }
    return {x, y};
}

float kglui_interface::get_brightness_boost() const
{
    return std::max(1.0f, global_brightness);
}

void kglui_interface::set_global_brightness(float brightness)
{
    global_brightness = brightness;
    if (is_loaded(current_program_))
        current_program_->set_parameter_1d(global_brightness_parameter, get_brightness_boost());
}

void kglui_interface::set_ui_enabled(bool enabled)
{
    ui_enabled_ = enabled;
    ui_enabled_changed_ = timing::get_time_ms();
}

// -------------------------------------------------------------------- draw

namespace
{

// A profiler scope and a GL debug group under one name.
class draw_scope
{
  public:
    explicit draw_scope(const std::string& name) : profile_(name), group_(name) {}

  private:
    monitoring::profiler_scope profile_;
    gl::debug_group_scope group_;
};

} // namespace

void kglui_interface::draw()
{
    draw_scope scope("kglui_interface::draw()");
    gl::state_keeper color_keeper(gl::gs_current_color);
    ++frame_counter_;
    if (!report_assertion(internal_events_.empty(), "internal_events_.empty()", source_file, __LINE__))
        internal_events_.clear();
    process_events();
    if (hidden_)
        return;

    glDisable(GL_LIGHTING);
    if (multisample_ && (!previous_multisample_ || first_frame_))
        glEnable(GL_MULTISAMPLE);
    else if (!multisample_ && (previous_multisample_ || first_frame_))
        glDisable(GL_MULTISAMPLE);
    previous_multisample_ = multisample_;

    gl::state_keeper depth_keeper(gl::gs_depth_test);
    gl::state_keeper blend_keeper(gl::gs_blend);
    gl::state_keeper source_keeper(gl::gs_blend_src);
    gl::state_keeper destination_keeper(gl::gs_blend_dst);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    set_drawing_mode(2);
    set_draw_color(2, 1.0f, 1.0f, false);

    // What lies behind a modal box darkens while it is up.
    const float brightness = global_brightness;
    bool faded = true;
    if (modal_)
    {
        if (modal_fade_ < modal_fade_top)
            modal_fade_ += 0.1f;
    }
    else if (modal_fade_ > 0.0f)
    {
        modal_fade_ = std::max(0.0f, modal_fade_ - 0.1f);
    }
    else
    {
        faded = false;
    }
    if (faded)
    {
        global_brightness = (1.0f - modal_fade_) * brightness;
        if (is_loaded(current_program_))
            current_program_->set_parameter_1d(global_brightness_parameter, get_brightness_boost());
    }

    gl::gl_vbo::delete_pending();
    const int32_t width = screen_width_;
    const int32_t height = screen_height_;
    push_ui_projection(width, height, true);

    static const char* const layer_names[] = {"background containers", "normal containers",
                                              "foreground containers"};
    for (int32_t layer = 0; layer < 3; ++layer)
    {
        draw_scope layer_scope(layer_names[layer]);
        for (size_t i = 0; i < top_containers_.size(); ++i)
        {
            container* top_container = top_containers_[i];
            if (top_container->layer_ != layer)
                continue;
            draw_scope container_scope(top_container->label_);
            top_container->draw_frame(top_container->position_, 1.0);
        }
    }

    size_t faded_boxes = modal_ && !modal_boxes_.empty() ? modal_boxes_.size() - 1 : modal_boxes_.size();
    for (size_t i = 0; i < faded_boxes;)
    {
        message_box* box = modal_boxes_[i];
        if (!box->armed_ && box->fade_alpha_ <= 0.0f)
        {
            modal_boxes_.erase(modal_boxes_.begin() + std::ptrdiff_t(i));
            delete box;
            --faded_boxes;
            continue;
        }
        box->draw_frame(box->position_, 1.0);
        ++i;
    }

    global_brightness = brightness;
    if (is_loaded(current_program_))
        current_program_->set_parameter_1d(global_brightness_parameter, std::max(1.0f, brightness));

    if (modal_ && !modal_boxes_.empty())
    {
        message_box* last = modal_boxes_.back();
        if (!last->armed_ && last->fade_alpha_ <= 0.0f)
        {
            modal_boxes_.pop_back();
            delete last;
            if (!modal_boxes_.empty())
            {
                message_box* below = modal_boxes_.back();
                modal_ = below->modal_;
                if (below != focus_item_)
                    move_focus(below);
            }
            else
            {
                modal_ = false;
            }
        }
        else
        {
            last->draw_frame(last->position_, 1.0);
        }
    }

    if (pop_up_ != nullptr && pop_up_->zoomable_)
    {
        draw_scope pop_up_scope("kglui_interface::draw() - pop up widget");
        pop_up_->draw_frame(pop_up_->position_, 1.0);
    }

    draw_tooltip(timing::get_time_ms());

    if (dragging_)
    {
        gl::texture* icon_texture = nullptr;
        if (skin_.get_texture(drag_icon_type_, drop_accepted_ ? 3 : 1, 0, icon_texture) &&
            icon_texture != nullptr && icon_texture->is_valid())
        {
            const vector2i size = texture_size(*icon_texture);
            set_drawing_mode(icon_texture->is_rectangle() ? 1 : 2);
            set_draw_color(0, 1.0f, 1.0f, true);
            if (is_loaded(current_program_))
                current_program_->set_parameter_sampler(0, icon_texture->get_id());
            icon_texture->draw(float(mouse_state_.position.x() - size.x() - 4),
                               float(mouse_state_.position.y()), float(size.x()), float(size.y()), false,
                               false, false);
            set_drawing_mode(2);
        }
    }

    if (menu_ != nullptr || status_bar_ != nullptr || pop_up_ != nullptr)
    {
        gl::pop_projection_and_modelview();
        push_ui_projection(width, height, false);
        if (menu_ != nullptr)
            menu_->draw_frame(menu_->position_, 1.0);
        if (pop_up_ != nullptr && !pop_up_->zoomable_)
            pop_up_->draw_frame(pop_up_->position_, 1.0);
        if (status_bar_ != nullptr)
            status_bar_->draw_frame(status_bar_->position_, 1.0);
    }

    release_program();

    if (global_brightness < 1.0f)
    {
        glColor4f(0.0f, 0.0f, 0.0f, 1.0f - global_brightness);
        glBegin(GL_QUADS);
        glVertex2f(0.0f, 0.0f);
        glVertex2f(float(width), 0.0f);
        glVertex2f(float(width), float(height));
        glVertex2f(0.0f, float(height));
        glEnd();
    }

    gl::pop_projection_and_modelview();
    first_frame_ = false;
}

void kglui_interface::draw_tooltip(int64_t now)
{
    if (tooltip_ == nullptr)
    {
        tooltip_ = new widget(" ", invalid_id, true, false, true, {0, 0});
        tooltip_->set_margin(0);
        tooltip_->set_spacing(0);
        label text("tooltip label", invalid_id);
        text.set_skin_type(15);
        text.set_auto_size(true);
        tooltip_->add(text);
        tooltip_->add_item(new icon("tooltip icon", invalid_id));
        tooltip_->hide();
        last_move_time_ = double(now);
    }

    bool prepare = true;
    if (!tooltip_forced_)
    {
        if (!mouse_state_.alt && double(now) - last_move_time_ <= tooltip_delay_ms)
        {
            tooltip_->hide();
            prepare = false;
        }
        else if (tooltip_shown_)
        {
            if (mouse_state_.type != 2)
                tooltip_->hide();
            prepare = false;
        }
    }

    if (prepare)
    {
        item* under_mouse = find_item_at(hit_test_options{false, true, true}, false);
        const std::string text = under_mouse != nullptr ? under_mouse->get_tooltip() : std::string();
        gl::texture* picture = under_mouse != nullptr ? under_mouse->get_tooltip_picture() : nullptr;
        const bool has_picture = picture != nullptr && picture->is_valid();

        if (item* text_item = tooltip_->get_child(0);
            text_item != nullptr && check_item_type(text_item, item_type::label))
        {
            text_item->set_label(text);
            text_item->set_visible(!text.empty());
        }
        if (item* icon_item = tooltip_->get_child(1);
            icon_item != nullptr && check_item_type(icon_item, item_type::icon))
        {
            auto* picture_icon = static_cast<icon*>(icon_item);
            if (has_picture)
            {
                picture_icon->set_texture(*picture, true);
                picture_icon->set_visible(true);
            }
            else
            {
                picture_icon->texture_ = std::make_unique<gl::texture_2d>(false);
                picture_icon->set_visible(false);
            }
        }
        if (!text.empty() || has_picture)
        {
            const vector2i size = tooltip_->get_size();
            int32_t x = mouse_state_.position.x();
            int32_t y = mouse_state_.position.y() + 20;
            if (x + size.x() > screen_width_)
                x = screen_width_ - size.x();
            if (y + size.y() > screen_height_)
                y = screen_height_ - size.y();
            tooltip_->set_position(x, y);
            tooltip_->show();
        }
        tooltip_shown_ = true;
        if (!tooltip_forced_ && mouse_state_.type != 2)
            tooltip_->hide();
    }

    tooltip_->draw_frame(tooltip_->position_, 1.0);
}

} // namespace krel::kglui
