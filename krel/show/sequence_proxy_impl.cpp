#include "krel/show/sequence_proxy_impl.h"

#include "krel/krel_assert.h"
#include "krel/timing/clock.h"

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/sequence_proxy_impl";

} // namespace

sequence_proxy::sequence_proxy()
    : sequence("", -1, nullptr, nullptr, false),
      clock_(int32_t(timing::time::get_default_frame_rate()), false)
{
    clear_sub_sequences();
    draws_to_screens_ = false;
}

sequence_proxy::sequence_proxy(const sequence& source)
    : sequence(source.get_name(), source.get_id(), source.get_settings(), source.get_scene(), false),
      clock_(int32_t(timing::time::get_default_frame_rate()), false)
{
    copy(&source);
    draws_to_screens_ = false;
}

sequence_proxy::~sequence_proxy() = default;

std::unique_ptr<sequence_proxy> sequence_proxy::frame_of(sequence& source)
{
    auto proxy = std::make_unique<sequence_proxy>();
    proxy->set_name(source.get_name());
    proxy->set_id(source.get_id());
    proxy->set_scene(source.get_scene());
    proxy->set_settings(source.get_settings());
    proxy->get_resolutions() = source.get_resolutions();
    proxy->set_duration(source.get_duration());
    return proxy;
}

void sequence_proxy::sync(sequence_proxy& proxy, const timing::time& start, const timing::time& length,
                          double speed, sequence* source)
{
    // A fresh mirror has just taken each sub-sequence's state; taking it a
    // second time would hand the playing state back to the source.
    const bool mirrored = source != nullptr && proxy.copy(source);
    {
        std::lock_guard lock(proxy.clock_.get_mutex());
        proxy.clock_.set_time(start);
        proxy.clock_.set_speed(speed);
    }
    auto& mirrors = proxy.get_sub_sequences();
    const bool same_count =
        source == nullptr ||
        report_assertion(source->get_sub_sequences().size() == mirrors.size(),
                         "s->sub_sequences_.size() == sub_sequences_.size()", source_file, __LINE__);
    for (size_t i = 0; i < mirrors.size(); ++i)
    {
        auto* mirror = dynamic_cast<sub_sequence_proxy*>(mirrors[i].get());
        if (mirror == nullptr)
            continue;
        if (source != nullptr && !mirrored && same_count && source->get_sub_sequences()[i])
            mirror->copy_state_from(*source->get_sub_sequences()[i]);
        mirror->cross_fade_start = start;
        mirror->cross_fade_length = length;
        mirror->cross_fade_running = true;
        mirror->cross_fade_start_ms = timing::get_time_ms();
    }
}

bool sequence_proxy::is_cross_fading()
{
    for (const auto& s : get_sub_sequences())
        if (auto* mirror = dynamic_cast<sub_sequence_proxy*>(s.get()))
            if (mirror->check_cross_fade())
                return true;
    return false;
}

} // namespace krel::show
