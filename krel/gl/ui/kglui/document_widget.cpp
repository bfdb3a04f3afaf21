#include "krel/gl/ui/kglui/document_widget.h"

#include "krel/file_utils.h"
#include "krel/font/cp1252.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/log_manager_impl.h"
#include "krel/picture.h"
#include "krel/string_utils.h"
#include "krel/system/restart.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <md4c.h>

namespace krel::kglui
{

namespace
{

const std::string bold_font = "Tahomabd.ttf";
const std::string bullet = "\x95";

void log_error(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_error, "", timing::date_time(timing::date_time::now), "");
}

document_widget* self(void* user_data)
{
    return static_cast<document_widget*>(user_data);
}

int on_enter_block(MD_BLOCKTYPE type, void* detail, void* user_data)
{
    self(user_data)->enter_block(int(type), detail);
    return 0;
}

int on_leave_block(MD_BLOCKTYPE type, void* detail, void* user_data)
{
    self(user_data)->leave_block(int(type), detail);
    return 0;
}

int on_enter_span(MD_SPANTYPE type, void* detail, void* user_data)
{
    self(user_data)->enter_span(int(type), detail);
    return 0;
}

int on_leave_span(MD_SPANTYPE type, void* detail, void* user_data)
{
    self(user_data)->leave_span(int(type), detail);
    return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user_data)
{
    self(user_data)->text(int(type), std::string(text, size));
    return 0;
}

std::string attribute_text(const MD_ATTRIBUTE& attribute)
{
    return attribute.text != nullptr ? std::string(attribute.text, attribute.size) : std::string();
}

font_description font_of(const document_widget::style& s)
{
    font_description f;
    f.name = s.font_file;
    f.size = s.font_size;
    f.scale = s.font_scale;
    f.distance_field = s.font_flag;
    return f;
}

// Image sources stay inside the documentation folder: no absolute paths, no
// way up and no scheme.
bool is_safe_image_source(const std::string& source)
{
    if (source.empty() || source.front() == '/' || source.front() == '\\')
        return false;
    if (source.find("..") != std::string::npos)
        return false;
    const size_t colon = source.find(':');
    if (colon != std::string::npos)
        return false;
    return true;
}

} // namespace

document_widget::document_widget(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
                                 const vector2i& position)
    : widget(name, id, visible, has_bar, fixed, position), url_opener_(system::open_url)
{
    toc_panel_ = new widget("", invalid_id, true, false, true, {0, 0});
    toc_panel_->set_margin(0);
    content_panel_ = new widget("", invalid_id, true, false, true, {0, 0});
    content_panel_->set_spacing(0);
    content_panel_->set_margin(4);
    content_panel_->forward_mouse_ = true;
    layout_mode_ = 1;
    horizontal_scroll_mode_ = 1;
    vertical_scroll_mode_ = 1;
    add_item(toc_panel_);
    add_item(content_panel_);

    auto make = [](const std::string& font, int32_t size, int32_t h, int32_t v, int32_t indent, int32_t margin,
                   const std::string& prefix, const std::string& suffix)
    {
        style s;
        if (!font.empty())
            s.font_file = font;
        if (size > 0)
            s.font_size = size;
        s.h_alignment = h;
        s.v_alignment = v;
        s.indent_level = indent;
        s.v_margin = margin;
        s.prefix = prefix;
        s.suffix = suffix;
        return s;
    };
    styles_[0] = make("", 0, 1, 0, 0, 2, "", "");
    styles_[1] = make("", 0, 1, 0, 0, 4, bullet, " ");
    styles_[2] = make(bold_font, 24, 0, 0, 0, 10, "", "");
    styles_[3] = make(bold_font, 20, 1, 2, 0, 10, "", "");
    styles_[4] = make(bold_font, 14, 1, 2, 1, 10, bullet, " ");
    styles_[5] = make(bold_font, 12, 1, 2, 2, 10, bullet, " ");
    styles_[6] = make(bold_font, 11, 1, 2, 3, 10, bullet, " ");
    styles_[7] = make(bold_font, 10, 1, 2, 4, 10, bullet, " ");
    styles_[8] = make("", 14, 1, 0, 0, 2, "", "");
    current_style_ = styles_[0];
}

document_widget::~document_widget() = default;

int32_t document_widget::get_type() const
{
    return type_code;
}

void document_widget::set_size(int32_t width, int32_t height)
{
    const vector2i before = size_;
    item::set_size(width, height);
    if (size_ == before)
        return;
    layout_panels();
}

int32_t document_widget::content_child_width() const
{
    return content_panel_->get_width() - 2 * content_panel_->margin_ - 12;
}

// ----------------------------------------------------------------- loading

