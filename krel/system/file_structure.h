#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::system
{

// One entry of a directory listing: a file, or a directory with the entries
// of its listing. Entries are shared between a listing, the browser's tree and
// the File Manager's views.
class file_structure
{
public:
    using ptr = std::shared_ptr<file_structure>;

    file_structure(std::string name, std::string path, bool is_directory, uint64_t creation_time,
                   uint64_t last_write_time, std::string type_name, uint64_t size, uint64_t last_access_time);

    void add_child(const ptr& entry);
    void clear_children() { children_.clear(); }
    size_t child_count() const { return children_.size(); }
    // Entries of the whole subtree.
    size_t count_descendants() const;
    // Directories reached through directories.
    size_t count_directories() const;
    void remove_child(const ptr& entry);
    // Depth first, each child before its subtree; empty when not found.
    ptr find_by_id(int32_t id) const;

    int32_t get_id() const { return id_; }
    bool is_directory() const { return is_directory_; }
    const std::string& get_name() const { return name_; }
    const std::string& get_path() const { return path_; }
    const std::string& get_type_name() const { return type_name_; }
    uint64_t get_size() const { return size_; }
    uint64_t get_creation_time() const { return creation_time_; }
    uint64_t get_last_write_time() const { return last_write_time_; }
    uint64_t get_last_access_time() const { return last_access_time_; }
    const std::vector<ptr>& get_children() const { return children_; }

    // A directory's own path; a file's folder joined with its name.
    std::string get_full_path() const;
    // "1.0 kB", "1.5 MB" ... up to TB.
    std::string get_size_text() const;

private:
    std::vector<ptr> children_;
    std::string name_;
    std::string path_;
    int32_t id_;
    bool is_directory_;
    uint64_t creation_time_;
    uint64_t last_write_time_;
    uint64_t last_access_time_;
    uint64_t size_;
    std::string type_name_;
};

} // namespace krel::system

namespace krel::file_utils
{

// The children of an entry that are directories, in order (shared).
std::vector<system::file_structure::ptr> filter_files(const system::file_structure::ptr& entry);

} // namespace krel::file_utils
