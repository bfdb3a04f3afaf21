#include "krel/media/media_system.h"

#include "krel/config_singleton_impl.h"
#include "krel/media/media_xml.h"

#include <istream>
#include <ostream>

namespace krel::media
{

namespace
{
constexpr const char* source_file = "krel/media/media_system_impl";
// "FM Tessik Non Sync": a tracking server keeps the library it has.
constexpr int32_t own_library_toggle = 38;
constexpr int32_t tracking_server_mode = 2;
} // namespace

media_system::media_system()
{
    // Each module may use the ones attached before it.
    const auto attach = [this](media_system_module& module)
    {
        module.attach(this);
        module.initialize();
    };
    attach(view_);
    attach(event_handler_);
    attach(task_manager_);
    attach(network_manager_);
    attach(undo_manager_);
}

media_system::~media_system()
{
    // Executors must be gone before the library they work on.
    task_manager_.stop();
}

media_system_callbacks media_system::get_callbacks() const
{
    std::lock_guard lock(mutex_);
    return callbacks_;
}

void media_system::set_callbacks(const media_system_callbacks& callbacks)
{
    std::lock_guard lock(mutex_);
    callbacks_ = callbacks;
}

media_system_preferences media_system::get_system_preferences() const
{
    std::lock_guard lock(mutex_);
    return preferences_;
}

void media_system::set_system_preferences(const media_system_preferences& preferences)
{
    std::lock_guard lock(mutex_);
    preferences_ = preferences;
    const int32_t changed = library_.apply_preferences(preferences);
    view_.set_system_preferences(preferences, (changed & 1) != 0);
}

void media_system::set_network_communication(socket::network_communication* communication)
{
    network_manager_.set_network_communication(communication);
}

bool media_system::keeps_own_library() const
{
    if (!config_singleton::instance()->get_toggle(own_library_toggle))
        return false;
    return get_callbacks().host_mode == tracking_server_mode;
}

void media_system::queue_refresh()
{
    auto task = std::make_shared<media_task_refresh_library>(get_system_preferences());
    std::lock_guard lock(task_manager_.get_mutex());
    task_manager_.enqueue_task(task, false);
}

void media_system::write(std::ostream& os)
{
    if (keeps_own_library())
        return;
    os << "<media_system>\n";
    os << "<system_preferences>\n";
    {
        std::lock_guard lock(mutex_);
        preferences_.write(os);
    }
    os << "\n</system_preferences>\n";
    os << "<library>\n";
    library_.write(os);
    os << "\n</library>\n";
    os << "<view>\n";
    view_.write(os);
    os << "\n</view>\n";
    os << "\n</media_system>\n";
}

void media_system::read(std::istream& is)
{
    if (keeps_own_library())
    {
        queue_refresh();
        return;
    }
    if (!xml::enter(is, "<media_system>"))
        return;
    library_.reset_for_load();
    std::string token = "<media_system>";
    while (!is.fail() && token != "</media_system>")
    {
        is >> token;
        if (token == "<system_preferences>")
        {
            {
                std::lock_guard lock(mutex_);
                preferences_.read(is);
            }
            xml::check_close(is, "</system_preferences>", source_file, __LINE__);
        }
        else if (token == "<library>")
        {
            library_.read(is);
            xml::check_close(is, "</library>", source_file, __LINE__);
        }
        else if (token == "<view>")
        {
            view_.read(is);
            xml::check_close(is, "</view>", source_file, __LINE__);
        }
    }
    report_assertion(token == "</media_system>", "token == \"</media_system>\"", source_file, __LINE__);
    // The loaded preferences take effect (watch folder, preferred media) as
    // if the user had stored them.
    set_system_preferences(get_system_preferences());
    queue_refresh();
}

void write_project_media_system(std::ostream& os, media_system& system)
{
    os << "<media_system>\n";
    system.write(os);
    os << "\n</media_system>\n";
}

void read_project_media_system(std::istream& is, media_system& system)
{
    system.read(is);
    std::string token;
    is >> token;
    report_assertion(token == "</media_system>", "token == \"</media_system>\"", "project_data", __LINE__);
}

} // namespace krel::media
