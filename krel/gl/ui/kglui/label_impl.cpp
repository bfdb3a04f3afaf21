#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/label_impl";
constexpr int32_t text_edited_event = 7;

bool keeps_line_breaks(int32_t mode)
{
    return mode == 2 || mode == 8;
}

const font_manager::font* font_of(const item& it)
{
    return font_manager::instance()->get_font(it.font_);
}

int32_t width_of(const font_manager::font* f, const std::string& s)
{
    return f != nullptr ? f->get_text_width(s) : 0;
}

// Cuts one paragraph (no line break inside) into lines no wider than the
// room; the lines joined give the paragraph back byte for byte.
void wrap_paragraph(const font_manager::font* f, const std::string& s, int32_t available,
                    std::vector<label::text_line>& lines)
{
    report_assertion(s.find('\n') == std::string::npos, "s.find( '\\n' ) == ::std::string::npos", source_file,
                     __LINE__);
    auto emit = [&](size_t from, size_t to)
    {
        label::text_line line;
        line.label_string_ = s.substr(from, to - from);
        line.width_ = width_of(f, line.label_string_);
        lines.push_back(std::move(line));
    };
    if (s.empty())
    {
        emit(0, 0);
        return;
    }
    const int32_t o = width_of(f, "O");
    const int32_t fits = available - 2 * o;
    const int32_t piece_width = available - 4 * o;
    if (width_of(f, s) < fits)
    {
        emit(0, s.size());
        return;
    }
    const size_t length = s.size();
    size_t start = 0;
    size_t pending_end = 0;
    while (start < length)
    {
        const size_t space = s.find(' ', pending_end);
        const size_t candidate_end = space == std::string::npos ? length : space + 1;
        if (width_of(f, s.substr(start, candidate_end - start)) < fits)
        {
            pending_end = candidate_end;
            if (candidate_end == length)
            {
                emit(start, length);
                return;
            }
            continue;
        }
        if (pending_end > start)
        {
            // Two or more words: the pending ones make a line.
            emit(start, pending_end);
            start = pending_end;
            continue;
        }
        // One word longer than the line: pieces of at least one character,
        // so a very narrow label still moves on.
        size_t piece_start = start;
        for (size_t i = start; i < candidate_end; ++i)
            if (width_of(f, s.substr(piece_start, i + 1 - piece_start)) >= piece_width)
            {
                emit(piece_start, i + 1);
                piece_start = i + 1;
            }
        if (piece_start == start)
        {
            // The word never reached the piece width: it is a line of its own.
            emit(start, candidate_end);
            piece_start = candidate_end;
        }
        start = piece_start;
        pending_end = start;
    }
}

} // namespace

label::label(const std::string& name, int32_t id) : item(name, id)
{
    set_skin_type(46);
    text_mode_ = 0;
    // A text that always differs, so the name is applied.
    label_ = name + "force_set_label";
    if (!(editable_ && editing_))
    {
        set_text(name);
        if (label_as_tooltip_)
            set_tooltip(name);
    }
}

label::label(const label& other) = default;

label::~label()
{
    if (editing_)
        send_text_event();
}

int32_t label::get_type() const
{
    return item_type::label;
}

void label::set_label(const std::string& text)
{
    if (editable_ && editing_)
        return;
    if (text == label_)
        return;
    set_text(text);
    if (label_as_tooltip_)
        set_tooltip(text);
}

void label::set_text(const std::string& text)
{
    label_ = text;
    display_label_ = text;
    if (!keeps_line_breaks(text_mode_))
        std::replace(display_label_.begin(), display_label_.end(), '\n', ' ');
    build_lines(text);
    anchor_pos_ = std::clamp(anchor_pos_, 0, int32_t(label_.size()));
    marker_pos_ = std::clamp(marker_pos_, 0, int32_t(label_.size()));
    update_size();
}

