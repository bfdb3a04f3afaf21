#include "krel/system/file_structure.h"

#include "krel/file_utils.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace krel::system
{
namespace
{
std::atomic<int32_t> next_id{0};
}

file_structure::file_structure(std::string name, std::string path, bool is_directory, uint64_t creation_time,
                               uint64_t last_write_time, std::string type_name, uint64_t size,
                               uint64_t last_access_time)
    : name_(std::move(name)), path_(std::move(path)), id_(next_id++), is_directory_(is_directory),
      creation_time_(creation_time), last_write_time_(last_write_time), last_access_time_(last_access_time),
      size_(size), type_name_(std::move(type_name))
{
}

void file_structure::add_child(const ptr& entry)
{
    if (entry)
        children_.push_back(entry);
}

size_t file_structure::count_descendants() const
{
    size_t count = 0;
    for (const auto& child : children_)
        count += 1 + child->count_descendants();
    return count;
}

size_t file_structure::count_directories() const
{
    size_t count = 0;
    for (const auto& child : children_)
        if (child->is_directory_)
            count += 1 + child->count_directories();
    return count;
}

void file_structure::remove_child(const ptr& entry)
{
    if (!entry)
        return;
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [&](const ptr& child) { return child->id_ == entry->id_; });
    if (it != children_.end())
        children_.erase(it);
}

file_structure::ptr file_structure::find_by_id(int32_t id) const
{
    for (const auto& child : children_)
    {
        if (child->id_ == id)
            return child;
        if (auto found = child->find_by_id(id))
            return found;
    }
    return {};
}

std::string file_structure::get_full_path() const
{
    return is_directory_ ? path_ : file_utils::make_path(path_, name_);
}

std::string file_structure::get_size_text() const
{
    static const char* const units[] = {" kB", " MB", " GB", " TB"};
    double value = double(size_) / 1024.0;
    int unit = 0;
    while (value > 1024.0 && unit < 3)
    {
        value /= 1024.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f%s", value, units[unit]);
    return text;
}

} // namespace krel::system

namespace krel::file_utils
{

std::vector<system::file_structure::ptr> filter_files(const system::file_structure::ptr& entry)
{
    std::vector<system::file_structure::ptr> directories;
    if (!entry)
        return directories;
    for (const auto& child : entry->get_children())
        if (child->is_directory())
            directories.push_back(child);
    return directories;
}

} // namespace krel::file_utils
