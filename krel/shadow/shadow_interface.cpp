#include "krel/shadow/shadow_interface.h"

#include "krel/file_utils.h"
#include "krel/log_stream.h"

namespace krel
{

void shadow_interface::set_directory(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        directory_ = path;
    }
    if (path.empty())
        return;
    const file_utils::make_directory_result made = file_utils::make_directories(path, true);
    if (made.status == file_utils::make_directory_failed)
        log_stream::error("shadow") << "Cannot create the recording directory " << path << " : " << made.message;
}

std::string shadow_interface::get_directory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return directory_;
}

} // namespace krel
