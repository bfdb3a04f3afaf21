#include "krel/show/keyframe.h"

#include "krel/show/clip_parameter_table.h"
#include "krel/xml_token_reader.h"

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/keyframe";

int64_t whole_usec(const timing::time& t)
{
    return static_cast<int64_t>(t.get_usec());
}

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Tokens up to `close`, each followed by one blank.
std::string read_text_tokens(xml_token_reader& reader, std::string_view close)
{
    std::string text;
    while (reader.next() && reader.token() != close)
        text += reader.token() + ' ';
    return text;
}

template <typename T> void assign(T& field, const T& value, bool& changed)
{
    if (!(field == value))
        changed = true;
    field = value;
}

} // namespace

void container_keyframe::set_parameter_id(int64_t id)
{
    assign(parameter_id_, id, changed_);
}

void container_keyframe::set_time(const timing::time& time)
{
    if (whole_usec(time) != whole_usec(time_))
        changed_ = true;
    time_ = time;
}

void container_keyframe::set_value(double value)
{
    assign(value_, value, changed_); // a NaN always counts as different
}

void container_keyframe::set_text_value(const std::string& text)
{
    assign(text_value_, text, changed_);
}

void container_keyframe::set_selected_handle(int32_t handle_kind)
{
    assign(selected_handle_, handle_kind, changed_);
}

void container_keyframe::set_ease_in(const handle& ease_in)
{
    assign(ease_in_, ease_in, changed_);
}

void container_keyframe::set_ease_out(const handle& ease_out)
{
    assign(ease_out_, ease_out, changed_);
}

void container_keyframe::set_interpolation(int32_t interpolation)
{
    assign(interpolation_, interpolation, changed_);
}

void container_keyframe::set_broken_handles(bool broken)
{
    assign(broken_handles_, broken, changed_);
}

void container_keyframe::set_selected(bool selected)
{
    assign(selected_, selected, changed_);
}

void container_keyframe::set_default(bool is_default)
{
    assign(is_default_, is_default, changed_);
}

double container_keyframe::fractional_frame(const timing::time& time)
{
    return static_cast<double>(time.get_frame()) + static_cast<double>(time.get_subframe()) / 100.0;
}

bool container_keyframe::operator==(const container_keyframe& other) const
{
    return whole_usec(time_) == whole_usec(other.time_) &&
           std::fabs(value_ - other.value_) < std::numeric_limits<double>::epsilon() &&
           text_value_ == other.text_value_ && parameter_id_ == other.parameter_id_;
}

void container_keyframe_xml_write(std::ostream& os, const container_keyframe& keyframe)
{
    os << "<ck2>\n<ti> " << keyframe.get_time().get_frame() << " </ti> ";
    os.precision(12);
    os << "<dv> " << keyframe.get_value() << " </dv> ";
    os << "\n<sv>\n" << keyframe.get_text_value() << "\n</sv>";
    os << "\n<pn>\n" << keyframe.get_parameter_id() << "\n</pn>\n";
    const container_keyframe::handle& in = keyframe.get_ease_in();
    const container_keyframe::handle& out = keyframe.get_ease_out();
    os << "\n<ei>\n" << finite_or_zero(in.x) << ' ' << finite_or_zero(in.y) << "\n</ei>\n";
    os << "\n<eo>\n" << finite_or_zero(out.x) << ' ' << finite_or_zero(out.y) << "\n</eo>\n";
    os << "\n<it>\n" << keyframe.get_interpolation() << "\n</it>\n";
    os << "</ck2>\n";
}