bool document_widget::load_document(const std::string& path, const std::string& folder)
{
    document_folder_ = folder;
    if (file_utils::get_extension(path) != ".md")
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!content_panel_->get_items().empty())
    {
        const int32_t w = content_child_width();
        auto* spacer = new widget("", invalid_id, true, false, true, {0, 0});
        spacer->set_auto_size(false);
        spacer->set_min_size(w, 32);
        spacer->set_max_size(w, 32);
        spacer->set_size(w, 32);
        content_panel_->add_item(spacer);
        content_panel_->add_item(new line(w, 8, 1.0f, false, invalid_id));
    }
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = 0;
    parser.enter_block = on_enter_block;
    parser.leave_block = on_leave_block;
    parser.enter_span = on_enter_span;
    parser.leave_span = on_leave_span;
    parser.text = on_text;
    // One layout after the whole document, not one per text run.
    lock_update_size();
    toc_panel_->lock_update_size();
    content_panel_->lock_update_size();
    const bool parsed = md_parse(bytes.data(), MD_SIZE(bytes.size()), &parser, this) == 0;
    content_panel_->unlock_update_size(false);
    toc_panel_->unlock_update_size(false);
    unlock_update_size(false);
    content_panel_->update_size();
    toc_panel_->update_size();
    return parsed;
}

void document_widget::enter_block(int type, void* detail)
{
    switch (MD_BLOCKTYPE(type))
    {
    case MD_BLOCK_UL:
        list_state_.ordered = false;
        list_state_.prefix = styles_[1].prefix;
        break;
    case MD_BLOCK_OL:
    {
        const auto* ol = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
        list_state_.ordered = true;
        list_state_.suffix += ol->mark_delimiter;
        list_state_.suffix += " ";
        list_state_.next_number = int32_t(ol->start);
        break;
    }
    case MD_BLOCK_LI:
        previous_style_index_ = style_index_;
        style_index_ = 1;
        first_run_of_item_ = true;
        if (list_state_.ordered)
            list_state_.prefix = std::to_string(list_state_.next_number++);
        else
            list_state_.prefix = styles_[1].prefix;
        ++list_state_.level;
        break;
    case MD_BLOCK_H:
    {
        const auto* h = static_cast<const MD_BLOCK_H_DETAIL*>(detail);
        previous_style_index_ = style_index_;
        style_index_ = int32_t(h->level) + 1;
        heading_indent_ = styles_[style_index_].indent_level;
        break;
    }
    default:
        break;
    }
    current_style_ = styles_[style_index_];
}

void document_widget::leave_block(int type, void*)
{
    switch (MD_BLOCKTYPE(type))
    {
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        list_state_ = list_state{};
        break;
    case MD_BLOCK_LI:
        style_index_ = previous_style_index_;
        --list_state_.level;
        break;
    case MD_BLOCK_H:
        style_index_ = previous_style_index_;
        break;
    default:
        break;
    }
    current_style_ = styles_[style_index_];
}

void document_widget::enter_span(int type, void* detail)
{
    switch (MD_SPANTYPE(type))
    {
    case MD_SPAN_STRONG:
        current_style_.font_file = bold_font;
        break;
    case MD_SPAN_A:
        link_target_ = attribute_text(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href);
        style_index_ = 8;
        break;
    case MD_SPAN_IMG:
        add_image(attribute_text(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src));
        break;
    default:
        break;
    }
}

void document_widget::leave_span(int type, void*)
{
    switch (MD_SPANTYPE(type))
    {
    case MD_SPAN_STRONG:
        current_style_.font_file = styles_[style_index_].font_file;
        break;
    case MD_SPAN_A:
        link_target_.clear();
        style_index_ = previous_style_index_;
        break;
    default:
        break;
    }
}

void document_widget::text(int type, const std::string& run)
{
    if (MD_TEXTTYPE(type) == MD_TEXT_NORMAL)
    {
        std::string cut = run;
        while (!cut.empty() && std::string(" \n\r\t\f\v").find(cut.back()) != std::string::npos)
            cut.pop_back();
        add_text_run(cut);
    }
    else if (MD_TEXTTYPE(type) == MD_TEXT_BR)
        add_text_run(run);
}

// ------------------------------------------------------------ text widgets

