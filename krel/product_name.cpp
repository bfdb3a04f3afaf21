#include "krel/product_name.h"

namespace krel
{

std::string get_product_name_and_version() { return "Velkran"; }

} // namespace krel
