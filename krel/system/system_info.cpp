#include "krel/system/system_info.h"

#include <unistd.h>

namespace krel::system
{

std::string get_computer_name()
{
    char buffer[260] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == 0)
        return "localhost";
    return buffer;
}

} // namespace krel::system
