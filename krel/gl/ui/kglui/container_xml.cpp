// The container's XML block: its item part, its own members and its
// children, each child as the block its class writes; the reader creates the
// children from their first tags.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/color_picker.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/widget_gl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/container_impl";
// Containers nested deeper than this in a file are skipped: a file must not
// be able to exhaust the stack.
constexpr int32_t max_nesting = 64;

// The nesting of container blocks being read on this thread.
thread_local int32_t reading_depth = 0;

struct depth_scope
{
    depth_scope() { ++reading_depth; }
    ~depth_scope() { --reading_depth; }
    depth_scope(const depth_scope&) = delete;
    depth_scope& operator=(const depth_scope&) = delete;
};

void expect(std::istream& is, const std::string& closing)
{
    std::string token;
    is >> token;
    report_assertion(token == closing, ("token == \"" + closing + "\"").c_str(), source_file, __LINE__);
}

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    expect(is, closing);
}

void read_pair(std::istream& is, vector2i& value, const char* closing)
{
    is >> value.x() >> value.y();
    expect(is, closing);
}

void read_flag(std::istream& is, bool& value, const char* closing)
{
    int32_t flag = 0;
    is >> flag;
    value = flag != 0;
    expect(is, closing);
}

void read_optional(std::istream& is, std::optional<vector2i>& value, const char* closing)
{
    vector2i pair(0, 0);
    is >> pair.x() >> pair.y();
    value = pair;
    expect(is, closing);
}

// Skips an element whose opening tag was read, nested elements of the same
// name included; stops when the stream ends.
void skip_element(std::istream& is, const std::string& tag)
{
    const std::string closing = "</" + tag.substr(1);
    int32_t depth = 1;
    std::string token;
    while (depth > 0 && is >> token)
    {
        if (token == tag)
            ++depth;
        else if (token == closing)
            --depth;
    }
}

// The item a child's first tag makes; null for a tag the toolkit does not know.
item* create_child(const std::string& tag)
{
    if (tag == "<button>" || tag == "<item>")
        return new button("default button", invalid_id);
    if (tag == "<label>")
        return new label("", invalid_id);
    if (tag == "<icon>")
        return new icon("", invalid_id);
    if (tag == "<combo>")
        return new combo("", invalid_id);
    if (tag == "<list>")
        return new list("", invalid_id, true, false, true, {0, 0});
    if (tag == "<slider_2d>")
        return new slider_2d("", invalid_id, {0.0, 0.0}, {0.0, 0.0}, {100.0, 100.0});
    if (tag == "<toggle>")
        return new toggle("", invalid_id, false);
    if (tag == "<slider_ltc>")
        return new slider_ltc("", invalid_id, 0.0, 0.0, 100.0);
    if (tag == "<color_picker>")
        return new color_picker("", invalid_id);
    if (tag == "<slider>")
        return new slider("", invalid_id, 0.0, 0.0, 100.0);
    if (tag == "<line>")
        return new line("", invalid_id);
    if (tag == "<widget>" || tag == "<container>")
        return new widget("", invalid_id, true, false, true, {0, 0});
    if (tag == "<widget_gl>")
        return new widget_gl("", invalid_id, true, true, false, {0, 0});
    if (tag == "<tab_widget>")
        return new tab_widget("", invalid_id, true, true, false, {0, 0}, false);
    if (tag == "<list_item>")
        return new list_item("", -1);
    return nullptr;
}

} // namespace

std::ostream& container::write(std::ostream& os) const
{
    auto flag = [](bool value) { return value ? 1 : 0; };
    auto pair = [&os](const char* tag, const vector2i& value, const char* closing)
    { os << tag << value.x() << ' ' << value.y() << closing; };
    os << "<container>\n";
    os << "<ci> ";
    item::write(os);
    os << "</ci> ";
    pair("<cs> ", content_size_, " </cs> ");
    pair("<mns> ", min_size_, " </mns> ");
    pair("<mxs> ", max_size_, " </mxs> ");
    pair("<bs> ", bar_size_, " </bs> ");
    os << "<av> " << fade_alpha_ << " </av> ";
    os << "<eo> " << margin_ << " </eo> ";
    os << "<io> " << spacing_ << " </io> ";
    os << "<vi> " << flag(visible_) << " </vi> ";
    os << "<bv> " << flag(has_bar_) << " </bv> ";
    os << "<fi> " << flag(fixed_) << " </fi> ";
    os << "<clo> " << flag(closable_) << " </clo> ";
    os << "<mz> " << flag(minimised_) << " </mz> ";
    os << "<mza> " << flag(minimisable_) << " </mza> ";
    os << "<ia> " << flag(has_help_button_) << " </ia> ";
    os << "<edi> " << flag(title_editable_) << " </edi> ";
    os << "<ms> " << flag(ms_flag_) << " </ms> ";
    os << "<ar> " << flag(auto_size_) << " </ar> ";
    os << "<re> " << flag(resizable_) << " </re> ";
    pair("<is> ", icon_size_, " </is> ");
    os << "<uhsb> " << horizontal_scroll_mode_ << " </uhsb> ";
    os << "<uvsb> " << vertical_scroll_mode_ << " </uvsb> ";
    if (horizontal_scroll_bar_ != nullptr)
    {
        os << "<hsb> ";
        horizontal_scroll_bar_->write(os);
        os << " </hsb> ";
    }
    if (vertical_scroll_bar_ != nullptr)
    {
        os << "<vsb> ";
        vertical_scroll_bar_->write(os);
        os << " </vsb> ";
    }
    if (maximised_)
    {
        os << "<is_mx> " << 1 << " </is_mx> ";
        if (old_position_)
            pair("<old_pos> ", *old_position_, " </old_pos> ");
        if (old_size_)
            pair("<old_size> ", *old_size_, " </old_size> ");
        if (old_container_size_)
            pair("<old_container_size> ", *old_container_size_, " </old_container_size> ");
    }
    os << "<fdb> " << flag(background_without_bar_) << " </fdb> ";
    os << "<ve> " << layout_mode_ << " </ve> ";
    write_children(os);
    os << "</container>\n";
    return os;
}

