#include "krel/system/key_utils.h"

#include "krel/krel_assert.h"

#include <string>

namespace krel::system
{

namespace
{

constexpr const char* source_file = "krel/system/key_utils";

// Reads the opening token; when it is not `tag` the stream goes back to
// where it was and false is returned.
bool open_element(std::istream& is, const char* tag)
{
    const bool positioned = bool(is);
    const std::streampos start = positioned ? is.tellg() : std::streampos(-1);
    std::string token;
    if (is >> token && token == tag)
        return true;
    if (positioned && start != std::streampos(-1))
    {
        is.clear();
        is.seekg(start);
    }
    return false;
}

// A number written as an unsigned 32-bit value, read back as a signed one.
bool read_number(std::istream& is, int32_t& value)
{
    long long number = 0;
    if (!(is >> number))
        return false;
    value = int32_t(uint32_t(number));
    return true;
}

} // namespace

void write_key_event(std::ostream& os, const key_event& event)
{
    os << "<key_event>\n"
       << "<key>\n"
       << uint32_t(event.key) << "\n</key>\n"
       << "<state>\n"
       << uint32_t(event.state) << "\n</state>\n"
       << " </key_event>\n";
}

void read_key_event(std::istream& is, key_event& event)
{
    if (!open_element(is, "<key_event>"))
        return;
    std::string token;
    while (is >> token && token != "</key_event>")
    {
        if (token == "<key>")
        {
            read_number(is, event.key);
            is >> token;
            report_assertion(token == "</key>", "token == \"</key>\"", source_file, 795);
        }
        else if (token == "<state>")
        {
            read_number(is, event.state);
            is >> token;
            report_assertion(token == "</state>", "token == \"</state>\"", source_file, 804);
        }
    }
    report_assertion(token == "</key_event>", "token == \"</key_event>\"", source_file, 807);
}

void write_key_modifiers_state(std::ostream& os, const key_modifiers_state& state)
{
    os << "<kms>\n"
       << "</cd> " << (state.ctrl_down ? 1 : 0) << "</ad> " << (state.alt_down ? 1 : 0) << "</sd> "
       << (state.shift_down ? 1 : 0) << "\n</kms>\n";
}

void read_key_modifiers_state(std::istream& is, key_modifiers_state& state)
{
    if (!open_element(is, "<kms>"))
        return;
    std::string token;
    // A flag is followed directly by the next tag ("1</ad>"): the number ends
    // at the "<", which then starts the next token.
    auto read_flag = [&is](bool& flag) {
        int value = 0;
        if (is >> value)
            flag = value != 0;
    };
    while (is >> token && token != "</kms>")
    {
        if (token == "</cd>")
            read_flag(state.ctrl_down);
        else if (token == "</ad>")
            read_flag(state.alt_down);
        else if (token == "</sd>")
            read_flag(state.shift_down);
    }
    report_assertion(token == "</kms>", "token == \"</kms>\"", source_file, 888);
}

} // namespace krel::system
