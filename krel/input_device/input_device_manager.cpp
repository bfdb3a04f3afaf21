#include "krel/input_device/input_device_manager.h"

#include "krel/input_device/input_device.h"

namespace krel::input_device
{

std::shared_ptr<input_device> input_device_manager::get_device(int32_t slot_id) const
{
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(slot_id);
    return found != slots_.end() ? found->second : nullptr;
}

void input_device_manager::set_slot_device(int32_t slot_id, std::shared_ptr<input_device> device)
{
    std::lock_guard lock(mutex_);
    if (device)
        slots_[slot_id] = std::move(device);
    else
        slots_.erase(slot_id);
}

void input_device_manager::remove_slot(int32_t slot_id)
{
    std::lock_guard lock(mutex_);
    slots_.erase(slot_id);
}

std::map<int32_t, std::shared_ptr<input_device>> input_device_manager::get_devices() const
{
    std::lock_guard lock(mutex_);
    return slots_;
}

void input_device_manager::update()
{
    for (const auto& [id, device] : get_devices())
        device->begin_frame();
}

} // namespace krel::input_device
