// The root's persistence and whole-layout operations: the settings document,
// the workspaces, the UI-state document, the UI area and its system zoom,
// gathering windows into view and saving pictures of them.
#include "krel/file_utils.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_vbo.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/file_browser_constants.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/string_utils.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/kglui_interface";
constexpr int32_t resized_event = 9;
constexpr int32_t workspace_slots = 5;

void expect(std::istream& is, const std::string& closing)
{
    std::string token;
    is >> token;
    report_assertion(token == closing, ("token == \"" + closing + "\"").c_str(), source_file, __LINE__);
}

// The last top container with the id (the front-most of several).
container* last_with_id(const std::vector<container*>& tops, int32_t id)
{
    if (id == invalid_id)
        return nullptr;
    container* found = nullptr;
    for (container* top : tops)
        if (top != nullptr && top->id_ == id)
            found = top;
    return found;
}

int32_t trunc_int(double value)
{
    return int32_t(std::trunc(value));
}

// The bookmark items of a <file_dialog_bookmarks> element whose opening tag
// was read.
std::vector<place_entry> read_bookmarks(std::istream& is)
{
    std::vector<place_entry> read;
    std::string token;
    while (is >> token && token != "</file_dialog_bookmarks>")
    {
        if (token != "<bookmark_item>")
            continue;
        // Bookmarks are no quick place: their kind stays apart from the quick places' kinds.
        place_entry entry{{}, {}, -1};
        while (is >> token && token != "</bookmark_item>")
        {
            if (token == "<name>")
                entry.name = string_utils::read_until_close_tag(is, "</name>");
            else if (token == "<path>")
                entry.path = string_utils::read_until_close_tag(is, "</path>");
        }
        read.push_back(std::move(entry));
    }
    return read;
}

void remember_sizes(container* c)
{
    c->old_size_ = c->size_;
    c->old_container_size_ = c->content_size_;
}

void remember_nested_sizes(container* c)
{
    for (item* child : c->items_)
    {
        if (child == nullptr || child->get_kind() != kind_container)
            continue;
        auto* nested = static_cast<container*>(child);
        if (!nested->auto_size_)
            remember_sizes(nested);
        remember_nested_sizes(nested);
    }
}

} // namespace

// ---------------------------------------------------------------- settings

std::ostream& kglui_interface::write_settings(std::ostream& os) const
{
    os << "<kglui_save_v2>\n";
    os << "<zui_zoom> " << zui_zoom << " </zui_zoom> ";
    os << "<zui_pan> " << zui_pan.x() << " " << zui_pan.y() << " </zui_pan> ";
    os << "<system_zoom> " << system_zoom << " </system_zoom> ";
    os << "<snap_dist> " << snap_dist << " </snap_dist> ";
    os << "<widget_opacity_v2> " << widget_opacity << " </widget_opacity_v2> ";
    os << "<global_brightness_v2> " << std::max(1.0f, global_brightness) << " </global_brightness_v2> ";
    os << "<color_brightness_v2> " << color_brightness << " </color_brightness_v2> ";
    os << "\n<file_dialog_bookmarks>\n";
    for (const place_entry& entry : file_dialog_bookmarks())
    {
        os << "<bookmark_item>\n";
        os << "<name>\n" << entry.name << "\n</name>\n";
        os << "<path>\n" << entry.path << "\n</path>\n";
        os << "</bookmark_item>\n";
    }
    os << "</file_dialog_bookmarks>\n ";
    for (const std::string& text : workspaces_)
        os << "\n<kglui_wp>\n" << text << "\n</kglui_wp>\n";
    os << "</kglui_save_v2>\n";
    return os;
}

