#include "krel/system/registry.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"
#include "krel/xml_utils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace krel::system
{

namespace
{

constexpr uint32_t reg_sz = 1;
constexpr uint32_t reg_dword = 4;

struct registry_value
{
    std::string name;
    uint32_t type = reg_sz;
    std::string data; // the string's bytes, or a number's four little-endian bytes
};

struct registry_key
{
    std::string name;
    std::vector<registry_value> values;
};

using registry_keys = std::vector<registry_key>;

void log_at(int32_t level, const std::string& text)
{
    log_manager::instance()->add_message(text, level, "system.registry",
                                         timing::date_time(timing::date_time::now), "");
}

// A refused write is logged once per file and run: without the rights to the
// machine's hive every project save would repeat it.
void report_refused(const std::string& path, const std::string& why)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(path).second)
        log_at(log_level_warning, "The registry file " + path + " cannot be written (" + why +
                                      "); its values stay as they are.");
}

std::string folder_of(registry_hive hive)
{
    const char* override_folder = std::getenv("KREL_REGISTRY_DIR");
    if (override_folder && *override_folder)
        return std::string(override_folder) + (hive == hklm ? "/hklm" : "/hkcu");
    if (hive == hklm)
        return "/etc/xdg/qyx";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::string(config) + "/qyx";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/qyx";
}

bool same_key(const std::string& a, const std::string& b)
{
    return string_utils::to_lower(a) == string_utils::to_lower(b);
}

std::string number_bytes(int32_t number)
{
    const uint32_t value = uint32_t(number);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

int32_t number_of(const std::string& bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[size_t(i)])) << (8 * i);
    return int32_t(value);
}

void write_keys(std::ostream& os, const registry_keys& keys)
{
    xml_writer writer(os);
    os << "<registry>\n";
    for (const auto& key : keys)
    {
        os << "<key>\n";
        writer.write_text_tag("name", key.name);
        for (const auto& value : key.values)
        {
            os << "<value>\n";
            writer.write_text_tag("name", value.name);
            writer.write_tag("type", int(value.type));
            if (value.type == reg_dword && value.data.size() >= 4)
                writer.write_tag("data", number_of(value.data));
            else
                writer.write_text_tag("data", value.data);
            os << "</value>\n";
        }
        os << "</key>\n";
    }
    os << "</registry>\n";
}

// False when the text is not a registry file.
bool read_keys(std::istream& is, registry_keys& keys)
{
    xml_reader reader(is);
    return reader.read_element(
        "registry",
        [&]
        {
            reader.add_handler("key",
                               [&]
                               {
                                   registry_key key;
                                   reader.add_value_handler("name", key.name);
                                   reader.add_handler("value",
                                                      [&]
                                                      {
                                                          registry_value value;
                                                          std::string data;
                                                          int type = int(reg_sz);
                                                          reader.add_value_handler("name", value.name);
                                                          reader.add_checked_int_handler("type", type);
                                                          reader.add_value_handler("data", data);
                                                          reader.read_pending();
                                                          value.type = uint32_t(type);
                                                          value.data = value.type == reg_dword
                                                                           ? number_bytes(int32_t(std::strtol(
                                                                                 data.c_str(), nullptr, 10)))
                                                                           : data;
                                                          if (!value.name.empty() || !data.empty())
                                                              key.values.push_back(std::move(value));
                                                      });
                                   reader.read_pending();
                                   if (!key.name.empty())
                                       keys.push_back(std::move(key));
                               });
        });
}

// The lock file beside a hive's file: readers share it, writers hold it alone.
class hive_lock
{
  public:
    hive_lock(const std::string& folder, int operation)
    {
        fd_ = ::open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return;
        int result = 0;
        while ((result = ::flock(fd_, operation)) != 0 && errno == EINTR)
        {
        }
        locked_ = result == 0;
    }
    ~hive_lock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    bool held() const { return fd_ >= 0; }
    bool locked() const { return locked_; }

  private:
    int fd_ = -1;
    bool locked_ = false;
};