void document_widget::add_text_run(const std::string& utf8_text)
{
    if (toc_panel_ == nullptr || content_panel_ == nullptr || utf8_text.empty())
        return;
    // The toolkit shows Windows-1252 text.
    const std::string text = utf8_to_cp1252(utf8_text);
    int32_t v_margin = current_style_.v_margin;
    int32_t h_margin = heading_indent_ * 10;
    std::string prefix = current_style_.prefix + current_style_.suffix;
    std::string heading;
    if (style_index_ == 1)
    {
        prefix = list_state_.prefix + list_state_.suffix;
        h_margin += list_state_.level * 10;
        if (first_run_of_item_)
            first_run_of_item_ = false;
        else
        {
            h_margin += font_manager::instance()->get_text_width(prefix, font_of(current_style_));
            prefix.clear();
            v_margin = styles_[0].v_margin;
        }
    }
    else if (style_index_ == 2)
    {
        heading_path_ = text;
        heading = text;
        auto* toc = new list(text, invalid_id, true, false, true, {0, 0});
        const int32_t panel_width = toc_panel_->get_width();
        toc->set_margin(0);
        toc->set_min_width(panel_width);
        toc->set_max_width(panel_width);
        toc->indent_ = 5;
        const int32_t item_height = toc->items_size_.y();
        toc->set_items_size(panel_width - 5 * 6 - item_height, item_height);
        toc->callback_ = [this](event& e) { on_toc_event(e); };
        toc->set_string_id(heading_path_);
        toc_panel_->add_item(toc);
    }
    else if (style_index_ >= 3 && style_index_ <= 7)
    {
        const size_t level = size_t(style_index_ - 1);
        // The enclosing headings' pieces, "-" for a skipped level.
        const std::vector<std::string> enclosing = string_utils::split(heading_path_, '|');
        std::vector<std::string> pieces;
        const std::string skipped(1, '-');
        for (size_t k = 0; k + 1 < level; ++k)
            pieces.push_back(k < enclosing.size() && !enclosing[k].empty() ? enclosing[k] : skipped);
        pieces.push_back(text);
        heading_path_ = string_utils::join(pieces, "|");
        heading = heading_path_;
        add_toc_entry(heading_path_);
    }

    item* run = nullptr;
    if (!link_target_.empty())
    {
        auto* link = new button(prefix + text, invalid_id);
        link->set_skin_type(15);
        link->set_string_id(link_target_);
        link->set_font(font_of(current_style_));
        link->set_text_alignment(current_style_.h_alignment, current_style_.v_alignment);
        link->callback_ = [this](event& e) { open_link(e.s_id); };
        run = link;
    }
    else
    {
        auto* l = new label("", invalid_id);
        l->text_margin_x_ = h_margin;
        l->text_margin_y_ = v_margin;
        const int32_t w = content_child_width();
        l->set_min_width(w);
        l->set_max_width(w);
        l->set_string_id(heading);
        l->text_mode_ = 8;
        l->set_font(font_of(current_style_));
        l->set_text_alignment(current_style_.h_alignment, current_style_.v_alignment);
        l->set_text(prefix + text);
        run = l;
    }
    content_panel_->add_item(run);
}

void document_widget::open_link(const std::string& target)
{
    if (target.empty())
    {
        system::open_url(target); // reports the empty address
        return;
    }
    // The opener takes the address as one argument; one starting with "-"
    // would be read as an option.
    if (target.front() == '-')
    {
        log_error("Link target refused (reads as an option): " + target);
        return;
    }
    if (url_opener_)
        url_opener_(target);
}

list* document_widget::find_toc_list(const std::string& heading_path) const
{
    if (toc_panel_ == nullptr)
        return nullptr;
    const std::string name = string_utils::first_component(heading_path);
    for (item* it : toc_panel_->get_items())
        if (it->get_type() == item_type::list && it->get_string_id() == name)
            return static_cast<list*>(it);
    return nullptr;
}

item* document_widget::find_content_label(const std::string& heading_path) const
{
    if (content_panel_ == nullptr || heading_path.empty())
        return nullptr;
    for (item* child : content_panel_->get_items())
        if (child->get_type() == item_type::label && child->get_string_id() == heading_path)
            return child;
    return nullptr;
}

void document_widget::add_toc_entry(const std::string& heading_path)
{
    list* toc = find_toc_list(heading_path);
    if (toc == nullptr)
        return;
    const std::string parent_path = string_utils::drop_last_component(heading_path);
    list_item* parent = nullptr;
    for (list_item* it : toc->get_list_items())
        if (it->get_string_id() == parent_path)
        {
            parent = it;
            break;
        }
    const std::vector<std::string> pieces = string_utils::split(heading_path, '|');
    auto* entry = new list_item(pieces.empty() ? heading_path : pieces.back(), -1);
    entry->set_string_id(heading_path);
    if (parent != nullptr)
        toc->add_sub_item(parent, entry);
    else
        toc->add_item(entry);
}