namespace
{

// The zoom, pan and snap values both forms of the settings document carry.
bool read_view_setting(kglui_interface& root, const std::string& token, std::istream& is)
{
    if (token == "<zui_zoom>")
    {
        float zoom = 0.0f;
        is >> zoom;
        if (zoom >= 0.5f && zoom <= 4.0f)
            root.zui_zoom = zoom;
        expect(is, "</zui_zoom>");
    }
    else if (token == "<zui_pan>")
    {
        is >> root.zui_pan.x() >> root.zui_pan.y();
        expect(is, "</zui_pan>");
    }
    else if (token == "<system_zoom>")
    {
        float zoom = 0.0f;
        is >> zoom;
        root.set_ui_zoom(zoom);
        expect(is, "</system_zoom>");
    }
    else if (token == "<snap_dist>")
    {
        is >> root.snap_dist;
        expect(is, "</snap_dist>");
    }
    else
        return false;
    return true;
}

} // namespace

std::istream& kglui_interface::read_settings(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token))
        return is;

    if (token == "<kglui_save_v2>")
    {
        int32_t n = 0;
        while (is.good())
        {
            if (token == "</kglui_save_v2>")
                break;
            if (!(is >> token))
                break;
            if (read_view_setting(*this, token, is))
                continue;
            if (token == "<widget_opacity_v2>")
            {
                is >> widget_opacity;
                expect(is, "</widget_opacity_v2>");
            }
            else if (token == "<global_brightness_v2>")
            {
                is >> global_brightness;
                expect(is, "</global_brightness_v2>");
            }
            else if (token == "<color_brightness_v2>")
            {
                is >> color_brightness;
                expect(is, "</color_brightness_v2>");
            }
            else if (token == "<file_dialog_bookmarks>")
            {
                file_dialog_bookmarks() = read_bookmarks(is);
            }
            else if (token == "<kglui_wp>")
            {
                // The text is the first non-empty line; a stream that ends
                // first ends the element.
                std::string line;
                std::getline(is, line);
                while (line.empty() && std::getline(is, line))
                {
                }
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                bool closed = line.find("</kglui_wp>") != std::string::npos;
                if (!closed && !line.empty() && n < workspace_slots)
                {
                    workspaces_[size_t(n)] = line;
                    std::string closing;
                    is >> closing;
                    closed = closing.find("</kglui_wp>") != std::string::npos;
                }
                report_assertion(closed, "token.find( \"</kglui_wp>\" ) != ::std::string::npos", source_file,
                                 __LINE__);
                ++n;
            }
        }
        report_assertion(token == "</kglui_save_v2>", "token == \"</kglui_save_v2>\"", source_file, __LINE__);
        apply_workspace(0);
        return is;
    }

    if (token == "<kglui>")
    {
        while (is.good())
        {
            if (token == "</kglui>")
                break;
            if (!(is >> token))
                break;
            if (read_view_setting(*this, token, is))
                continue;
            if (token == "<text_color>")
            {
                is >> text_color[0] >> text_color[1] >> text_color[2];
                expect(is, "</text_color>");
            }
            else if (token == "<widget_opacity>")
            {
                is >> widget_opacity;
                expect(is, "</widget_opacity>");
            }
            else if (token == "<widget_pos>")
            {
                int32_t id = 0, x = 0, y = 0;
                is >> id >> x >> y;
                if (item* it = find_item_by_id(id, 0))
                    it->set_position(x, y);
                expect(is, "</widget_pos>");
            }
            else if (token == "<widget_visibility>")
            {
                int32_t id = 0, flag = 0;
                is >> id >> flag;
                if (item* it = find_item_by_id(id, 0); it != nullptr && it->get_kind() == kind_container)
                {
                    if (flag != 0)
                        static_cast<container*>(it)->show();
                    else
                        static_cast<container*>(it)->hide();
                }
                expect(is, "</widget_visibility>");
            }
        }
        report_assertion(token == "</kglui>", "token == \"</kglui>\"", source_file, __LINE__);
        is.clear();
        is.seekg(start);
    }
    return is;
}

// -------------------------------------------------------------- workspaces

