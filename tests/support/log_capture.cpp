#include "tests/support/log_capture.h"

#include <iostream>

namespace krel::test
{

void log_capture::SetUp()
{
    log_manager::destroy_instance();
}

void log_capture::TearDown()
{
    // What the code logged explains most failures: show it with them.
    if (HasFailure() && log_manager::has_instance())
        for (const auto& m : messages())
            std::cerr << "  log: " << log_manager::format_line(m) << "\n";
    log_manager::destroy_instance();
}

std::vector<log_message> log_capture::messages() const
{
    bit_field<> all;
    all.set_bit_value(log_level_all, true);
    return log_manager::instance()->get_messages("", all);
}

std::vector<log_message> log_capture::messages_at(int level) const
{
    bit_field<> filter;
    filter.set_bit_value(uint8_t(level), true);
    return log_manager::instance()->get_messages("", filter);
}

bool log_capture::logged(const std::string& text) const
{
    for (const auto& m : messages())
        if (m.message.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace krel::test
