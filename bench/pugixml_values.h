#pragma once

// Reads every value of a parsed document the way a reader must: each text of
// every element converted to the numbers it holds. The peer measurement of
// the show text readers.
#include <cstdlib>
#include <pugixml.hpp>
#include <vector>

namespace krel::bench
{

// The sum of all numbers in the document's texts; `values` counts them.
inline double read_every_value(const pugi::xml_document& document, size_t& values)
{
    double sum = 0.0;
    values = 0;
    std::vector<pugi::xml_node> stack{document.document_element()};
    while (!stack.empty())
    {
        const pugi::xml_node node = stack.back();
        stack.pop_back();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        {
            if (child.type() == pugi::node_pcdata)
            {
                const char* text = child.value();
                char* end = nullptr;
                for (double v = std::strtod(text, &end); end != text; v = std::strtod(text, &end))
                {
                    sum += v;
                    ++values;
                    text = end;
                }
            }
            else if (child.type() == pugi::node_element)
                stack.push_back(child);
        }
    }
    return sum;
}

} // namespace krel::bench
