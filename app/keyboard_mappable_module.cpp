#include "app/keyboard_mappable_module.h"

#include "krel/log_stream.h"

namespace krel::io::keyboard
{
void keyboard_mappable_module::on_key(int32_t key, int32_t state, bool ctrl, bool alt, bool shift)
{
    if (state != 1 || key == 16 || key == 17 || key == 18)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back({key, state, ctrl, alt, shift});
    if (received_.size() > 256)
        received_.erase(received_.begin());
    log_stream::verbose("Keyboard") << "key " << key << " received";
}

std::vector<keyboard_mappable_module::key_record> keyboard_mappable_module::get_received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void keyboard_mappable_module::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}
} // namespace krel::io::keyboard
