#include "krel/gl/ui/kglui/combo.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/combo_drop_down.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/combo_impl";
constexpr int32_t selection_event = 13;
constexpr int32_t up_key = 38;
constexpr int32_t down_key = 40;

} // namespace

combo::combo(std::string tooltip, int32_t id) : item("", id)
{
    skin_type_ = 3;
    set_text_alignment(1, 0);
    int32_t width = 0;
    int32_t height = 0;
    kglui_interface::instance()->skin_.get_texture_size(arrow_skin_type_, 1, width, height);
    set_size(size_.x(), height);
    set_tooltip(tooltip);
}

combo::combo(const combo& other)
    : item(other), entries_(other.entries_), filtered_entries_(other.filtered_entries_),
      selected_index_(other.selected_index_), highlighted_index_(other.highlighted_index_),
      previous_index_(other.previous_index_), index_at_open_(other.index_at_open_),
      drop_down_height_(other.drop_down_height_), arrow_skin_type_(other.arrow_skin_type_),
      search_text_(other.search_text_), opens_upward_(other.opens_upward_), flags_(other.flags_)
{
    // The open pop-up belongs to the original alone: the copy starts closed.
}

combo::~combo()
{
    delete_pop_up();
}

int32_t combo::get_type() const
{
    return item_type::combo;
}

void combo::apply_event(const event& e)
{
    // The index comes from undo, redo or remote control: one that is not a
    // finite number within the int range is ignored rather than cast.
    if (e.id == id_ && e.et == selection_event && std::isfinite(e.ad) && e.ad >= double(INT32_MIN) &&
        e.ad <= double(INT32_MAX))
        set_selected_index(int32_t(std::trunc(e.ad)));
}

list* combo::get_drop_down() const
{
    return drop_down_;
}

void combo::send_selection_event()
{
    if (selected_index_ == previous_index_)
        return;
    auto selection = [this](int32_t index)
    {
        event e;
        e.type = item_type::combo;
        e.et = selection_event;
        e.id = id_;
        e.s_id = string_id_;
        const entry* chosen = get_entry(index);
        e.i = chosen != nullptr ? chosen->id : -1;
        e.s = chosen != nullptr ? chosen->name : std::string();
        e.ad = index;
        return e;
    };
    if (!confirm_action_)
    {
        send_event(selection(selected_index_));
        return;
    }
    kglui_interface* root = kglui_interface::instance();
    auto* box =
        new message_box("Confirmation Box", confirmation_message_, invalid_id, root->mouse_state_.position,
                        true, message_box::button_entry("OK", 1, selection(selected_index_), 13),
                        message_box::button_entry("Cancel", 0, selection(previous_index_), 27), nullptr);
    root->show_modal(box, false);
}

void combo::add_entry(const entry& value)
{
    entries_.push_back(value);
    if (selected_index_ < 0)
        set_selected_index(0);
}

void combo::remove_entry(int32_t index)
{
    if (index < 0 || index >= int32_t(entries_.size()))
        return;
    entries_.erase(entries_.begin() + index);
    if (index == selected_index_)
        set_selected_index(-1);
    else if (index < selected_index_)
        set_selected_index(selected_index_ - 1);
}

void combo::clear()
{
    entries_.clear();
    selected_index_ = -1;
}

const combo::entry* combo::get_entry(int32_t index) const
{
    if (index < 0 || index >= int32_t(entries_.size()))
        return nullptr;
    return &entries_[size_t(index)];
}

const combo::entry* combo::find_entry(int32_t id) const
{
    for (const entry& e : entries_)
        if (e.id == id)
            return &e;
    return nullptr;
}

int32_t combo::get_selected_index() const
{
    return get_entry(selected_index_) != nullptr ? selected_index_ : -1;
}

int32_t combo::get_selected_id() const
{
    const entry* chosen = get_entry(selected_index_);
    return chosen != nullptr ? chosen->id : -1;
}

std::string combo::get_selected_name() const
{
    const entry* chosen = get_entry(selected_index_);
    return chosen != nullptr ? chosen->name : std::string();
}

void combo::set_selected_index(int32_t index)
{
    if (index != selected_index_)
    {
        previous_index_ = selected_index_;
        selected_index_ = index;
    }
    if (const entry* chosen = get_entry(index))
        set_label(chosen->name);
    else if ((flags_ & keep_text) == 0)
        set_label("");
}

