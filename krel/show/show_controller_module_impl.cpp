#include "krel/show/show_controller_module_impl.h"

#include "krel/bit_field.h"
#include "krel/krel_assert.h"

namespace krel::show
{

namespace
{

bool callback_valid(bool valid)
{
    return report_assertion(valid, "(bool)update_callback_func_", "krel/show/show_controller_module_impl",
                            __LINE__, "show_controller_modulecall_update_callback : callback not valid");
}

} // namespace

void show_controller_module::call_update_callback(type::show_update_event& event)
{
    if (!callback_valid(bool(update_callback_func_)))
        return;
    update_callback_func_(event);
}

void show_controller_module::call_update_callback(int32_t kind)
{
    if (!callback_valid(bool(update_callback_func_)))
        return;
    bit_field<uint32_t> source;
    source.set_bit(uint8_t(get_type_id()));
    type::show_update_event event{kind, source.get_value(), nullptr};
    update_callback_func_(event);
}

} // namespace krel::show