bool kglui_interface::save_workspace(int32_t slot)
{
    if (uint32_t(slot) >= uint32_t(workspace_slots))
        return false;
    std::ostringstream os;
    os << "<kglui_workspace> ";
    for (const container* top : top_containers_)
    {
        if (top == nullptr || top->id_ == invalid_id)
            continue;
        const int32_t id = top->id_;
        const vector2i size = top->get_size();
        os << "<widget_pos> " << id << " " << top->position_.x() << " " << top->position_.y() << " "
           << "</widget_pos> ";
        os << "<widget_size> " << id << " " << size.x() << " " << size.y() << " "
           << "</widget_size> ";
        os << "<widget_visibility> " << id << " " << top->visible_ << " "
           << "</widget_visibility> ";
        if (top->has_unfold_button_)
            os << " <widget_fold> " << id << " " << top->unfold_on_ << " "
               << " </widget_fold> ";
        os << " <widget_mini> " << id << " " << top->minimised_ << " "
           << " </widget_mini> ";
        os << " <widget_maxi> " << id << " " << top->maximised_ << " "
           << " </widget_maxi> ";
    }
    os << "</kglui_workspace> ";
    workspaces_[size_t(slot)] = os.str();
    return true;
}

bool kglui_interface::apply_workspace(int32_t slot)
{
    if (uint32_t(slot) >= uint32_t(workspace_slots))
        return false;
    std::istringstream is(workspaces_[size_t(slot)]);
    std::string token;
    if (!(is >> token) || token != "<kglui_workspace>")
    {
        is = std::istringstream(std::string(default_workspaces[size_t(slot)]));
        token.clear();
        if (!(is >> token) || token != "<kglui_workspace>")
            return false;
    }
    while (is.good())
    {
        if (token == "</kglui_workspace>")
            break;
        if (!(is >> token))
            break;
        if (token == "<widget_pos>")
        {
            int32_t id = invalid_id;
            double x = 0.0, y = 0.0;
            is >> id >> x >> y;
            if (container* top = last_with_id(top_containers_, id))
            {
                top->set_position(trunc_int(x), trunc_int(y));
            }
            else if (id != invalid_id)
            {
                // A page docked in a tab widget comes out as its own window.
                item* page = find_item_by_id(id, item_type::widget);
                container* owner = page != nullptr ? static_cast<widget*>(page)->owner_ : nullptr;
                if (owner != nullptr && owner->get_type() == item_type::tab_widget)
                {
                    static_cast<tab_widget*>(owner)->toggle_tab_floating(id);
                    page->set_position(trunc_int(x), trunc_int(y));
                }
            }
            expect(is, "</widget_pos>");
        }
        else if (token == "<widget_size>")
        {
            int32_t id = invalid_id;
            double w = 0.0, h = 0.0;
            is >> id >> w >> h;
            container* top = last_with_id(top_containers_, id);
            if (top != nullptr && (!top->auto_size_ || top->maximisable_))
            {
                const bool automatic = top->auto_size_;
                top->set_size(trunc_int(w), trunc_int(h));
                top->send_container_event(resized_event);
                top->set_auto_size(automatic);
            }
            expect(is, "</widget_size>");
        }
        else if (token == "<widget_visibility>")
        {
            int32_t id = invalid_id, flag = 0;
            is >> id >> flag;
            if (container* top = last_with_id(top_containers_, id))
                top->set_visible(flag != 0);
            expect(is, "</widget_visibility>");
        }
        else if (token == "<widget_fold>")
        {
            int32_t id = invalid_id, flag = 0;
            is >> id >> flag;
            container* top = last_with_id(top_containers_, id);
            if (top != nullptr && top->has_unfold_button_ && top->unfold_on_ != (flag != 0))
                top->toggle_unfold();
            expect(is, "</widget_fold>");
        }
        else if (token == "<widget_mini>")
        {
            int32_t id = invalid_id, flag = 0;
            is >> id >> flag;
            if (container* top = last_with_id(top_containers_, id))
            {
                if (flag != 0)
                    top->minimise();
                else
                    top->restore();
            }
            expect(is, "</widget_mini>");
        }
        else if (token == "<widget_maxi>")
        {
            int32_t id = invalid_id, flag = 0;
            is >> id >> flag;
            if (container* top = last_with_id(top_containers_, id))
                top->maximised_ = flag != 0;
            expect(is, "</widget_maxi>");
        }
    }
    if (token == "</kglui_workspace>")
    {
        keep_windows_on_screen();
        process_events();
        return true;
    }
    report_assertion(false, "token == \"</kglui_workspace>\"", source_file, __LINE__);
    return false;
}

