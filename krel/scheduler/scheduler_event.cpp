#include "krel/scheduler/scheduler_event.h"

#include "krel/xml_utils.h"

#include <cmath>
#include <ostream>

namespace krel::scheduler
{

int64_t frames_of(const timing::time& value)
{
    return value.get_frame();
}

timing::time time_of_frames(int64_t frames)
{
    timing::time t;
    t.set_frame(frames);
    return t;
}

double fade_factor(const timing::time& position, const timing::time& total, const timing::time& fade_in,
                   const timing::time& fade_out)
{
    const timing::time zero(0.0);
    const int64_t in_frames = frames_of(fade_in);
    const int64_t out_frames = frames_of(fade_out);
    if (fade_in > zero && in_frames > 0 && position >= zero && position <= fade_in)
        return double(frames_of(position)) / double(in_frames);
    if (fade_out > zero && out_frames > 0 && total - fade_out <= position && position <= total)
        return 1.0 - double(frames_of(position - total + fade_out)) / double(out_frames);
    return 1.0;
}

timing::time sanitized_time(const timing::time& value)
{
    const double usec = value.get_usec();
    if (std::isnan(usec) || usec < 0.0)
        return timing::time(0.0);
    if (std::isinf(usec))
        return timing::time(0.0);
    return value;
}

bool scheduler_event::is_active() const
{
    return position >= timing::time(0.0) && position <= get_duration();
}

double scheduler_event::get_progress() const
{
    if (!is_active())
        return 0.0;
    const int64_t total = frames_of(get_duration());
    if (total == 0)
        return 1.0;
    return double(frames_of(position)) / double(total);
}

timing::time scheduler_event::get_remaining_time() const
{
    return is_active() ? get_duration() - position : get_duration();
}

void scheduler_event::set_name(const std::string& text)
{
    if (text == name)
        return;
    name = text;
    name_changed.emit();
}

void scheduler_event::set_duration(const timing::time& value)
{
    duration = sanitized_time(value);
}

void scheduler_event::set_fade_in(const timing::time& value)
{
    fade_in = sanitized_time(value);
}

void scheduler_event::set_fade_out(const timing::time& value)
{
    fade_out = sanitized_time(value);
}

void scheduler_event::write(std::ostream& os) const
{
    write_base(os);
}

void scheduler_event::read(std::istream& is)
{
    xml_reader reader(is);
    base_times times{duration, fade_in, fade_out};
    reader.read_element("scheduler_event", [&] { bind_base(reader, times); });
    apply_base_times(times);
}

void scheduler_event::bind_base(xml_reader& reader, base_times& times)
{
    reader.add_value_handler("name", name);
    reader.add_checked_int_handler("id", id);
    reader.add_checked_int_handler("external_id", external_id);
    reader.add_time_handler("dur", times.duration);
    reader.add_time_handler("fade_in", times.fade_in);
    reader.add_time_handler("fade_out", times.fade_out);
}

void scheduler_event::apply_base_times(const base_times& times)
{
    set_duration(times.duration);
    set_fade_in(times.fade_in);
    set_fade_out(times.fade_out);
}

void scheduler_event::write_base(std::ostream& os) const
{
    xml_writer writer(os);
    os << "<scheduler_event>\n";
    writer.write_text_tag("name", name);
    writer.write_tag("id", id);
    writer.write_tag("external_id", external_id);
    auto write_time = [&](const char* tag, const timing::time& value)
    {
        os << "<" << tag << ">\n";
        timing::write_time_xml(os, value);
        os << "\n</" << tag << ">\n";
    };
    write_time("dur", duration);
    write_time("fade_in", fade_in);
    write_time("fade_out", fade_out);
    os << "</scheduler_event>\n";
}

} // namespace krel::scheduler
