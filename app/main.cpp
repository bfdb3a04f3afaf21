#include "app/product.h"
#include "app/run_application.h"
#include "krel/product_version_info_impl.h"
#include "krel/timing/date_time.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    krel::set_application_version(velkran::product_name, velkran::version_major, velkran::version_minor,
                                  velkran::build_number, 0, krel::timing::date_time(2025, 7, 10));
    std::vector<std::string> arguments(argv, argv + argc);
    return velkran::run_application(arguments);
}
