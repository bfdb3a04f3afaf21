#include "krel/io/dmx/dmx_manager.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cmath>

namespace krel::io::dmx
{

std::array<double, 4> dmx_manager::get_fixture_pan_tilt_range(int32_t fixture_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    static_cast<void>(fixture_id);
    return {0.0, 65535.0, 0.0, 65535.0};
}

void dmx_manager::add_profile(int32_t type_number, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    profiles_[type_number] = name;
}

std::string dmx_manager::get_profile_name(int32_t type_number) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = profiles_.find(type_number);
    return it == profiles_.end() ? std::string() : it->second;
}

int32_t dmx_manager::add_fixture_from_profile(const std::string& profile, const std::string& name, bool save)
{
    static_cast<void>(save);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool built_in = profile.find("ml_halid_fixture") != std::string::npos;
    const bool known = std::any_of(profiles_.begin(), profiles_.end(),
                                   [&profile](const auto& entry) { return entry.second == profile; });
    if (!built_in && (profile.empty() || !known))
        return -1;
    fixture made;
    made.id = next_fixture_id_++;
    made.name = name;
    made.profile = profile;
    fixtures_[made.id] = made;
    return made.id;
}

dmx_manager::fixture* dmx_manager::find(int32_t fixture_id)
{
    const auto it = fixtures_.find(fixture_id);
    return it == fixtures_.end() ? nullptr : &it->second;
}

dmx_manager::dmx_break* dmx_manager::break_of(int32_t fixture_id, int32_t n)
{
    fixture* f = find(fixture_id);
    // Breaks count from 1; a few are enough for any fixture.
    if (!f || n < 1 || n > 16)
        return nullptr;
    if (f->breaks.size() < size_t(n))
        f->breaks.resize(size_t(n));
    return &f->breaks[size_t(n - 1)];
}

void dmx_manager::set_break_universe(int32_t fixture_id, int32_t n, int32_t universe)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dmx_break* b = break_of(fixture_id, n);
    if (!b)
        return;
    if (universe < 0 || universe >= universe_count)
    {
        const int64_t now = timing::get_time_ms();
        if (now - last_universe_report_ms_ >= 3000)
        {
            last_universe_report_ms_ = now;
            log_stream::error("dmx") << "Invalid universe value: " << universe;
        }
        return;
    }
    b->universe = universe;
}

void dmx_manager::set_break_channel(int32_t fixture_id, int32_t n, int32_t channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dmx_break* b = break_of(fixture_id, n); b && channel >= 0 && channel < channels_per_universe)
        b->channel = channel;
}

void dmx_manager::set_fixture_f_id(int32_t fixture_id, int32_t f_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fixture* f = find(fixture_id))
        f->f_id = f_id;
}

void dmx_manager::set_invert_pan_tilt(int32_t fixture_id, bool pan, bool tilt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fixture* f = find(fixture_id))
    {
        f->invert_pan = pan;
        f->invert_tilt = tilt;
    }
}

void dmx_manager::add_profile_break(int32_t fixture_id, const std::string& profile, int32_t universe,
                                    int32_t channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dmx_break* b = break_of(fixture_id, 2))
        *b = {universe, channel, profile};
}

void dmx_manager::set_fixture_pan(int32_t fixture_id, double value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fixture* f = find(fixture_id); f && std::isfinite(value))
        f->pan = std::clamp(value, 0.0, 65535.0);
}

void dmx_manager::set_fixture_tilt(int32_t fixture_id, double value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fixture* f = find(fixture_id); f && std::isfinite(value))
        f->tilt = std::clamp(value, 0.0, 65535.0);
}

double dmx_manager::get_fixture_pan(int32_t fixture_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = fixtures_.find(fixture_id);
    return it == fixtures_.end() ? 0.0 : it->second.pan;
}

double dmx_manager::get_fixture_tilt(int32_t fixture_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = fixtures_.find(fixture_id);
    return it == fixtures_.end() ? 0.0 : it->second.tilt;
}

dmx_manager::fixture dmx_manager::get_fixture(int32_t fixture_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = fixtures_.find(fixture_id);
    return it == fixtures_.end() ? fixture() : it->second;
}

void dmx_manager::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fixtures_.clear();
    profiles_.clear();
    next_fixture_id_ = 1;
}

int32_t module_id_of(const std::string& name)
{
    uint32_t hash = 0;
    for (unsigned char byte : name)
    {
        hash += byte;
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return int32_t(hash);
}

int32_t dmx_manager::register_module(const std::string& name)
{
    const int32_t id = module_id_of(name);
    std::lock_guard lock(mutex_);
    modules_[id] = name;
    return id;
}

std::string dmx_manager::get_module_name(int32_t module_id) const
{
    std::lock_guard lock(mutex_);
    const auto it = modules_.find(module_id);
    return it == modules_.end() ? std::string() : it->second;
}

bool dmx_manager::add_control_type(const control_type& type)
{
    std::lock_guard lock(mutex_);
    auto& collection = control_type_collection_[type.module_id];
    const auto it = collection.find(type.index);
    if (!report_assertion(it == collection.end(), "it == control_type_collection_.end()", __FILE__, __LINE__))
        return false;
    collection.emplace(type.index, type);
    addition_order_[type.module_id].push_back(type.index);
    return true;
}

bool dmx_manager::has_control_type(int32_t module_id, int32_t index) const
{
    std::lock_guard lock(mutex_);
    const auto collection = control_type_collection_.find(module_id);
    return collection != control_type_collection_.end() && collection->second.count(index) != 0;
}

std::vector<control_type> dmx_manager::get_control_types(int32_t module_id) const
{
    std::lock_guard lock(mutex_);
    std::vector<control_type> result;
    const auto collection = control_type_collection_.find(module_id);
    const auto order = addition_order_.find(module_id);
    if (collection == control_type_collection_.end() || order == addition_order_.end())
        return result;
    for (int32_t index : order->second)
        result.push_back(collection->second.at(index));
    return result;
}

} // namespace krel::io::dmx