void label::build_lines(const std::string& text)
{
    label_text_lines_.clear();
    const font_manager::font* f = font_of(*this);
    if (keeps_line_breaks(text_mode_))
    {
        size_t start = 0;
        while (true)
        {
            const size_t end = text.find('\n', start);
            const std::string paragraph =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (text_mode_ == 8 && f != nullptr)
            {
                wrap_paragraph(f, paragraph, size_.x() - text_margin_x_, label_text_lines_);
            }
            else
            {
                text_line line;
                line.label_string_ = paragraph;
                line.width_ = width_of(f, paragraph);
                label_text_lines_.push_back(std::move(line));
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    else
    {
        text_line line;
        line.label_string_ = text;
        std::replace(line.label_string_.begin(), line.label_string_.end(), '\n', ' ');
        line.width_ = width_of(f, line.label_string_);
        label_text_lines_.push_back(std::move(line));
    }
    int32_t widest = 0;
    for (const text_line& line : label_text_lines_)
        widest = std::max(widest, line.width_);
    const int32_t line_height = f != nullptr ? f->get_line_height() : 0;
    text_size_ = {widest, line_height * int32_t(label_text_lines_.size()) + 2 * text_margin_y_};
}

vector2i label::get_size() const
{
    if (editable_ && editing_)
        return {std::max(size_.x(), text_size_.x() + 8), std::max(size_.y(), text_size_.y())};
    return size_;
}

void label::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    if (auto_size_)
    {
        size_ = {text_size_.x() + 8, text_size_.y()};
        for (int axis = 0; axis < 2; ++axis)
            size_[axis] = std::min(std::max(size_[axis], min_size_[axis]), max_size_[axis]);
    }
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void label::apply_event(const event& e)
{
    if (e.id == id_ && e.et == text_edited_event)
        set_label(e.s);
}

void label::set_skin_type(int32_t type)
{
    switch (type)
    {
    case 15:
    case 16:
    case 18:
    case 46:
    case 95:
        show_label_ = true;
        break;
    case 185:
        show_label_ = true;
        set_text_alignment(1, 0);
        break;
    default:
    {
        show_label_ = false;
        int32_t width = 0;
        int32_t height = 0;
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height) && width > 0 &&
            height > 0)
            item::set_size(width, height);
        break;
    }
    }
    skin_type_ = type;
}

void label::set_text_mode(int32_t mode, const std::string& placeholder)
{
    text_mode_ = mode;
    placeholder_ = placeholder;
}

void label::set_input_pattern(const std::string& pattern)
{
    validation_pattern_ = pattern;
    text_mode_ = 7;
    const std::string text = label_;
    label_ += "force_set_label";
    set_label(text);
}

void label::send_text_event()
{
    event e;
    e.type = get_type();
    e.id = id_;
    e.et = text_edited_event;
    e.s = label_;
    e.sd = previous_label_;
    send_event(std::move(e));
}

// ------------------------------------------------------------- positions

namespace
{

// Where each display line starts in the text: a line break is one byte
// between two lines, a wrapped line continues at the next byte.
std::vector<int32_t> line_starts(const std::vector<label::text_line>& lines, const std::string& text,
                                 bool breaks)
{
    std::vector<int32_t> starts;
    starts.reserve(lines.size());
    int32_t offset = 0;
    for (const label::text_line& line : lines)
    {
        starts.push_back(offset);
        offset += int32_t(line.label_string_.size());
        if (breaks && offset < int32_t(text.size()) && text[size_t(offset)] == '\n')
            ++offset;
    }
    return starts;
}

} // namespace

vector2i label::to_line_column(int32_t position) const
{
    const bool in_range = report_assertion(position >= 0 && size_t(position) <= label_.length(),
                                           "label_marker_pos <= label_.length()", source_file, __LINE__);
    if (!in_range)
        position = std::clamp(position, 0, int32_t(label_.length()));
    if (label_text_lines_.empty())
        return {0, 0};
    if (!keeps_line_breaks(text_mode_) || label_text_lines_.size() == 1)
        return {0, std::min(position, int32_t(label_text_lines_[0].label_string_.size()))};
    const std::vector<int32_t> starts = line_starts(label_text_lines_, label_, true);
    size_t line = 0;
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] <= position)
            line = i;
    const int32_t column =
        std::min(position - starts[line], int32_t(label_text_lines_[line].label_string_.size()));
    return {int32_t(line), column};
}

int32_t label::to_text_position(int32_t line, int32_t column) const
{
    if (label_text_lines_.empty())
        return 0;
    if (!report_assertion(line >= 0 && size_t(line) < label_text_lines_.size(),
                          "line_index < label_text_lines_.size()", source_file, __LINE__))
        line = std::clamp(line, 0, int32_t(label_text_lines_.size()) - 1);
    const int32_t length = int32_t(label_text_lines_[size_t(line)].label_string_.length());
    if (!report_assertion(column >= 0 && column <= length,
                          "label_index <= label_text_lines_[line_index].label_string_.length()", source_file,
                          __LINE__))
        column = std::clamp(column, 0, length);
    if (!keeps_line_breaks(text_mode_))
        return std::min(column, int32_t(label_.size()));
    const std::vector<int32_t> starts = line_starts(label_text_lines_, label_, true);
    return std::min(starts[size_t(line)] + column, int32_t(label_.size()));
}

int32_t label::line_offset_x(int32_t line_width) const
{
    const int32_t w = size_.x();
    switch (text_h_alignment_)
    {
    case 1:
        return text_margin_x_;
    case 2:
        return std::max(text_margin_x_, w - line_width);
    default:
        return std::max(text_margin_x_, w / 2 - line_width / 2);
    }
}