namespace
{

void read_frame(xml_token_reader& reader, container_keyframe& keyframe, std::string_view close)
{
    int64_t frame = 0;
    const bool read_ok = reader.read(frame);
    reader.expect(close);
    if (read_ok)
    {
        timing::time t = keyframe.get_time();
        t.set_frame(frame);
        keyframe.set_time(t);
    }
}

void read_double(xml_token_reader& reader, container_keyframe& keyframe, std::string_view close)
{
    double value = 0.0;
    const bool read_ok = reader.read(value);
    reader.expect(close);
    if (read_ok)
        keyframe.set_value(value);
}

void read_handle(xml_token_reader& reader, container_keyframe& keyframe, bool ease_in, std::string_view close)
{
    container_keyframe::handle h;
    const bool read_ok = reader.read(h.x) && reader.read(h.y);
    reader.expect(close);
    if (!read_ok)
        return;
    if (ease_in)
        keyframe.set_ease_in(h);
    else
        keyframe.set_ease_out(h);
}

template <typename T> bool read_int(xml_token_reader& reader, T& value, std::string_view close)
{
    const bool read_ok = reader.read(value);
    reader.expect(close);
    return read_ok;
}

void read_ck2(xml_token_reader& reader, container_keyframe& keyframe)
{
    while (reader.inside("</ck2>"))
    {
        reader.next();
        const std::string token = reader.token();
        if (token == "<ti>")
            read_frame(reader, keyframe, "</ti>");
        else if (token == "<dv>")
            read_double(reader, keyframe, "</dv>");
        else if (token == "<sv>")
        {
            keyframe.set_text_value(read_text_tokens(reader, "</sv>"));
            reader.check("</sv>");
        }
        else if (token == "<pn>")
        {
            int64_t id = 0;
            if (read_int(reader, id, "</pn>"))
                keyframe.set_parameter_id(id);
        }
        else if (token == "<ei>" || token == "<eo>")
            read_handle(reader, keyframe, token == "<ei>", token == "<ei>" ? "</ei>" : "</eo>");
        else if (token == "<pv>")
        {
            bool ignored = false;
            reader.read_flag(ignored);
            reader.expect("</pv>");
        }
        else if (token == "<it>")
        {
            int32_t interpolation = 0;
            if (read_int(reader, interpolation, "</it>"))
                keyframe.set_interpolation(interpolation);
        }
    }
    reader.check("</ck2>");
}

void read_older(xml_token_reader& reader, container_keyframe& keyframe)
{
    while (reader.inside("</container_keyframe>"))
    {
        reader.next();
        const std::string token = reader.token();
        if (token == "<time>")
            read_frame(reader, keyframe, "</time>");
        else if (token == "<d_value>")
            read_double(reader, keyframe, "</d_value>");
        else if (token == "<s_value>")
        {
            keyframe.set_text_value(read_text_tokens(reader, "</s_value>"));
            reader.check("</s_value>");
        }
        else if (token == "<parameter_name>")
        {
            const std::string line = reader.read_non_empty_line();
            if (line == "</parameter_name>")
                reader.set_token(line);
            else
            {
                // The name names the parameter; one the table lacks names none.
                const clip_parameter_descriptor* descriptor = clip_parameter_table::find_by_name(line);
                keyframe.set_parameter_id(descriptor ? descriptor->id : container_keyframe::no_parameter);
                if (!line.empty())
                    reader.next();
                else
                    reader.set_token({});
            }
            reader.check("</parameter_name>");
        }
        else if (token == "<parameter_name_i>")
        {
            int64_t id = 0;
            if (read_int(reader, id, "</parameter_name_i>"))
                keyframe.set_parameter_id(id);
        }
        else if (token == "<ease_in>" || token == "<ease_out>")
            read_handle(reader, keyframe, token == "<ease_in>",
                        token == "<ease_in>" ? "</ease_in>" : "</ease_out>");
        else if (token == "<parameter_visible>")
        {
            bool ignored = false;
            reader.read_flag(ignored);
            reader.expect("</parameter_visible>");
        }
        else if (token == "<interpolation_type>")
        {
            int32_t interpolation = 0;
            if (read_int(reader, interpolation, "</interpolation_type>"))
                keyframe.set_interpolation(interpolation);
        }
    }
    reader.check("</container_keyframe>");
}

} // namespace

bool container_keyframe_xml_read(std::istream& is, container_keyframe& keyframe)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open({"<container_keyframe>", "<ck2>"}))
        return false;
    if (reader.token() == "<ck2>")
        read_ck2(reader, keyframe);
    else
        read_older(reader, keyframe);
    return true;
}

double interpolate_linear(const container_keyframe* a, const container_keyframe* b, const timing::time& t)
{
    if (a == nullptr || b == nullptr)
        return 0.0;
    if (*a == *b)
        return a->get_value();
    const double fa = static_cast<double>(a->get_time().get_frame());
    const double fb = static_cast<double>(b->get_time().get_frame());
    const double ft = container_keyframe::fractional_frame(t);
    const double u = fb - fa > 0.0 ? (ft - fa) / (fb - fa) : 0.0;
    return (1.0 - u) * a->get_value() + u * b->get_value();
}

double interpolate_bezier(const container_keyframe* a, const container_keyframe* b, const timing::time& t)
{
    if (a == nullptr || b == nullptr)
        return 0.0;
    if (*a == *b)
        return a->get_value();
    const double fa = static_cast<double>(a->get_time().get_frame());
    const double fb = static_cast<double>(b->get_time().get_frame());
    const double ft = container_keyframe::fractional_frame(t);
    // Before a, and over a span of no frames, the curve holds a keyframe's
    // value: a parameter never takes a value that neither keyframe has.
    if (fb == fa)
        return ft >= fb ? b->get_value() : a->get_value();
    const double u = (ft - fa) / (fb - fa);
    if (!(u >= 0.0))
        return a->get_value();
    const double p0 = a->get_value();
    const double p1 = a->get_value() + a->get_ease_out().y;
    const double p2 = b->get_value() + b->get_ease_in().y;
    const double p3 = b->get_value();
    const double v = 1.0 - u;
    return v * v * v * p0 + 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u * p3;
}

double interpolate_hold(const container_keyframe* a, const container_keyframe* b, const timing::time& t)
{
    if (a == nullptr || b == nullptr)
        return 0.0;
    if (*a == *b)
        return a->get_value();
    const double fb = static_cast<double>(b->get_time().get_frame());
    const double ft = container_keyframe::fractional_frame(t);
    return std::fabs(ft - fb) <= 1e-6 ? b->get_value() : a->get_value();
}

double interpolate_keyframes(const container_keyframe* a, const container_keyframe* b, const timing::time& t)
{
    if (a != nullptr && a->get_interpolation() == container_keyframe::hold)
        return interpolate_hold(a, b, t);
    if (a != nullptr && b != nullptr && a->get_interpolation() == container_keyframe::linear &&
        b->get_interpolation() == container_keyframe::linear)
        return interpolate_linear(a, b, t);
    return interpolate_bezier(a, b, t);
}

} // namespace krel::show
