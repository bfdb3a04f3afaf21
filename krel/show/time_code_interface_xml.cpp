// The time-code module: its decoders and the element "<time_code_interface_v2>"
// (and the older single-source "<time_code_interface>") of the show file.
#include "krel/audio/ltc_decoder.h"
#include "krel/log_manager_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_ids.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/timing/date_time.h"
#include "krel/xml_token_reader.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

constexpr const char* source = "krel/show/time_code_interface_impl";

void log_warning(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_warning, "",
                                         timing::date_time(timing::date_time::now), "");
}

// The decoder's buffer is sized by the sample count: a text may not ask for
// none or for gigabytes.
int32_t checked_samples(int64_t samples)
{
    const int64_t clamped =
        std::clamp<int64_t>(samples, type::min_time_code_samples, type::max_time_code_samples);
    if (clamped != samples)
        log_warning("Time Code Data Load : samples " + std::to_string(samples) + " out of range, using " +
                    std::to_string(clamped));
    return static_cast<int32_t>(clamped);
}

// Indices and rates from a text are kept inside what the sources can use
// before a decoder or a MIDI input sees them: a rate of 0 would divide by
// zero, an index out of range would address a device that is not there.
constexpr int32_t max_device_index = 255;
constexpr int32_t max_channel_index = 255;
constexpr int32_t max_fps = 1'000'000;

void check_indices(type::time_code_parameters& record)
{
    if (record.fps <= 0 || record.fps > max_fps)
    {
        log_warning("Time Code Data Load : fps " + std::to_string(record.fps) + " of \"" + record.name +
                    "\" replaced by 30000");
        record.fps = 30000;
    }
    if (record.device < -1 || record.device > max_device_index)
        record.device = -1;
    if (record.midi < -1 || record.midi > max_device_index)
        record.midi = -1;
    if (record.channel < 0 || record.channel > max_channel_index)
        record.channel = 1;
    if (record.mode > time_code_interface::mode_os_clock)
        record.mode = time_code_interface::mode_linear;
}

