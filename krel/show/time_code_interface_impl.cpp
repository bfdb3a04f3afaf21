#include "krel/show/time_code_interface_impl.h"

#include "krel/audio/ltc_decoder.h"
#include "krel/log_stream.h"
#include "krel/show/time_code_data.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"
#include "krel/timing/time.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <ostream>

namespace krel::show
{

namespace
{

// Indices from the show file outside these bounds are set aside (-1 / the
// default) before a decoder or MIDI input sees them.
constexpr int32_t max_device_index = 255;
constexpr int32_t max_channel_index = 255;
constexpr int32_t min_samples = 32;
constexpr int32_t max_samples = 48000;
constexpr int32_t max_fps = 1'000'000;

int64_t rescale_frames(int64_t value, int64_t to_rate, int64_t from_rate)
{
    if (from_rate <= 0)
        return value;
    return (value / 100) * 100 + (value % 100) * to_rate / from_rate;
}

// Keeps values read from a show file inside what the sources can use.
void sanitize(type::time_code_parameters& record)
{
    if (record.fps <= 0 || record.fps > max_fps)
    {
        log_stream::warning() << "Time Code Data Load : fps " << record.fps << " of \"" << record.name
                              << "\" replaced by 30000";
        record.fps = 30000;
    }
    if (record.device < -1 || record.device > max_device_index)
        record.device = -1;
    if (record.midi < -1 || record.midi > max_device_index)
        record.midi = -1;
    if (record.channel < 0 || record.channel > max_channel_index)
        record.channel = 1;
    record.samples = std::clamp(record.samples, min_samples, max_samples);
    if (record.mode > time_code_interface::mode_os_clock)
        record.mode = time_code_interface::mode_linear;
}

} // namespace

time_code_interface::time_code_interface() : data_(std::make_shared<type::time_code_data>()) {}

time_code_interface::~time_code_interface()
{
    clear_decoders();
}

void time_code_interface::set_time_code_data(std::shared_ptr<type::time_code_data> data)
{
    clear_decoders();
    data_ = std::move(data);
    if (!data_)
        return;
    std::lock_guard lock(data_->get_mutex());
    for (const auto& [id, record] : data_->get_parameters())
        create_decoder(id);
}

void time_code_interface::set_inputs(inputs in)
{
    inputs_ = std::move(in);
}

int64_t time_code_interface::now_ms() const
{
    return inputs_.clock_ms ? inputs_.clock_ms() : timing::get_precise_time_ms();
}

bool time_code_interface::create_decoder(int32_t id)
{
    if (decoders_.count(id))
        return false;
    decoders_[id] = std::make_unique<audio::ltc_decoder>();
    return true;
}

audio::ltc_decoder* time_code_interface::get_decoder(int32_t id)
{
    const auto it = decoders_.find(id);
    return it == decoders_.end() ? nullptr : it->second.get();
}

type::time_code_parameters* time_code_interface::add_time_code_parameters()
{
    type::time_code_parameters* record = data_->add_parameter();
    if (create_decoder(record->id))
        selected_id_ = record->id;
    else
        log_stream::warning()
            << "time_code_interface::add_time_code_parameters : time code decoder already exist";
    return record;
}

void time_code_interface::remove_time_code_parameters(int32_t id)
{
    if (!data_->find_parameter(id))
        log_stream::warning()
            << "time_code_interface::remove_time_code_parameters : time code parameters not present";
    else
        data_->remove_parameter(id);
    if (decoders_.erase(id) == 0)
        log_stream::warning()
            << "time_code_interface::remove_time_code_parameters : time code decoder not present";
}

void time_code_interface::clear_decoders()
{
    decoders_.clear();
}

void time_code_interface::update()
{
    std::lock_guard lock(data_->get_mutex());
    for (auto& [id, decoder] : decoders_)
    {
        type::time_code_parameters* record = data_->find_parameter(id);
        if (!record)
            continue;
        record->active = active_;
        decoder->set_enabled(active_ && record->enable);
        if (!decoder->is_enabled())
            continue;
        decoder->set_device(record->device);
        decoder->set_channel(record->channel);
        decoder->set_samples(record->samples);
        switch (record->mode)
        {
        case mode_linear:
            record->timecode = decoder->get_timecode(record->stamp);
            record->rate = decoder->get_rate();
            record->level = decoder->get_level();
            break;
        case mode_midi:
            record->timecode =
                record->midi >= 0 && inputs_.midi_time_code ? inputs_.midi_time_code(record->midi) : 0;
            record->stamp = now_ms();
            break;
        case mode_os_clock:
        {
            const timing::date_time local =
                inputs_.local_time ? inputs_.local_time() : timing::date_time(timing::date_time::now);
            // The frame within the second is rounded down: rounding up read
            // the last part of each second as a frame equal to the next
            // second, an invalid code.
            const int64_t fps = record->fps > 0 ? record->fps : 30000;
            const int64_t frame = int64_t(local.milliseconds_) * fps / 1'000'000;
            record->timecode =
                (int64_t(local.hour_) * 10000 + local.minute_ * 100 + local.second_) * 100 + frame;
            record->stamp = now_ms();
            break;
        }
        default:
            break;
        }
    }
}

int64_t time_code_interface::get_timecode_number(type::time_code_parameters& record, int32_t out_rate,
                                                 bool touch)
{
    if (touch)
        record.last_read_ms = timing::get_time_ms();
    const int64_t d = timing::time::get_default_frame_rate();
    int64_t v = record.timecode;
    if (record.fps > 0 && record.fps != d)
        v = rescale_frames(v, d, record.fps);
    timing::time t;
    t.set_frame_rate(d);
    t.set_timecode_number(v);
    // In microseconds: whole milliseconds would lose a frame to truncation.
    const double offset_us = double(record.offset) * 1000.0;
    double us = record.offset_op == 0 ? t.get_usec() + offset_us : t.get_usec() - offset_us;
    if (us < 0.0)
        us = 0.0;
    timing::time shifted(us);
    shifted.set_frame_rate(d);
    int64_t r = shifted.to_timecode_number();
    if (out_rate != d)
        r = rescale_frames(r, out_rate, d);
    return r;
}

void time_code_interface::write_xml(std::ostream& os) const
{
    os << "<time_code_interface_v2>\n<time_code_list>\n";
    std::map<int32_t, type::time_code_parameters> copy;
    {
        std::lock_guard lock(data_->get_mutex());
        for (const auto& [id, record] : data_->get_parameters())
            if (record)
                copy[id] = *record;
    }
    for (const auto& [id, r] : copy)
    {
        os << "<time_code_iter>\n";
        os << "<name>\n" << r.name << "\n</name>\n";
        os << "<id>\n" << r.id << "\n</id>\n";
        os << "<enable>\n" << (r.enable ? 1 : 0) << "\n</enable>\n";
        os << "<fps>\n" << r.fps << "\n</fps>\n";
        os << "<offset_op>\n" << r.offset_op << "\n</offset_op>\n";
        os << "<offset>\n" << r.offset << "\n</offset>\n";
        os << "<mode>\n" << r.mode << "\n</mode>\n";
        os << "<channel>\n" << r.channel << "\n</channel>\n";
        os << "<device>\n" << r.device << "\n</device>\n";
        os << "<samples>\n" << r.samples << "\n</samples>\n";
        os << "<midi>\n" << r.midi << "\n</midi>\n";
        os << "</time_code_iter>\n";
    }
    os << "</time_code_list>\n</time_code_interface_v2>\n";
}

void time_code_interface::read_xml(std::istream& is)
{
    xml_token_reader in(is, "time_code_interface_impl");
    if (!in.open({"<time_code_interface>", "<time_code_interface_v2>"}))
        return;
    data_->clear();
    clear_decoders();
    if (in.token() == "<time_code_interface_v2>")
    {
        while (in.next() && in.inside("</time_code_interface_v2>"))
        {
            if (in.token() != "<time_code_list>")
                continue;
            while (in.next() && in.inside("</time_code_list>"))
            {
                if (in.token() != "<time_code_iter>")
                    continue;
                auto record = std::make_unique<type::time_code_parameters>();
                record->id = -1;
                while (in.next() && in.inside("</time_code_iter>"))
                {
                    const std::string tag = in.token();
                    if (tag == "<name>")
                        in.read_line_element(record->name, "</name>");
                    else if (tag == "<id>")
                        in.read_element(record->id, "</id>");
                    else if (tag == "<enable>")
                    {
                        in.read_flag(record->enable);
                        in.expect("</enable>");
                    }
                    else if (tag == "<fps>")
                        in.read_element(record->fps, "</fps>");
                    else if (tag == "<offset_op>")
                        in.read_element(record->offset_op, "</offset_op>");
                    else if (tag == "<offset>")
                        in.read_element(record->offset, "</offset>");
                    else if (tag == "<mode>")
                        in.read_element(record->mode, "</mode>");
                    else if (tag == "<channel>")
                        in.read_element(record->channel, "</channel>");
                    else if (tag == "<device>")
                        in.read_element(record->device, "</device>");
                    else if (tag == "<samples>")
                        in.read_element(record->samples, "</samples>");
                    else if (tag == "<midi>")
                        in.read_element(record->midi, "</midi>");
                }
                sanitize(*record);
                const int32_t id = record->id;
                if (data_->insert_parameter(std::move(record)))
                {
                    if (data_->get_next_id() < id)
                        data_->set_next_id(id + 1);
                    if (!create_decoder(id))
                        log_stream::warning() << "Time Code Data Load : failed to create time code decoder";
                }
                else
                    log_stream::warning() << "Time Code Data Load : failed to load time code parameters";
                in.check("</time_code_iter>");
            }
            in.check("</time_code_list>");
        }
        in.check("</time_code_interface_v2>");
    }
    else
    {
        type::time_code_parameters* params = add_time_code_parameters();
        in.report(params != nullptr, "tc_params != 0");
        while (in.next() && in.inside("</time_code_interface>"))
        {
            const std::string tag = in.token();
            if (tag == "<fps>")
                in.read_element(params->fps, "</fps>");
            else if (tag == "<mode>")
                in.read_element(params->mode, "</mode>");
            else if (tag == "<audio_slot>")
                in.read_element(params->device, "</audio_slot>");
            else if (tag == "<audio_channel>")
                in.read_element(params->channel, "</audio_channel>");
            else if (tag == "<audio_samples>")
                in.read_element(params->samples, "</audio_samples>");
            else if (tag == "<midi_slot>")
                in.read_element(params->midi, "</midi_slot>");
        }
        sanitize(*params);
        selected_id_ = params->id;
        in.check("</time_code_interface>");
    }
    if (data_->size() == 0)
        add_time_code_parameters();
    else if (in.token() == "</time_code_interface_v2>" || selected_id_ < 0 ||
             !data_->find_parameter(selected_id_))
    {
        std::lock_guard lock(data_->get_mutex());
        selected_id_ = data_->get_parameters().begin()->first;
    }
}

} // namespace krel::show
