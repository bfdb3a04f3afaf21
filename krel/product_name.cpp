#include "krel/product_name.h"

#include "krel/product_version_info_impl.h"

#include <cctype>

namespace krel
{

std::string get_product_name_and_version()
{
    const product_version_info& version = get_application_version();
    if (version.name.empty())
        return "Velkran";
    std::string text = version.name;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + " " + std::to_string(version.version.major) + "." + std::to_string(version.version.minor) + "." +
           std::to_string(version.version.build);
}

} // namespace krel