template <typename T> void read_int(xml_token_reader& reader, T& field, std::string_view close)
{
    int64_t value = 0;
    if (reader.read_element(value, close))
        field = static_cast<T>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

void time_code_interface::write_xml(std::ostream& os) const
{
    os << "<time_code_interface_v2>\n<time_code_list>\n";
    if (const auto data = get_time_code_data())
    {
        // A copy, so the list may change while the text is written.
        std::vector<type::time_code_parameters> records;
        {
            std::lock_guard lock(data->get_mutex());
            for (const auto& [id, record] : data->get_parameters())
                if (record)
                    records.push_back(*record);
        }
        for (const auto& p : records)
        {
            os << "<time_code_iter>\n";
            os << "<name>\n" << single_line(p.name) << "\n</name>\n";
            os << "<id>\n" << p.id << "\n</id>\n";
            os << "<enable>\n" << (p.enable ? 1 : 0) << "\n</enable>\n";
            os << "<fps>\n" << p.fps << "\n</fps>\n";
            os << "<offset_op>\n" << p.offset_op << "\n</offset_op>\n";
            os << "<offset>\n" << p.offset << "\n</offset>\n";
            os << "<mode>\n" << p.mode << "\n</mode>\n";
            os << "<channel>\n" << p.channel << "\n</channel>\n";
            os << "<device>\n" << p.device << "\n</device>\n";
            os << "<samples>\n" << p.samples << "\n</samples>\n";
            os << "<midi>\n" << p.midi << "\n</midi>\n";
            os << "</time_code_iter>\n";
        }
    }
    os << "</time_code_list>\n</time_code_interface_v2>\n";
}

void time_code_interface::read_xml(std::istream& is)
{
    xml_token_reader reader(is, source);
    if (!reader.open({"<time_code_interface>", "<time_code_interface_v2>"}))
        return;
    const bool newer = reader.token() == "<time_code_interface_v2>";
    const auto data = get_time_code_data();
    if (data)
        data->clear();
    destroy_decoders();

    if (newer)
    {
        while (reader.next() && reader.inside("</time_code_interface_v2>"))
        {
            if (reader.token() != "<time_code_list>")
                continue;
            while (reader.next() && reader.inside("</time_code_list>"))
            {
                if (reader.token() != "<time_code_iter>")
                    continue;
                auto record = std::make_unique<type::time_code_parameters>();
                int64_t id = -1;
                int64_t samples = record->samples;
                while (reader.next() && reader.inside("</time_code_iter>"))
                {
                    const std::string t = reader.token();
                    if (t == "<name>")
                        reader.read_line_element(record->name, "</name>");
                    else if (t == "<id>")
                        reader.read_element(id, "</id>");
                    else if (t == "<enable>")
                    {
                        bool flag = record->enable;
                        if (reader.read_flag(flag))
                            record->enable = flag;
                        reader.expect("</enable>");
                    }
                    else if (t == "<fps>")
                        read_int(reader, record->fps, "</fps>");
                    else if (t == "<offset_op>")
                        read_int(reader, record->offset_op, "</offset_op>");
                    else if (t == "<offset>")
                        reader.read_element(record->offset, "</offset>");
                    else if (t == "<mode>")
                        read_int(reader, record->mode, "</mode>");
                    else if (t == "<channel>")
                        read_int(reader, record->channel, "</channel>");
                    else if (t == "<device>")
                        read_int(reader, record->device, "</device>");
                    else if (t == "<samples>")
                        reader.read_element(samples, "</samples>");
                    else if (t == "<midi>")
                        read_int(reader, record->midi, "</midi>");
                }
                // Ids are range-checked like the show's: one past the largest
                // would overflow the counter that follows it.
                if (data && is_valid_show_id(id) && data->find_parameter(static_cast<int32_t>(id)) == nullptr)
                {
                    record->id = static_cast<int32_t>(id);
                    record->samples = checked_samples(samples);
                    check_indices(*record);
                    const int32_t kept_samples = record->samples;
                    data->insert_parameter(std::move(record));
                    if (!create_decoder(static_cast<int32_t>(id), kept_samples))
                        log_warning("Time Code Data Load : failed to create time code decoder");
                }
                else
                    log_warning("Time Code Data Load : failed to load time code parameters");
                reader.check("</time_code_iter>");
            }
            reader.check("</time_code_list>");
        }
        reader.check("</time_code_interface_v2>");
    }
    else
    {
        type::time_code_parameters* tc_params = add_time_code_parameters();
        reader.report(tc_params != nullptr, "tc_params != 0");
        type::time_code_parameters scratch;
        type::time_code_parameters& p = tc_params != nullptr ? *tc_params : scratch;
        int64_t samples = p.samples;
        while (reader.next() && reader.inside("</time_code_interface>"))
        {
            const std::string t = reader.token();
            if (t == "<fps>")
                read_int(reader, p.fps, "</fps>");
            else if (t == "<mode>")
                read_int(reader, p.mode, "</mode>");
            else if (t == "<audio_slot>")
                read_int(reader, p.device, "</audio_slot>");
            else if (t == "<audio_channel>")
                read_int(reader, p.channel, "</audio_channel>");
            else if (t == "<audio_samples>")
                reader.read_element(samples, "</audio_samples>");
            else if (t == "<midi_slot>")
                read_int(reader, p.midi, "</midi_slot>");
        }
        p.samples = checked_samples(samples);
        check_indices(p);
        if (tc_params != nullptr)
        {
            selected_id_ = tc_params->id;
            // The decoder was made with the default size before the text
            // gave the source's own.
            decoders_.erase(tc_params->id);
            create_decoder(tc_params->id, tc_params->samples);
        }
        reader.check("</time_code_interface>");
    }

    if (data && data->size() == 0)
    {
        if (type::time_code_parameters* made = add_time_code_parameters())
            selected_id_ = made->id;
    }
    else if (data && (newer || data->find_parameter(selected_id_) == nullptr))
    {
        // The first loaded source is the selected one.
        std::lock_guard lock(data->get_mutex());
        selected_id_ = data->get_parameters().begin()->first;
    }
}

} // namespace krel::show