bool combo::select_by_id(int32_t id)
{
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i].id == id)
        {
            set_selected_index(int32_t(i));
            return true;
        }
    }
    set_selected_index(-1);
    return false;
}

bool combo::select_by_name(const std::string& name)
{
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i].name == name)
        {
            set_selected_index(int32_t(i));
            return true;
        }
    }
    set_selected_index(-1);
    return false;
}

bool combo::select_by_id_and_name(int32_t id, const std::string& name)
{
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i].id == id && entries_[i].name == name)
        {
            set_selected_index(int32_t(i));
            return true;
        }
    }
    set_selected_index(-1);
    return false;
}

void combo::step_selection(bool forward)
{
    if (entries_.empty())
    {
        set_selected_index(-1);
        return;
    }
    const int32_t next = selected_index_ + (forward ? 1 : -1);
    set_selected_index(std::clamp(next, 0, int32_t(entries_.size()) - 1));
}

// ------------------------------------------------------------------ keys

bool combo::on_key(int32_t key, const int32_t& action)
{
    if (item::on_key(key, action))
        return true;
    if (action != 1 || (key != up_key && key != down_key) || skin_type_ != 3)
        return false;
    const bool forward = key == down_key;
    if (pop_up_ != nullptr && drop_down_ != nullptr && search_label_ != nullptr && search_label_->editing_)
    {
        search_label_->set_edit_mode(false);
        if (drop_down_ == nullptr)
            return true;
        const int32_t rows = int32_t(drop_down_->get_list_items().size());
        if (rows > 0)
        {
            const int32_t row = std::clamp(drop_down_->current_index_ + (forward ? 1 : -1), 0, rows - 1);
            drop_down_->set_selected_index(row);
            if (!confirm_action_)
            {
                set_selected_index(filtered_to_entry_index(row));
                send_selection_event();
            }
        }
        kglui_interface::instance()->set_focus(drop_down_);
        return true;
    }
    step_selection(forward);
    send_selection_event();
    return true;
}

// ----------------------------------------------------------------- mouse