void document_widget::add_image(const std::string& source)
{
    if (content_panel_ == nullptr)
        return;
    if (!is_safe_image_source(source))
    {
        log_error("Image outside the documentation folder skipped: " + source);
        return;
    }
    const std::string path = file_utils::make_path(document_folder_, source);
    if (!file_utils::file_exists(path))
        return;
    picture_rgba8 picture;
    if (!picture_io::load_png(path, picture, false) || picture.get_width() <= 0 || picture.get_height() <= 0)
        return;
    gl::texture_rectangle texture(true);
    texture.put_data(picture.get_width(), picture.get_height(), picture.get_data(), GL_RGBA, GL_RGBA8,
                     GL_UNSIGNED_BYTE, false);
    if (!texture.is_valid())
        return;
    auto* image = new icon("", invalid_id);
    image->keep_aspect_ = true;
    image->set_texture(texture, true);
    content_panel_->add_item(image);
}

// ------------------------------------------------------------------ layout

void document_widget::layout_panels()
{
    if (toc_panel_ == nullptr || content_panel_ == nullptr)
        return;
    const int32_t h = size_.y() - 2 * margin_;
    toc_panel_->set_max_size(250, h);
    toc_panel_->set_min_width(250);
    int32_t w = size_.x() - 2 * margin_ - spacing_;
    if (toc_panel_->is_visible())
        w -= toc_panel_->get_width();
    content_panel_->set_max_size(w, h);
    content_panel_->set_min_width(w);
    const int32_t child_width = w - 2 * content_panel_->margin_ - 12;
    for (item* child : content_panel_->get_items())
    {
        if (!child->is_visible())
            continue;
        child->set_min_width(child_width);
        child->set_max_width(child_width);
        if (child->get_type() == item_type::label)
        {
            auto* l = static_cast<label*>(child);
            const std::string text = l->get_label();
            l->set_text("");
            l->set_text(text);
        }
    }
    scroll_to_current_section();
}

void document_widget::scroll_to_current_section()
{
    item* heading = find_content_label(current_section_);
    if (heading == nullptr)
        return;
    content_panel_->layout();
    const int32_t d = content_panel_->content_size_.y() - content_panel_->get_height();
    if (d > 0)
        content_panel_->set_vertical_scroll(double(heading->position_.y()) / double(d));
}

void document_widget::set_toc_visible(bool visible, bool relayout)
{
    if (toc_panel_ == nullptr || toc_panel_->is_visible() == visible)
        return;
    toc_panel_->set_visible(visible);
    if (relayout)
        layout_panels();
}

void document_widget::show_document(const std::string& name)
{
    if (content_panel_ == nullptr)
        return;
    const std::vector<item*> children = content_panel_->get_items();
    if (name.empty())
        for (item* child : children)
            child->set_visible(true);
    else
    {
        const std::string shown = utf8_to_cp1252(name);
        bool showing = false;
        std::string section;
        for (item* child : children)
        {
            if (child->get_label() == shown || child->display_label_ == shown)
            {
                showing = true;
                section = child->get_string_id();
                current_section_ = section;
            }
            else if (!child->get_string_id().empty() && child->get_string_id().rfind(section, 0) != 0)
                showing = false;
            child->set_visible(showing);
        }
    }
    scroll_to_current_section();
}

// ------------------------------------------------------------------- input

void document_widget::on_toc_event(event& e)
{
    if (toc_panel_ == nullptr || content_panel_ == nullptr || e.et != 13)
        return;
    const std::string path = e.cs_id;
    if (find_content_label(path) == nullptr)
        return;
    list* old_list = find_toc_list(current_section_);
    list* new_list = find_toc_list(path);
    if (old_list != nullptr && old_list != new_list && old_list->selection_mode_ != 0)
    {
        old_list->current_index_ = -1;
        old_list->anchor_index_ = -1;
        old_list->clear_selection();
    }
    current_section_ = path;
    scroll_to_current_section();
}

bool document_widget::on_mouse(const mouse_event& state)
{
    if (state.type != 5 && state.type != 6)
        return false;
    list* toc = find_toc_list(current_section_);
    if (toc == nullptr || content_panel_ == nullptr)
        return true;
    const int32_t offset = content_panel_->get_scroll_offset();
    const std::vector<list_item*> entries = toc->get_list_items();
    for (size_t row = 0; row < entries.size(); ++row)
    {
        item* heading = find_content_label(entries[row]->get_string_id());
        if (heading == nullptr)
            continue;
        const int32_t y = heading->position_.y() + offset;
        if (y + heading->get_height() >= 0 && y < content_panel_->get_height())
        {
            toc->set_selected_index(int32_t(row));
            current_section_ = entries[row]->get_string_id();
            break;
        }
    }
    return true;
}

} // namespace krel::kglui