// The temporary files of saves (the hive's file name, ".krel-" and six
// characters) in the hive's folder.
std::vector<std::string> save_temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    const std::string prefix = "registry.xml.krel-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

// A writer killed during a save leaves its temporary file behind. With the
// hive locked alone nobody is saving, so every temporary there is such a
// leftover.
void remove_stale_temporaries(const std::string& folder)
{
    for (const auto& path : save_temporaries(folder))
        if (::unlink(path.c_str()) == 0)
            log_at(log_level_warning, "Removed " + path + ", left by a registry save that did not finish.");
}

// Loads a hive. A file that is not a registry file is reported; `broken`
// tells the writer to keep it aside before replacing it.
registry_keys load(registry_hive hive, bool* broken = nullptr)
{
    registry_keys keys;
    const std::string path = get_registry_file(hive);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return keys;
    std::stringstream text;
    text << file.rdbuf();
    if (text.str().find_first_not_of(" \t\r\n") == std::string::npos)
        return keys;
    if (!read_keys(text, keys))
    {
        log_at(log_level_error, "The registry file " + path + " is not readable.");
        if (broken)
            *broken = true;
        keys.clear();
    }
    return keys;
}

// Replaces a hive's file with the changed keys: written aside, then renamed
// over the old one, so a failed save leaves the previous file whole.
enum class save_result
{
    saved,
    refused, // the user may not write this hive
    failed,  // the write itself failed
};

template <typename Change> save_result change_hive(registry_hive hive, Change change)
{
    const std::string folder = folder_of(hive);
    const std::string path = get_registry_file(hive);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::access(folder.c_str(), W_OK) != 0)
    {
        report_refused(path, error ? error.message() : std::strerror(errno));
        return save_result::refused;
    }
    hive_lock lock(folder, LOCK_EX);
    if (!lock.held())
    {
        report_refused(path, std::strerror(errno));
        return save_result::refused;
    }
    if (lock.locked())
        remove_stale_temporaries(folder);
    bool broken = false;
    registry_keys keys = load(hive, &broken);
    if (!change(keys))
        return save_result::saved;
    if (broken)
    {
        // The unreadable file is kept for whoever wants to look at it.
        const std::string kept = path + ".broken-" + std::to_string(::time(nullptr));
        std::rename(path.c_str(), kept.c_str());
        log_at(log_level_error, "The unreadable registry file was kept as " + kept + ".");
    }
    std::ostringstream text;
    write_keys(text, keys);
    const std::string bytes = text.str();
    atomic_file file(path);
    if (!file.write(bytes.data(), bytes.size()) || !file.commit())
        return save_result::failed;
    return save_result::saved;
}

registry_key* find_key(registry_keys& keys, const std::string& name)
{
    for (auto& key : keys)
        if (same_key(key.name, name))
            return &key;
    return nullptr;
}

bool set_value(const std::string& key, const std::string& value_name, uint32_t type, const std::string& data,
               registry_hive hive, const char* what)
{
    if (hive == hkcu_else_hklm)
    {
        report_assertion(false, "false", __FILE__, __LINE__,
                         std::string(what) + " doesn't support hcku_else_hklm");
        return false;
    }
    bool key_found = false;
    const save_result result = change_hive(hive,
                                           [&](registry_keys& keys)
                                           {
                                               registry_key* found = find_key(keys, key);
                                               key_found = found != nullptr;
                                               if (!found)
                                                   return false;
                                               // A name that differs only in case is the same value.
                                               for (auto& value : found->values)
                                                   if (same_key(value.name, value_name))
                                                   {
                                                       value = {value_name, type, data};
                                                       return true;
                                                   }
                                               found->values.push_back({value_name, type, data});
                                               return true;
                                           });
    if (result == save_result::failed)
    {
        report_assertion(false, "status == 0L", __FILE__, __LINE__);
        return false;
    }
    return result == save_result::saved && key_found;
}

std::string read_product_value(const std::string& product_name, const char* value_name, const char* what)
{
    std::string text;
    enumerate_registry_values(get_product_registry_key(product_name), value_name, text, hkcu_else_hklm);
    if (text.empty())
        log_at(log_level_error, std::string(what) + product_name);
    return text;
}

