#include "tests/support/application_fixture.h"

#include "krel/monitoring/profiler_repository.h"
#include "krel/threading/main_thread_dispatcher.h"

#include <iostream>

namespace krel::test
{

application_fixture::application_fixture()
{
    threading::main_thread_dispatcher::instance().set_main_thread();
}

application_fixture::~application_fixture()
{
    for (auto& [name, destroy] : teardown_)
    {
        std::cout << "Singleton - " << name << " - destruction" << std::endl;
        destroy();
    }
}

void application_fixture::frame()
{
    monitoring::profiler_scope scope("application - execute actions");
    threading::main_thread_dispatcher::instance().execute();
}

void application_fixture::add_teardown(std::string name, std::function<void()> destroy)
{
    teardown_.emplace_back(std::move(name), std::move(destroy));
}

} // namespace krel::test
