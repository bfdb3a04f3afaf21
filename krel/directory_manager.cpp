#include "krel/directory_manager.h"

#include "krel/log_stream.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace krel
{

namespace
{

std::string without_trailing_separator(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

std::string from_environment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

} // namespace

std::string directory_manager::get_directory(uint32_t id) const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto it = directories_.find(id);
    return it != directories_.end() ? it->second : std::string();
}

void directory_manager::set_directory(uint32_t id, const std::string& path)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    directories_[id] = path;
}

uint32_t directory_manager::add_directory(const std::string& path)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const uint32_t id = directories_.empty() ? 0 : directories_.rbegin()->first + 1;
    directories_.emplace(id, path);
    return id;
}

uint32_t directory_manager::next_free_id() const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return directories_.empty() ? 0 : directories_.rbegin()->first + 1;
}

std::string get_program_directory()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return ".";
    return program.parent_path().string();
}

void register_startup_directories(const std::string& program_dir, const std::string& project_dir)
{
    const std::string program = without_trailing_separator(program_dir);
    const std::string project = without_trailing_separator(project_dir);
    directory_manager* directories = directory_manager::instance();
    directories->set_directory(dir_program, program + "/");
    directories->set_directory(dir_bin32, program + "/../bin32/");
    directories->set_directory(dir_skins, from_environment("KREL_SKINS_DIR", program + "/../skin/"));
    directories->set_directory(dir_fonts, from_environment("KREL_FONTS_DIR", program + "/../fonts/"));
    directories->set_directory(dir_effects, program + "/../fx/");
    const std::string assets = from_environment("KREL_ASSETS_DIR", program + "/../assets");
    directories->set_directory(dir_assets, assets + "/");
    directories->set_directory(dir_documentation, without_trailing_separator(assets) + "/doc/");

    const std::pair<directory_id, const char*> project_dirs[] = {
        {dir_project, ""},         {dir_project_config, "config/"},
        {dir_content, "content/"}, {dir_logs, "logs/"},
        {dir_models, "models/"},   {dir_plugins, "plugins/"},
        {dir_tmp, "tmp/"},         {dir_zarn, "zarn/"},
        {dir_data, "data/"},       {dir_monitoring, "monitoring/"}};
    for (const auto& [id, sub] : project_dirs)
    {
        const std::string path = project + "/" + sub;
        directories->set_directory(id, path);
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error)
            log_stream::error("global")
                << "Could not create the directory " << path << " : " << error.message();
    }
}

} // namespace krel