void write_product_value(const std::string& product_name, const char* value_name, const std::string& text)
{
    const std::string key = get_product_registry_key(product_name);
    // Without the rights to the machine's hive only the user's copy is written.
    create_registry_key(key, hkcu);
    set_registry_value(key, value_name, text, hkcu);
    create_registry_key(key, hklm);
    set_registry_value(key, value_name, text, hklm);
}

} // namespace

std::string get_registry_file(registry_hive hive)
{
    return folder_of(hive) + "/registry.xml";
}

bool create_registry_key(const std::string& key, registry_hive hive)
{
    if (hive == hkcu_else_hklm)
    {
        report_assertion(false, "false", __FILE__, __LINE__,
                         "create_registry_key() doesn't support hcku_else_hklm");
        return false;
    }
    return change_hive(hive,
                       [&](registry_keys& keys)
                       {
                           if (find_key(keys, key))
                               return false;
                           keys.push_back({key, {}});
                           return true;
                       }) == save_result::saved;
}

bool set_registry_value(const std::string& key, const std::string& value_name, const std::string& text,
                        registry_hive hive)
{
    return set_value(key, value_name, reg_sz, text, hive, "set_registry_value()");
}

bool set_registry_value(const std::string& key, const std::string& value_name, int32_t number,
                        registry_hive hive)
{
    return set_value(key, value_name, reg_dword, number_bytes(number), hive, "set_registry_value()");
}

bool enumerate_registry_values(const std::string& key, const std::string& value_name, std::string& text,
                               registry_hive hive)
{
    if (hive == hkcu_else_hklm)
        return enumerate_registry_values(key, value_name, text, hkcu) ||
               enumerate_registry_values(key, value_name, text, hklm);
    registry_keys keys;
    const std::string folder = folder_of(hive);
    if (!save_temporaries(folder).empty() && ::access(folder.c_str(), W_OK) == 0)
    {
        // Cleared when nobody else uses the hive; else by a later opening.
        hive_lock alone(folder, LOCK_EX | LOCK_NB);
        if (alone.locked())
            remove_stale_temporaries(folder);
    }
    {
        hive_lock lock(folder, LOCK_SH); // without rights to lock, the atomic rename still guards the read
        keys = load(hive);
    }
    const registry_key* found = find_key(keys, key);
    if (!found)
        return false;
    // Every value is looked at, however long the ones before it are.
    for (const auto& value : found->values)
        if (value.name == value_name)
        {
            text = value.data;
            return true;
        }
    return false;
}

bool get_registry_dword(const std::string& key, const std::string& value_name, int32_t& number,
                        registry_hive hive)
{
    if (hive == hkcu_else_hklm)
        return get_registry_dword(key, value_name, number, hkcu) ||
               get_registry_dword(key, value_name, number, hklm);
    std::string bytes;
    if (!enumerate_registry_values(key, value_name, bytes, hive) || bytes.size() < 4)
        return false;
    number = number_of(bytes);
    return true;
}

std::string get_product_registry_key(const std::string& product_name)
{
    std::string lower;
    for (const char c : product_name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    std::string name = product_name;
    if (lower.find("network assistant") == std::string::npos)
    {
        name = lower;
        for (char& c : name)
            if (c == ' ')
                c = '_';
    }
    std::string base = "Software\\Qyx\\software";
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    return base + "\\" + name;
}

std::string get_current_project_name(const std::string& product_name)
{
    return read_product_value(product_name, "CurrentProject", "Failed to retrieve current project for ");
}

std::string get_projects_root(const std::string& product_name)
{
    return read_product_value(product_name, "ProjectsDir", "Failed to retrieve projects root for ");
}

void set_current_project_name(const std::string& product_name, const std::string& name)
{
    write_product_value(product_name, "CurrentProject", name);
}

void set_projects_root(const std::string& product_name, const std::string& path)
{
    write_product_value(product_name, "ProjectsDir", path);
}

} // namespace krel::system
