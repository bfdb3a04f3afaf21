#include "krel/gl/ui/kglui/xml_tokens.h"

#include "krel/krel_assert.h"

#include <istream>

namespace krel::kglui
{

void expect_closing_tag(std::istream& is, const std::string& closing, const char* source)
{
    std::string token;
    is >> token;
    report_assertion(token == closing, ("token == \"" + closing + "\"").c_str(), source, __LINE__);
}

bool open_block(std::istream& is, const std::string& tag)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (is >> token && token == tag)
        return true;
    is.clear();
    is.seekg(start);
    return false;
}

} // namespace krel::kglui