void kglui_interface::keep_windows_on_screen()
{
    // A layout saved on a larger screen (or a preset made for one) would
    // leave windows out of reach: each shown window is moved, never resized,
    // until it lies on the screen, its top left first.
    if (screen_width_ <= 0 || screen_height_ <= 0)
        return;
    for (container* top : top_containers_)
    {
        if (top == nullptr || !top->is_visible())
            continue;
        const vector2i size = top->get_size();
        const int32_t x = std::max(0, std::min(top->position_.x(), screen_width_ - size.x()));
        const int32_t y = std::max(0, std::min(top->position_.y(), screen_height_ - size.y()));
        if (x != top->position_.x() || y != top->position_.y())
            top->set_position(x, y);
    }
}

void kglui_interface::reset_workspaces()
{
    for (size_t i = 0; i < workspaces_.size(); ++i)
        workspaces_[i] = std::string(default_workspaces[i]);
}

// ---------------------------------------------------------------- UI state

std::ostream& kglui_interface::write_ui_state(std::ostream& os, const std::vector<int32_t>& ids)
{
    os << "<kglui_interface>\n";
    if (!ids.empty())
    {
        os << "<container_ids> ";
        for (int32_t id : ids)
            os << "<id> " << id << " </id> ";
        os << "</container_ids>\n";
        for (int32_t id : ids)
        {
            item* it = find_item_by_id_uncached(id, 0);
            if (it == nullptr)
                continue;
            os << "<item_base> " << it->id_ << " ";
            it->write(os);
            os << " </item_base>\n";
        }
    }
    else
    {
        os << "<container_ids> "
           << "</container_ids>\n";
        for (const container* top : top_containers_)
        {
            os << "<container_base> ";
            top->write(os);
            os << " </container_base>\n";
        }
    }
    os << "<global_key>\n";
    for (const key_entry& entry : application_keys_)
    {
        os << "<gk_ski> "
           << "<ski>\n";
        os << "</key> " << uint32_t(entry.key) << "</ski_kms> ";
        key_modifiers_state modifiers;
        modifiers.ctrl_down = entry.ctrl;
        modifiers.alt_down = entry.alt;
        modifiers.shift_down = entry.shift;
        write_key_modifiers_state(os, modifiers);
        os << "</ei> " << entry.event_id << "</aks> " << entry.action_mask << "\n</ski>\n";
        os << "</gk_ski>\n";
    }
    os << "</global_key>\n>";
    os << "<widget_opacity_v2> " << widget_opacity << " </widget_opacity_v2> ";
    os << "</kglui_interface>\n";
    return os;
}

// ------------------------------------------------------- area and the zoom

void kglui_interface::set_ui_zoom(float zoom)
{
    system_zoom = std::max(1.0f, zoom);
    const int32_t cx = screen_width_ / 2;
    const int32_t cy = screen_height_ / 2;
    system_offset_ = {0, 0};
    system_offset_ = {int32_t(std::trunc(-double(cx) / double(system_zoom) + double(cx))),
                      int32_t(std::trunc(-double(cy) / double(system_zoom) + double(cy)))};
}

void kglui_interface::set_screen_size(int32_t width, int32_t height)
{
    screen_width_ = width;
    screen_height_ = height;
    set_ui_zoom(system_zoom);
    const double s = double(system_zoom);
    if (menu_ != nullptr)
        menu_->set_size(int32_t(std::trunc(std::ceil(double(width) / std::max(s, 0.0)))) + 1,
                        menu_->get_size().y());
    if (status_bar_ != nullptr)
    {
        const int32_t cx = width / 2;
        const int32_t cy = height / 2;
        const int32_t bx = int32_t(std::trunc((0.0 - cx) / s + cx)) - system_offset_.x();
        const int32_t by = int32_t(std::trunc((double(height) - cy) / s + cy)) - system_offset_.y();
        const int32_t right = int32_t(std::trunc((double(width) - cx) / s + cx)) - system_offset_.x();
        const int32_t bar_height = status_bar_->get_size().y();
        status_bar_->set_position(bx, by - bar_height);
        status_bar_->set_size(right, bar_height);
    }
}

