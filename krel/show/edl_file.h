#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::show
{

// One numbered event of an edit decision list: its line as read; the
// timeline's editing code gives it its fields.
struct edl_event
{
    int32_t number = 0;
    std::string line;
};

struct edl_file
{
    std::string title;
    int32_t frame_code_mode = -1;
    std::vector<edl_event> events;
};

// The list grammar: reads the header lines ("title:", "fcm:") and the events.
using edl_grammar = std::function<void(std::istream& text, edl_file& result)>;
void set_edl_grammar(edl_grammar grammar);

// The file read with the installed grammar; a file that does not open gives
// an empty title, mode -1 and no events.
edl_file read_edl_file(const std::string& path);

} // namespace krel::show