bool combo::on_mouse(const mouse_event& state)
{
    if (state.type == 5 || state.type == 6)
    {
        if (!accepts_scroll_)
            return false;
        if (entries_.empty())
            set_selected_index(-1);
        else
            set_selected_index(std::clamp(selected_index_ + (state.type == 5 ? -1 : 1), 0,
                                          int32_t(entries_.size()) - 1));
        send_selection_event();
        return true;
    }
    if (state.button != 0)
        return false;
    switch (state.type)
    {
    case 0:
        if (pop_up_ == nullptr)
            open_drop_down();
        else
            delete_pop_up();
        highlighted_index_ = selected_index_;
        previous_index_ = selected_index_;
        return true;
    case 1:
    case 3:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- pop-up

void combo::delete_pop_up()
{
    if (pop_up_ == nullptr)
    {
        drop_down_ = nullptr;
        search_label_ = nullptr;
        return;
    }
    // The pop-up's handlers name this combo and may be running right now (a
    // choice closes the pop-up from its own event): unhook them first, so
    // nothing queued by its parts can reach the combo afterwards.
    pop_up_widget* closing = pop_up_;
    pop_up_ = nullptr;
    closing->callback_ = nullptr;
    if (drop_down_ != nullptr)
        drop_down_->callback_ = nullptr;
    if (search_label_ != nullptr)
    {
        search_label_->callback_ = nullptr;
        search_label_->editing_ = false;
    }
    drop_down_ = nullptr;
    search_label_ = nullptr;
    kglui_interface* root = kglui_interface::instance();
    if (root->pop_up_ == closing)
        root->pop_up_ = nullptr;
    delete closing;
}

void combo::close_drop_down()
{
    if (drop_down_ != nullptr)
        delete_pop_up();
}

void combo::add_drop_down_row(const entry& value)
{
    if (drop_down_ == nullptr)
        return;
    auto* row = new list_item(value.name, -1);
    row->set_skin_type(46);
    row->set_text_alignment(text_h_alignment_, text_v_alignment_);
    row->set_min_size(std::max(get_size().x(), default_item_width), row->get_min_size().y());
    drop_down_->insert_item(row, int32_t(drop_down_->items_.size()), 0);
}

void combo::open_drop_down()
{
    if (drop_down_ != nullptr)
        return;
    kglui_interface* root = kglui_interface::instance();
    auto handler = [this](event& e) { on_drop_down_event(e); };

    pop_up_ = new pop_up_widget(this);
    pop_up_->set_margin(0);
    pop_up_->set_spacing(0);
    pop_up_->pointer_sensitive_ = false;
    pop_up_->callback_ = handler;

    search_label_ = new label("", invalid_id);
    search_label_->editable_ = true;
    search_label_->cursor_ = ibeam_cursor;
    search_label_->set_skin_type(185);
    const entry* chosen = get_entry(selected_index_);
    search_label_->set_text_mode(1, chosen != nullptr && !chosen->name.empty() ? chosen->name : "Search item");
    search_label_->set_size(get_size());
    search_label_->set_label(search_text_);
    search_label_->callback_ = [this](event& e) { on_search_event(e); };

    drop_down_ = new combo_drop_down();
    drop_down_->set_margin(0);
    drop_down_->set_spacing(0);
    drop_down_->set_max_size(drop_down_->get_max_size().x(), drop_down_height_);
    drop_down_->background_without_bar_ = true;
    drop_down_->color_ = {1, 1, 1, 1};
    drop_down_->callback_ = handler;

    index_at_open_ = selected_index_;
    pop_up_->add_item(search_label_);
    pop_up_->add_item(drop_down_);

    drop_down_->lock_update_size();
    for (const entry& value : entries_)
        add_drop_down_row(value);
    drop_down_->unlock_update_size(true);

    // Below the combo when its lower corner plus the list still fits on the
    // screen, else above it.
    const vector2i corner = get_absolute_position() + get_size() + drop_down_->get_size() + root->zui_pan;
    const float zoom = std::max(1.0f, root->system_zoom);
    const double centre_y = root->screen_height_ / 2.0;
    const double screen_y = (double(corner.y()) - centre_y) * zoom + centre_y + (zoom != 1.0f ? 1.0 : 0.0);
    opens_upward_ = !(screen_y < double(root->screen_height_));
    search_label_->placement_ = 0;
    drop_down_->placement_ = 0;
    if (!opens_upward_)
    {
        search_label_->set_position(0, 0);
        drop_down_->set_position(0, get_size().y());
    }
    else
    {
        drop_down_->set_position(0, 0);
        search_label_->set_position(0, (flags_ & search_only) != 0 ? 0 : drop_down_->get_size().y());
    }
    root->set_active_pop_up(pop_up_);

    if ((flags_ & search_only) != 0)
    {
        drop_down_->clear();
        root->set_focus(search_label_);
        search_label_->set_edit_mode(true);
        return;
    }
    place_pop_up();
    drop_down_->set_selected_index(selected_index_);
    if (entries_.size() != 1)
        root->scroll_to_row(drop_down_, selected_index_, int32_t(entries_.size()));
    root->set_focus(drop_down_);
}

void combo::place_pop_up()
{
    if (pop_up_ == nullptr)
        return;
    vector2i at = get_absolute_position();
    if (opens_upward_ && drop_down_ != nullptr)
        at.y() -= drop_down_->get_size().y();
    pop_up_->placement_ = 0;
    pop_up_->set_position(at.x(), at.y());
}

void combo::filter(const std::string& text)
{
    if (drop_down_ == nullptr)
        return;
    filtered_entries_.clear();
    drop_down_->clear();
    auto lower = [](std::string value)
    {
        for (char& c : value)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return value;
    };
    const std::string wanted = lower(text);
    if (!((flags_ & search_only) != 0 && wanted.empty()))
    {
        drop_down_->lock_update_size();
        for (size_t k = 0; k < entries_.size(); ++k)
        {
            if (lower(entries_[k].name).find(wanted) == std::string::npos)
                continue;
            add_drop_down_row(entries_[k]);
            filtered_entries_.push_back(entries_[k]);
            if (int32_t(k) == selected_index_)
                drop_down_->set_selected_index(int32_t(filtered_entries_.size()) - 1);
        }
        drop_down_->unlock_update_size(true);
    }
    if (opens_upward_)
    {
        place_pop_up();
        if (search_label_ != nullptr)
            search_label_->set_position(0, drop_down_->get_size().y());
    }
}

void combo::clear_search()
{
    if ((flags_ & keep_search_text) != 0)
        return;
    search_text_.clear();
    filtered_entries_.clear();
}

int32_t combo::filtered_to_entry_index(int32_t row) const
{
    if (row < 0 || row >= int32_t(filtered_entries_.size()))
        return row;
    const entry& shown = filtered_entries_[size_t(row)];
    for (size_t k = 0; k < entries_.size(); ++k)
        if (entries_[k].name == shown.name && entries_[k].id == shown.id)
            return int32_t(k);
    return row;
}

void combo::on_drop_down_event(event& e)
{
    kglui_interface* root = kglui_interface::instance();
    switch (e.et)
    {
    case 13:
        if (e.i != -1)
            set_selected_index(filtered_to_entry_index(e.i));
        delete_pop_up();
        if (root->get_focus() == nullptr)
            root->set_focus(this);
        clear_search();
        send_selection_event();
        break;
    case 23:
        if ((flags_ & keep_text) != 0)
            set_label(search_text_);
        else
            set_selected_index(index_at_open_);
        delete_pop_up();
        clear_search();
        send_selection_event();
        break;
    case 7:
    {
        if (search_label_ == nullptr)
            break;
        root->set_focus(search_label_);
        search_label_->set_edit_mode(true);
        // The key goes round once: if the search field cannot take the focus,
        // the drop-down would hand it back here for ever.
        if (refeeding_key_ || root->get_focus() != search_label_)
            break;
        refeeding_key_ = true;
        const std::shared_ptr<bool> alive = life_.alive;
        root->handle_key(e.i, 1);
        if (*alive)
            refeeding_key_ = false;
        break;
    }
    case 41:
        if (e.i < 0 && search_label_ != nullptr)
        {
            root->set_focus(search_label_);
            search_label_->set_edit_mode(true);
        }
        if (!confirm_action_)
        {
            set_selected_index(filtered_to_entry_index(e.i));
            send_selection_event();
        }
        break;
    default:
        break;
    }
}

void combo::on_search_event(event& e)
{
    if (e.s != search_text_)
    {
        filter(e.s);
        search_text_ = e.s;
    }
    if (!e.s.empty() && (search_label_ == nullptr || search_label_->editing_))
        return;
    kglui_interface* root = kglui_interface::instance();
    if ((flags_ & search_only) != 0)
    {
        if (search_label_ != nullptr && root->get_focus() == search_label_)
        {
            set_label(search_label_->get_label());
            close_drop_down();
            root->set_focus(parent_);
        }
    }
    else if (drop_down_ != nullptr)
    {
        root->set_focus(drop_down_);
    }
}

// ------------------------------------------------------------------- XML

std::ostream& combo::write(std::ostream& os) const
{
    os << "<combo>\n";
    os << "<combo_item> ";
    item::write(os);
    os << " </combo_item> ";
    for (const entry& value : entries_)
        os << "<ci> " << "<name>\n" << value.name << "\n</name>\n" << "<id> " << value.id << " </id> " << "</ci> ";
    os << "<selected> " << selected_index_ << " </selected> ";
    os << "<highlighted> " << highlighted_index_ << " </highlighted> ";
    os << "</combo>\n";
    return os;
}

void combo::read(std::istream& is)
{
    if (!open_block(is, "<combo>"))
        return;
    entries_.clear();
    std::string token;
    int32_t last_id = 0;
    while (is >> token && token != "</combo>")
    {
        if (token == "<combo_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</combo_item>", source_file);
        }
        else if (token == "<ci>")
        {
            entry value;
            value.id = last_id;
            std::string next;
            if (is >> next && next == "<name>")
            {
                std::string line;
                while (std::getline(is, line) && line.empty())
                {
                }
                if (line != "</name>")
                {
                    value.name = line;
                    expect_closing_tag(is, "</name>", source_file);
                }
                const std::streampos before_id = is.tellg();
                if (is >> next && next == "<id>")
                {
                    is >> value.id;
                    expect_closing_tag(is, "</id>", source_file);
                }
                else
                {
                    is.clear();
                    is.seekg(before_id);
                }
            }
            else
            {
                report_assertion(false, "token == \"<name>\"", source_file, __LINE__);
            }
            expect_closing_tag(is, "</ci>", source_file);
            last_id = value.id;
            entries_.push_back(value);
        }
        else if (token == "<selected>")
        {
            is >> selected_index_;
            expect_closing_tag(is, "</selected>", source_file);
        }
        else if (token == "<highlighted>")
        {
            is >> highlighted_index_;
            expect_closing_tag(is, "</highlighted>", source_file);
        }
    }
    report_assertion(token == "</combo>", "token == \"</combo>\"", source_file, __LINE__);
}

void combo::init_gl()
{
    if (vertices_)
        return;
    vertices_ = std::make_unique<gl::gl_vertex_array<gl::gl_vertex_v2f>>(true);
    vertices_->init(8, GL_STREAM_DRAW);
}

void combo::update_geometry(const vector2i& position)
{
    draw_ranges_.clear();
    if (!vertices_)
        return;
    const float x = float(position.x());
    const float y = float(position.y());
    const vector2i size = get_size();
    const float w = float(size.x());
    const float h = float(size.y());
    if (gl::gl_vertex_v2f* v = vertices_->map_buffer())
    {
        const gl::gl_vertex_v2f quads[8] = {{x, y},         {x, y + h},         {x + w, y},         {x + w, y + h},
                                            {x + 1, y + 1}, {x + 1, y + h - 1}, {x + w - 1, y + 1}, {x + w - 1, y + h - 1}};
        std::copy(std::begin(quads), std::end(quads), v);
        vertices_->unmap_buffer();
    }
}

void combo::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("combo::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const int32_t mode_before = root->drawing_mode_;
    place_pop_up();
    init_gl();
    update_geometry(position);
    const float a = float(alpha);
    const float b = hovered_ ? 2.0f : 0.7f;
    const vector2i size = get_size();

    root->set_draw_color(3, a, b, false);
    vertices_->draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
    if (auto_colors_)
        root->set_draw_color(3, a, 0.35f, false);
    else
        root->set_draw_color(color_, 4, a, 1.0f, false);
    vertices_->draw_arrays(GL_TRIANGLE_STRIP, 4, 4);

    gl::texture* arrow = nullptr;
    if (root->skin_.get_texture(arrow_skin_type_, 1, 0, arrow) && arrow != nullptr && arrow->is_valid())
    {
        if (arrow_skin_type_ == 74)
            root->set_draw_color(5, a, b, true);
        else
            root->set_draw_color(1, a, 1.0f, true);
        root->use_texture(arrow);
        if (arrow_skin_type_ == 74)
        {
            int32_t tw = 0;
            int32_t th = 0;
            root->skin_.get_texture_size(arrow_skin_type_, 1, tw, th);
            draw_texture_quad(*arrow, float(position.x() + size.x() - tw), float(position.y() + size.y() / 2 - th / 2),
                              float(tw), float(th), false, false);
        }
        else
        {
            draw_texture_quad(*arrow, float(position.x()), float(position.y()), float(size.x()), float(size.y()),
                              false, false);
        }
        root->use_texture(nullptr);
    }

    if (skin_type_ == 3 && !display_label_.empty() && arrow_skin_type_ == 74)
    {
        font_manager* fonts = font_manager::instance();
        const int32_t text_width = fonts->get_text_width(display_label_, font_);
        const int32_t text_height = fonts->get_line_height(font_);
        int32_t dx = 0;
        if (text_h_alignment_ == 0)
            dx = size.x() / 2 - text_width / 2;
        else if (text_h_alignment_ == 1)
            dx = 4;
        else if (text_h_alignment_ == 2)
            dx = size.x() - text_width - 4;
        int32_t dy = 0;
        if (text_v_alignment_ == 0)
            dy = text_height / 2 + size.y() / 2;
        else if (text_v_alignment_ == 1)
            dy = size.y() - text_height - 4;
        else if (text_v_alignment_ == 2)
            dy = 4;
        const color saved = root->text_color;
        if (!global_text_color_)
            root->text_color = text_color_;
        root->draw_text(text_cache_, float(position.x() + dx), float(position.y() + dy), display_label_, a, font_);
        root->text_color = saved;
    }
    root->set_drawing_mode(mode_before);
}

} // namespace krel::kglui