void kglui_interface::set_widget_opacity(float opacity)
{
    widget_opacity = std::clamp(opacity, 0.0f, 1.0f);
}

void kglui_interface::set_zui_zoom(float zoom)
{
    if (zoom >= 0.5f && zoom <= 4.0f)
        zui_zoom = zoom;
}

void kglui_interface::gather_windows()
{
    const float s = std::max(0.1f, zui_zoom * system_zoom);
    const int32_t cx = screen_width_ / 2;
    const int32_t cy = screen_height_ / 2;
    const vector2i o = zui_pan + system_offset_;
    const int32_t ex = int32_t(std::trunc(double(screen_width_ - cx) / double(s) + cx)) - o.x();
    const int32_t ey = int32_t(std::trunc(double(screen_height_ - cy) / double(s) + cy)) - o.y();
    const int32_t top_limit = menu_ != nullptr ? menu_->get_size().y() : 0;
    for (container* top : top_containers_)
    {
        if (top == nullptr)
            continue;
        const vector2i size = top->get_size();
        int32_t x = top->position_.x();
        int32_t y = top->position_.y();
        if (x < 0)
            x = 0;
        else if (x + size.x() > ex)
            x = ex - size.x();
        if (y <= top_limit)
            y = top_limit;
        else if (y + size.y() > ey)
            y = ey - size.y();
        top->set_position(x, y);
    }
}

void kglui_interface::take_screenshots(bool all)
{
    glDisable(GL_LIGHTING);
    gl::state_keeper depth_keeper(gl::gs_depth_test);
    gl::state_keeper blend_keeper(gl::gs_blend);
    gl::state_keeper source_keeper(gl::gs_blend_src);
    gl::state_keeper destination_keeper(gl::gs_blend_dst);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::scissor* clip = gl::scissor::instance();
    clip->set_suspended(true);
    glDisable(GL_SCISSOR_TEST);

    set_drawing_mode(2);
    set_draw_color(2, 1.0f, 1.0f, false);
    const float brightness = global_brightness;
    global_brightness = 1.0f;
    if (current_program_ != nullptr && current_program_->is_loaded())
        current_program_->set_parameter_1d(2, 1.0f);

    gl::gl_vbo::delete_pending();
    file_utils::make_directories("screenshots", true);

    const std::vector<container*> tops = top_containers_;
    for (size_t i = all ? 0 : (tops.empty() ? 0 : tops.size() - 1); i < tops.size(); ++i)
    {
        container* top = tops[i];
        if (top == nullptr || top->label_.empty())
            continue;
        const vector2i size = top->get_size();
        if (size.x() <= 0 || size.y() <= 0)
            continue;
        const vector2i position = top->position_;
        const bool visible = top->visible_;
        top->set_position(0, 0);
        top->visible_ = true;
        top->fade_alpha_ = 1.0f;
        top->save_snapshot(std::string("screenshots") + "/");
        top->visible_ = visible;
        top->set_position(position.x(), position.y());
    }

    release_program();
    clip->set_suspended(false);
    glDepthFunc(GL_LESS);
    // The brightness the interface had: the pictures are taken at 1 only.
    global_brightness = brightness;
    for (gl::cg::fragment_program* program : {rectangle_program_.get(), ui_program_.get()})
        if (program->is_loaded())
            program->set_parameter_1d(2, get_brightness_boost());
}

// --------------------------------------------------------------- container

void container::save_restore_sizes()
{
    remember_sizes(this);
    remember_nested_sizes(this);
}

} // namespace krel::kglui
