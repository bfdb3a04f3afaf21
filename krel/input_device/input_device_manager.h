#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace krel::input_device
{

class input_device;

// The process-wide owner of the video input devices, in numbered slots.
// Clips refer to a device only by its slot id, so a slot can take another
// source without touching the show. This holds the slots and their per-frame
// refresh; the I/O Manager tab, the device finder and the XML form belong to
// the input-device panel. Thread-safe under the manager's recursive lock.
class input_device_manager : public singleton<input_device_manager>
{
  public:
    // The device in the slot; empty when the slot does not exist.
    std::shared_ptr<input_device> get_device(int32_t slot_id) const;
    // Puts the device in the slot (a new slot when the id is free); an empty
    // device removes the slot.
    void set_slot_device(int32_t slot_id, std::shared_ptr<input_device> device);
    void remove_slot(int32_t slot_id);
    // A copy of the slots, ascending ids.
    std::map<int32_t, std::shared_ptr<input_device>> get_devices() const;
    // The per-frame update: every device refreshes its picture again on its
    // next request.
    void update();

  private:
    friend class singleton<input_device_manager>;
    input_device_manager() = default;
    ~input_device_manager() = default;

    mutable std::recursive_mutex mutex_;
    std::map<int32_t, std::shared_ptr<input_device>> slots_;
};

} // namespace krel::input_device
