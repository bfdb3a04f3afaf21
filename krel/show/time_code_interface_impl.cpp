// The time-code module at run time: decoders made and removed with their
// sources, and every source's reading refreshed once per frame.
#include "krel/show/time_code_interface_impl.h"

#include "krel/audio/ltc_decoder.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/log_stream.h"
#include "krel/show/show_data.h"
#include "krel/show/time_code_data.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"
#include "krel/timing/time.h"

namespace krel::show
{

time_code_interface::time_code_interface() = default;

time_code_interface::~time_code_interface()
{
    destroy_decoders();
    // The window goes with the module that answers its events.
    if (window_ != nullptr && kglui::kglui_interface::has_instance())
        kglui::kglui_interface::instance()->remove_top_container(window_, true);
}

void time_code_interface::set_owner(show_data* owner)
{
    show_controller_module::set_owner(owner);
    destroy_decoders();
    const auto data = get_time_code_data();
    if (!data)
        return;
    std::lock_guard lock(data->get_mutex());
    for (const auto& [id, record] : data->get_parameters())
        if (record)
            create_decoder(id, record->samples);
}

std::shared_ptr<type::time_code_data> time_code_interface::get_time_code_data() const
{
    return owner_ != nullptr ? owner_->get_time_code_data() : nullptr;
}

void time_code_interface::set_inputs(inputs in)
{
    inputs_ = std::move(in);
}

int64_t time_code_interface::now_ms() const
{
    return inputs_.clock_ms ? inputs_.clock_ms() : timing::get_precise_time_ms();
}

audio::ltc_decoder* time_code_interface::get_decoder(int32_t id)
{
    const auto it = decoders_.find(id);
    return it == decoders_.end() ? nullptr : it->second.get();
}

const audio::ltc_decoder* time_code_interface::get_decoder(int32_t id) const
{
    const auto it = decoders_.find(id);
    return it == decoders_.end() ? nullptr : it->second.get();
}

void time_code_interface::destroy_decoders()
{
    decoders_.clear();
}

bool time_code_interface::create_decoder(int32_t id, int32_t samples)
{
    if (decoders_.count(id) != 0)
        return false;
    decoders_[id] = std::make_unique<audio::ltc_decoder>(samples);
    return true;
}

type::time_code_parameters* time_code_interface::add_time_code_parameters()
{
    const auto data = get_time_code_data();
    if (!data)
        return nullptr;
    type::time_code_parameters* record = data->add_parameter();
    if (record == nullptr)
        return nullptr;
    if (create_decoder(record->id, record->samples))
        selected_id_ = record->id;
    else
        log_stream::warning()
            << "time_code_interface::add_time_code_parameters : time code decoder already exist";
    return record;
}

void time_code_interface::remove_time_code_parameters(int32_t id)
{
    const auto data = get_time_code_data();
    if (!data || !data->find_parameter(id))
        log_stream::warning()
            << "time_code_interface::remove_time_code_parameters : time code parameters not present";
    else
        data->remove_parameter(id);
    if (decoders_.erase(id) == 0)
        log_stream::warning()
            << "time_code_interface::remove_time_code_parameters : time code decoder not present";
}

void time_code_interface::update()
{
    const auto data = get_time_code_data();
    if (!data)
        return;
    std::lock_guard lock(data->get_mutex());
    for (auto& [id, decoder] : decoders_)
    {
        type::time_code_parameters* record = data->find_parameter(id);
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
    if (window_ != nullptr && window_->is_visible_in_tree())
        draw_preview();
}

int64_t time_code_interface::get_timecode_number(type::time_code_parameters& record, int32_t out_rate,
                                                 bool touch)
{
    return record.get_time_code(out_rate, touch, timing::get_time_ms());
}

} // namespace krel::show
