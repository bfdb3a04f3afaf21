#include "krel/show/show_data.h"

#include "krel/media/fx/fx_factory.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/time_code_data.h"
#include "krel/timing/scoped_duration_log.h"

namespace krel::show
{

clip_colour show_data::default_clip_colour(int32_t media_mode)
{
    struct entry
    {
        int32_t mode;
        int r, g, b;
    };
    static constexpr entry palette[] = {
        {1, 189, 0, 16},    {3, 48, 92, 240},  {5, 76, 158, 13},    {9, 169, 106, 255}, {12, 127, 70, 107},
        {13, 224, 120, 40}, {15, 220, 202, 0}, {16, 173, 3, 159},   {19, 35, 0, 189},   {20, 160, 65, 13},
        {21, 12, 194, 136}, {22, 35, 0, 189},  {23, 203, 189, 147}, {24, 255, 68, 59}};
    for (const entry& e : palette)
        if (e.mode == media_mode)
            return {e.r / 255.0, e.g / 255.0, e.b / 255.0, 1.0};
    return {};
}

show_data::show_data()
    : clock_(30000, true), time_codes_(std::make_shared<type::time_code_data>()),
      sequence_interface_(std::make_unique<sequence_interface>(this, time_codes_))
{
    for (size_t mode = 0; mode < default_clips_color.size(); ++mode)
        default_clips_color[mode] = default_clip_colour(int32_t(mode));
    media::fx::fx_factory::instance()->set_time_code_data(time_codes_);
}

bool show_data::set_framerate(int32_t framerate)
{
    if (!clock_.set_framerate(framerate))
        return false;
    timing::time::set_default_frame_rate(framerate);
    sequence_interface_->set_framerate(framerate);
    return true;
}

show_data::~show_data()
{
    timing::scoped_duration_log duration("~show_data()", 0);
    sequence_interface_.reset();
    time_codes_.reset();
}

} // namespace krel::show
