#include "krel/monitoring/profiler_repository.h"

#include "krel/config_singleton_impl.h"
#include "krel/monitoring/repository_version.h"
#include "krel/xml_utils.h"

#include <ostream>

namespace krel::monitoring
{

namespace
{

// "Use Profiler V2 (WIP)".
constexpr int32_t toggle_profiler_v2 = 46;

std::atomic<profiler_repository::versions_maker> versions_maker_slot{nullptr};

} // namespace

void profiler_repository::install_versions(versions_maker make)
{
    versions_maker_slot.store(make);
}

profiler_repository::profiler_repository()
{
    if (const versions_maker make = versions_maker_slot.load())
        make(v1_, v2_);
    if (!v1_ || !v2_)
        return;
    if (config_singleton::instance()->get_toggle(toggle_profiler_v2))
        activate(v2_.get(), v1_.get());
    else
        activate(v1_.get(), v2_.get());
}

profiler_repository::~profiler_repository() = default;

void profiler_repository::activate(repository_version* next, repository_version* leaving)
{
    if (next == nullptr)
        return;
    if (leaving != nullptr && active_.load() == leaving)
    {
        leaving->set_enabled(false);
        leaving->show_window(false);
    }
    active_.store(next, std::memory_order_release);
}

void profiler_repository::use_v1()
{
    activate(v1_.get(), v2_.get());
}

void profiler_repository::use_v2()
{
    activate(v2_.get(), v1_.get());
}

bool profiler_repository::is_enabled() const
{
    repository_version* active = get_active();
    return active != nullptr && active->is_enabled();
}

uint32_t profiler_repository::start_profiler(const std::string& name, bool gpu)
{
    repository_version* active = get_active();
    return active != nullptr && active->is_enabled() ? active->start_profiler(name, gpu) : 0;
}

uint32_t profiler_repository::start_profiler(const char* name, bool gpu)
{
    repository_version* active = get_active();
    return active != nullptr && active->is_enabled() ? active->start_profiler(name, gpu) : 0;
}

void profiler_repository::stop_profiler(const std::string& name)
{
    repository_version* active = get_active();
    if (active != nullptr && active->is_enabled())
        active->stop_profiler(std::string_view(name));
}

void profiler_repository::stop_profiler(const char* name)
{
    repository_version* active = get_active();
    if (active != nullptr && active->is_enabled())
        active->stop_profiler(std::string_view(name));
}

void profiler_repository::set_enabled(bool value)
{
    if (repository_version* active = get_active())
        active->set_enabled(value);
}

void profiler_repository::set_thread_name(uint32_t thread_id, const std::string& name)
{
    if (repository_version* active = get_active())
        active->set_thread_name(thread_id, name);
}

std::string profiler_repository::get_thread_name(uint32_t thread_id) const
{
    repository_version* active = get_active();
    return active != nullptr ? active->get_thread_name(thread_id) : std::string();
}

void profiler_repository::handle_event(const kglui::event& e)
{
    if (repository_version* active = get_active())
        active->handle_event(e);
}

void profiler_repository::configure_network(const std::string& local_name,
                                            const std::vector<socket::host_state>& hosts)
{
    if (v2_)
        v2_->configure_network(local_name, hosts);
}

void profiler_repository::read_settings(std::istream& is)
{
    if (v2_)
        v2_->read_network_settings(is);
    xml_reader reader(is);
    reader.read_element("profiler_settings", [&] {
        reader.add_double_handler("red_threshold", red_threshold);
        reader.add_double_handler("yellow_threshold", yellow_threshold);
    });
}

void profiler_repository::write_settings(std::ostream& os) const
{
    if (v2_)
        v2_->write_network_settings(os);
    os << "<profiler_settings>\n";
    xml_utils::write_element(os, "red_threshold", red_threshold);
    xml_utils::write_element(os, "yellow_threshold", yellow_threshold);
    os << "</profiler_settings>\n";
}

profiler_scope::profiler_scope(const char* name, bool gpu)
{
    auto* repository = profiler_repository::instance();
    if (repository->is_enabled())
    {
        started_ = true;
        name_ = name;
        repository->start_profiler(name_, gpu);
    }
}

profiler_scope::profiler_scope(std::string name, bool gpu)
{
    auto* repository = profiler_repository::instance();
    if (repository->is_enabled())
    {
        started_ = true;
        name_ = std::move(name);
        repository->start_profiler(name_, gpu);
    }
}

profiler_scope::~profiler_scope()
{
    if (started_)
        profiler_repository::instance()->stop_profiler(name_);
}

} // namespace krel::monitoring
