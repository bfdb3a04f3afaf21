#include "krel/singleton.h"

#include <iostream>

namespace krel
{

void announce_singleton_destruction(const std::string& name)
{
    std::cout << "Singleton - " << name << " - destruction" << std::endl;
}

} // namespace krel