int32_t label::text_block_offset_y() const
{
    const int32_t h = get_size().y();
    const int32_t lines = int32_t(label_text_lines_.size());
    const int32_t block = lines * font_manager::instance()->get_line_height(font_);
    switch (text_v_alignment_)
    {
    case 1:
        return text_margin_y_;
    case 2:
        return std::max(0, h - block - text_margin_y_ / 2);
    default:
        return std::max(0, h - block) / 2;
    }
}

int32_t label::column_at(int32_t line, int32_t x) const
{
    if (label_text_lines_.empty())
        return 0;
    line = std::clamp(line, 0, int32_t(label_text_lines_.size()) - 1);
    const text_line& l = label_text_lines_[size_t(line)];
    const font_manager::font* f = font_of(*this);
    const int32_t room = x - line_offset_x(l.width_);
    int32_t column = 0;
    const int32_t length = int32_t(l.label_string_.size());
    while (column < length)
    {
        const int32_t before = width_of(f, l.label_string_.substr(0, size_t(column)));
        const int32_t advance = width_of(f, l.label_string_.substr(size_t(column), 1));
        if (before + advance / 2 > room)
            break;
        ++column;
    }
    return column;
}

// ------------------------------------------------------------------- XML

std::ostream& label::write(std::ostream& os) const
{
    os << "<label>\n";
    os << "<label_item> ";
    item::write(os);
    os << " </label_item> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    for (const text_line& line : label_text_lines_)
    {
        os << "<label_info_item>\n";
        os << "\n<label_name>\n" << line.label_string_ << "\n</label_name>\n";
        os << "\n<label_width>\n" << uint32_t(line.width_) << " </label_width> ";
        os << "</label_info_item>\n";
    }
    os << "<text_mode> " << text_mode_ << " </text_mode> ";
    os << "</label>\n";
    return os;
}

bool label::lines_match_text() const
{
    if (label_text_lines_.empty())
        return false;
    std::string joined;
    const bool breaks = keeps_line_breaks(text_mode_);
    const std::vector<int32_t> starts = line_starts(label_text_lines_, label_, breaks);
    for (size_t i = 0; i < label_text_lines_.size(); ++i)
    {
        const std::string& s = label_text_lines_[i].label_string_;
        if (size_t(starts[i]) + s.size() > label_.size())
            return false;
        std::string original = label_.substr(size_t(starts[i]), s.size());
        if (!breaks)
            std::replace(original.begin(), original.end(), '\n', ' ');
        if (original != s)
            return false;
        joined += s;
    }
    if (!breaks)
        return label_text_lines_.size() == 1 && joined.size() == label_.size();
    const size_t last = label_text_lines_.size() - 1;
    return size_t(starts[last]) + label_text_lines_[last].label_string_.size() == label_.size();
}

void label::read(std::istream& is)
{
    if (!open_block(is, "<label>"))
        return;
    label_text_lines_.clear();
    std::string token;
    int32_t width = 0;
    while (is >> token && token != "</label>")
    {
        if (token == "<label_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</label_item>", source_file);
        }
        else if (token == "<label_info_item>")
        {
            text_line line;
            const std::streampos before = is.tellg();
            std::string next;
            if (is >> next && next == "<label_name>")
            {
                std::string text;
                while (std::getline(is, text))
                {
                    if (!text.empty() && text.back() == '\r')
                        text.pop_back();
                    if (!text.empty())
                        break;
                }
                if (text != "</label_name>")
                {
                    line.label_string_ = text;
                    expect_closing_tag(is, "</label_name>", source_file);
                }
            }
            else if (!is)
            {
                is.clear();
                is.seekg(before);
            }
            const std::streampos width_start = is.tellg();
            if (is >> next && next == "<label_width>")
            {
                is >> width;
                expect_closing_tag(is, "</label_width>", source_file);
            }
            else
            {
                is.clear();
                is.seekg(width_start);
            }
            line.width_ = width;
            label_text_lines_.push_back(std::move(line));
            expect_closing_tag(is, "</label_info_item>", source_file);
        }
        else if (token == "<text_mode>")
        {
            is >> text_mode_;
            expect_closing_tag(is, "</text_mode>", source_file);
        }
        else if (token == "<editable>")
        {
            is >> editable_;
            expect_closing_tag(is, "</editable>", source_file);
        }
    }
    report_assertion(token == "</label>", "token == \"</label>\"", source_file, __LINE__);
    // Lines that do not give the text back (a hand-edited or damaged file)
    // would send positions past their ends: they are made again.
    if (!lines_match_text())
    {
        build_lines(label_);
    }
    anchor_pos_ = std::clamp(anchor_pos_, 0, int32_t(label_.size()));
    marker_pos_ = std::clamp(marker_pos_, 0, int32_t(label_.size()));
}

} // namespace krel::kglui
