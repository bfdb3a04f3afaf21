#include "krel/gl/ui_input_target.h"

#include <atomic>

namespace krel::gl
{

namespace
{

std::atomic<ui_input_target*> installed{nullptr};

} // namespace

void set_ui_input_target(ui_input_target* target)
{
    installed.store(target);
}

ui_input_target* get_ui_input_target()
{
    return installed.load();
}

} // namespace krel::gl
