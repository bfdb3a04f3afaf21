#include "app/project_dialogs.h"

#include "app/product.h"
#include "krel/log_stream.h"
#include "krel/registry_names.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "krel/system/compression.h"
#include "krel/timing/clock.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <filesystem>

namespace krel
{
namespace
{

std::string two(int32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

bool has_dot_dot(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size())
    {
        const size_t end = name.find_first_of("/\\", start);
        const std::string piece = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

bool looks_absolute(const std::string& name)
{
    return !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
}

std::string without_trailing_separators(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

} // namespace

rate_limiter::rate_limiter(int64_t period_ms, std::function<int64_t()> clock_ms)
    : period_ms_(period_ms), clock_ms_(std::move(clock_ms))
{
    if (!clock_ms_)
        clock_ms_ = [] { return timing::get_time_ms(); };
}

bool rate_limiter::try_pass()
{
    const int64_t now = clock_ms_();
    if (passed_once_ && now - last_ms_ < period_ms_)
        return false;
    passed_once_ = true;
    last_ms_ = now;
    return true;
}

std::string project_save_path(const std::string& path)
{
    return path.find(".ovd") == std::string::npos ? path + ".ovd" : path;
}

std::string dated_project_name(const std::string& project_name, const timing::date_time& now)
{
    std::string name = project_name;
    if (name.find(':') != std::string::npos)
    {
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
    }
    return name + "_" + std::to_string(now.year_) + two(now.month_) + two(now.day_) + "_" + two(now.hour_) +
           two(now.minute_) + two(now.second_);
}

bool is_plain_file_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

bool is_inside_folder(const std::string& path, const std::string& folder)
{
    namespace fs = std::filesystem;
    if (path.empty() || folder.empty())
        return false;
    const fs::path base = fs::path(folder).lexically_normal();
    fs::path candidate(path);
    if (candidate.is_relative())
        candidate = base / candidate;
    const fs::path relative = candidate.lexically_normal().lexically_relative(base);
    return !relative.empty() && !has_dot_dot(relative.generic_string()) && relative.is_relative() &&
           relative.generic_string() != ".";
}

std::string archive_file_name(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && name.substr(dot) == ".zip")
        return name;
    return name + ".zip";
}

std::vector<std::string> archive_member_names(const std::vector<std::string>& archive_files, const std::string& root)
{
    const std::string base = without_trailing_separators(root);
    std::vector<std::string> members;
    for (const std::string& entry : archive_files)
    {
        size_t start = 0;
        while (start <= entry.size())
        {
            const size_t bar = entry.find('|', start);
            std::string piece = entry.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            start = bar == std::string::npos ? entry.size() + 1 : bar + 1;
            if (piece.empty())
                continue;
            // The root goes only when it is the piece's leading folder.
            if (!base.empty() && piece.size() > base.size() && piece.compare(0, base.size(), base) == 0 &&
                (piece[base.size()] == '/' || piece[base.size()] == '\\'))
                piece = piece.substr(base.size() + 1);
            if (looks_absolute(piece) || has_dot_dot(piece))
            {
                log_stream::error() << "export_archive : " << piece
                                    << " lies outside the project folder, not archived";
                continue;
            }
            members.push_back(piece);
        }
    }
    return members;
}

bool export_archive(const std::string& name, const std::string& root, const std::vector<std::string>& archive_files)
{
    return system::write_zip(system::zip_deflate_method, archive_file_name(name),
                             archive_member_names(archive_files, root), without_trailing_separators(root));
}

bool switch_project(const std::string& project_name, const switch_project_steps& steps)
{
    std::string projects;
    system::enumerate_registry_values(system::get_product_registry_key(velkran::product_name),
                                      std::string(registry_projects_dir_value), projects, system::hkcu_else_hklm);
    if (projects.empty())
    {
        log_stream::error() << "Failed to retrieve projects directory from registry.";
        return false;
    }
    system::set_current_project_name(velkran::product_name, project_name);
    try
    {
        if (steps.save_default)
            steps.save_default();
    }
    catch (...)
    {
        std::cout << "Exception happened" << std::endl;
    }
    if (steps.release_input_devices)
        steps.release_input_devices();
    log_stream::info() << "Quitting current process to relaunch.";
    if (steps.relaunch)
        steps.relaunch();
    else
        system::restart_application(false);
    return true;
}

} // namespace krel