void container::write_children(std::ostream& os) const
{
    for (const item* child : items_)
    {
        if (child == nullptr)
            continue;
        os << "<ii> ";
        child->write(os);
        os << " </ii>\n";
    }
}

void container::read(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<container>")
    {
        is.clear();
        is.seekg(start);
        return;
    }
    depth_scope depth;
    remove_all_items(true);
    while (is.good() && token != "</container>")
    {
        if (!(is >> token))
            break;
        if (token == "<ci>")
        {
            item::read(is);
            expect(is, "</ci>");
        }
        else if (token == "<cs>")
            read_pair(is, content_size_, "</cs>");
        else if (token == "<mns>")
            read_pair(is, min_size_, "</mns>");
        else if (token == "<mxs>")
            read_pair(is, max_size_, "</mxs>");
        else if (token == "<bs>")
            read_pair(is, bar_size_, "</bs>");
        else if (token == "<is>")
            read_pair(is, icon_size_, "</is>");
        else if (token == "<av>")
            read_value(is, fade_alpha_, "</av>");
        else if (token == "<eo>")
            read_value(is, margin_, "</eo>");
        else if (token == "<io>")
            read_value(is, spacing_, "</io>");
        else if (token == "<uhsb>" || token == "<uvsb>" || token == "<ve>")
        {
            int32_t value = 0;
            is >> value;
            const std::string closing = "</" + token.substr(1);
            expect(is, closing);
            if (token == "<uhsb>")
                horizontal_scroll_mode_ = value;
            else if (token == "<uvsb>")
                vertical_scroll_mode_ = value;
            else
                layout_mode_ = value;
        }
        else if (token == "<vi>")
            read_flag(is, visible_, "</vi>");
        else if (token == "<bv>")
            read_flag(is, has_bar_, "</bv>");
        else if (token == "<fi>")
            read_flag(is, fixed_, "</fi>");
        else if (token == "<clo>")
            read_flag(is, closable_, "</clo>");
        else if (token == "<mz>")
            read_flag(is, minimised_, "</mz>");
        else if (token == "<mza>")
            read_flag(is, minimisable_, "</mza>");
        else if (token == "<ia>")
            read_flag(is, has_help_button_, "</ia>");
        else if (token == "<edi>")
            read_flag(is, title_editable_, "</edi>");
        else if (token == "<ms>")
            read_flag(is, ms_flag_, "</ms>");
        else if (token == "<ar>")
            read_flag(is, auto_size_, "</ar>");
        else if (token == "<re>")
            read_flag(is, resizable_, "</re>");
        else if (token == "<fdb>")
            read_flag(is, background_without_bar_, "</fdb>");
        else if (token == "<is_mx>")
            read_flag(is, maximised_, "</is_mx>");
        else if (token == "<old_pos>")
            read_optional(is, old_position_, "</old_pos>");
        else if (token == "<old_size>")
            read_optional(is, old_size_, "</old_size>");
        else if (token == "<old_container_size>")
            read_optional(is, old_container_size_, "</old_container_size>");
        else if (token == "<hsb>")
        {
            create_horizontal_scroll_bar();
            horizontal_scroll_bar_->read(is);
            expect(is, "</hsb>");
        }
        else if (token == "<vsb>")
        {
            create_vertical_scroll_bar();
            vertical_scroll_bar_->read(is);
            expect(is, "</vsb>");
        }
        else if (token == "<ii>")
        {
            const std::streampos child_start = is.tellg();
            std::string tag;
            if (!(is >> tag))
                break;
            is.seekg(child_start);
            if (reading_depth >= max_nesting)
            {
                log_stream::error() << "container::read : an element " << tag << " nested deeper than "
                                    << max_nesting << " levels is skipped.";
                is >> tag;
                skip_element(is, tag);
                expect(is, "</ii>");
                continue;
            }
            item* child = create_child(tag);
            if (child == nullptr)
                child = kglui_interface::instance()->loader_->create_item(tag);
            if (child == nullptr)
            {
                is >> tag;
                skip_element(is, tag);
                expect(is, "</ii>");
                continue;
            }
            child->read(is);
            if (tag == "<list_item>")
            {
                if (get_type() == item_type::list)
                {
                    auto* rows = static_cast<list*>(this);
                    rows->insert_item(static_cast<list_item*>(child), int32_t(rows->get_list_items().size()),
                                      0);
                }
                else
                {
                    delete child;
                }
            }
            else
            {
                add_item(child);
                // A container that takes only some kinds (a tab widget takes
                // pages) leaves the others to the reader.
                if (child->parent_ != this)
                    delete child;
            }
            expect(is, "</ii>");
        }
    }
}

} // namespace krel::kglui
