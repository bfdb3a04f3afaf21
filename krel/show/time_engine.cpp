#include "krel/show/time_engine.h"

#include "krel/config_singleton_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/socket_udp.h"
#include "krel/timing/clock.h"

#include <cmath>

namespace krel::show
{

namespace
{

using lock = std::lock_guard<std::recursive_mutex>;

// Configuration toggle "Multicast UDP data".
constexpr int32_t multicast_toggle = 26;

} // namespace

time_engine::time_engine(int32_t framerate, bool networked) : framerate_(framerate), networked_(networked)
{
    if (!networked_)
        return;
    apply_multicast_option();
    log_stream::info() << "show::time_engine"
                       << " networked sync. Using network " << destination_address_
                       << (multicast_state_ > 0 ? " (multicast)" : " (broadcast)") << " ip_id : " << ip_id_;
}

time_engine::~time_engine() = default;

void time_engine::apply_multicast_option()
{
    lock guard(mutex_);
    const int32_t wanted = config_singleton::instance()->get_toggle(multicast_toggle) ? 1 : 0;
    if (wanted != multicast_state_)
        multicast_state_ = wanted;
}

int64_t time_engine::clock_ms() const
{
    return timing::get_precise_time_ms();
}

timing::time time_engine::get_current_time(int64_t now_ms) const
{
    lock guard(mutex_);
    const double now_us = double(now_ms != 0 ? now_ms : clock_ms()) * 1000.0;
    if (start_ms_ == 0)
        return timing::time(0.0);
    timing::time result = base_time_;
    if (speed_ != 0.0)
        result = result + speed_ * (now_us - double(start_ms_) * 1000.0);
    if (result <= timing::time(0.0))
        return timing::time(0.0);
    return result;
}

void time_engine::rebase(const timing::time& t, int64_t now_ms)
{
    base_time_ = t;
    gr_time_ = t;
    gr_frame_ = frame_counter_;
    start_ms_ = now_ms != 0 ? now_ms : clock_ms();
}

void time_engine::set_time(const timing::time& t, int64_t now_ms)
{
    lock guard(mutex_);
    rebase(t, now_ms);
}

void time_engine::set_speed(double speed)
{
    lock guard(mutex_);
    const timing::time current = get_current_time();
    const bool running = start_ms_ != 0 && std::abs(speed_) >= 0.001;
    if (!(running && base_time_ == current))
        rebase(current, 0);
    speed_ = speed;
}

double time_engine::get_speed() const
{
    lock guard(mutex_);
    return speed_;
}

int32_t time_engine::get_framerate() const
{
    lock guard(mutex_);
    return framerate_;
}

bool time_engine::set_framerate(int32_t framerate)
{
    lock guard(mutex_);
    if (framerate <= 0)
    {
        log_stream::warning() << "time_engine : frame rate " << framerate << " refused, the clock keeps "
                              << framerate_;
        return false;
    }
    const timing::time current = get_current_time();
    framerate_ = framerate;
    rebase(current, 0);
    return true;
}

bool time_engine::is_sync_master() const
{
    lock guard(mutex_);
    return is_master_;
}

bool time_engine::is_networked() const
{
    lock guard(mutex_);
    return networked_;
}

void time_engine::set_networked(bool networked)
{
    lock guard(mutex_);
    if (networked == networked_)
        return;
    networked_ = networked;
    is_master_ = false;
    master_id_ = -1;
    last_master_ms_ = 0;
}

int32_t time_engine::get_network_id() const
{
    lock guard(mutex_);
    return network_id_;
}

void time_engine::set_network_id(int32_t id)
{
    lock guard(mutex_);
    network_id_ = id;
}

int32_t time_engine::get_sync_port() const
{
    lock guard(mutex_);
    return sync_port_;
}

void time_engine::set_sync_port(int32_t port)
{
    lock guard(mutex_);
    sync_port_ = port;
}

bool time_engine::is_master() const
{
    lock guard(mutex_);
    return is_master_;
}

void time_engine::set_master(bool master)
{
    lock guard(mutex_);
    is_master_ = master;
}

int64_t time_engine::get_last_master_ms() const
{
    lock guard(mutex_);
    return last_master_ms_;
}

void time_engine::set_last_master_ms(int64_t ms)
{
    lock guard(mutex_);
    last_master_ms_ = ms;
}

int32_t time_engine::get_master_id() const
{
    lock guard(mutex_);
    return master_id_;
}

int32_t time_engine::get_ip_id() const
{
    lock guard(mutex_);
    return ip_id_;
}

int32_t time_engine::get_multicast_state() const
{
    lock guard(mutex_);
    return multicast_state_;
}

bool time_engine::get_send_system_time() const
{
    lock guard(mutex_);
    return send_system_time_;
}

void time_engine::set_send_system_time(bool send)
{
    lock guard(mutex_);
    send_system_time_ = send;
}

timing::date_time time_engine::get_master_system_time() const
{
    lock guard(mutex_);
    return master_system_time_;
}

void time_engine::set_master_system_time(const timing::date_time& value)
{
    lock guard(mutex_);
    master_system_time_ = value;
}

double time_engine::get_max_frame_offset() const
{
    lock guard(mutex_);
    return max_frame_offset_;
}

void time_engine::set_max_frame_offset(double frames)
{
    lock guard(mutex_);
    max_frame_offset_ = frames;
}

double time_engine::get_max_avg_frame_offset() const
{
    lock guard(mutex_);
    return max_avg_frame_offset_;
}

void time_engine::set_max_avg_frame_offset(double value)
{
    lock guard(mutex_);
    max_avg_frame_offset_ = value;
}

uint32_t time_engine::get_max_system_time_frame_offset() const
{
    lock guard(mutex_);
    return max_system_time_frame_offset_;
}

void time_engine::set_max_system_time_frame_offset(uint32_t frames)
{
    lock guard(mutex_);
    max_system_time_frame_offset_ = frames;
}

uint32_t time_engine::get_frame_counter() const
{
    lock guard(mutex_);
    return frame_counter_;
}

uint32_t time_engine::get_gr_frame() const
{
    lock guard(mutex_);
    return gr_frame_;
}

timing::time time_engine::get_gr_time() const
{
    lock guard(mutex_);
    return gr_time_;
}

timing::time time_engine::get_base_time() const
{
    lock guard(mutex_);
    return base_time_;
}

int64_t time_engine::get_start_ms() const
{
    lock guard(mutex_);
    return start_ms_;
}

} // namespace krel::show
