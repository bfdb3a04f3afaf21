#include "krel/system/credential_store.h"

#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"
#include "krel/system/base64.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace krel::system
{

namespace
{

constexpr const char* log_module = "credentials";

// A field is ":" and the Base64 of its bytes, so an empty one still makes a token.
std::string encode(const std::string& text)
{
    return ":" + encode_base64(std::vector<unsigned char>(text.begin(), text.end()));
}

bool decode(const std::string& text, std::string& out)
{
    std::vector<unsigned char> bytes;
    if (text.empty() || text[0] != ':' || !decode_base64(text.substr(1), bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::string key_of(const std::string& host)
{
    return string_utils::to_lower(host);
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Creates the folder and its missing parents, each readable by the user only.
void make_private_folders(const std::string& folder)
{
    std::string built;
    std::istringstream parts(folder);
    std::string part;
    if (!folder.empty() && folder[0] == '/')
        built = "/";
    while (std::getline(parts, part, '/'))
    {
        if (part.empty())
            continue;
        built += part;
        ::mkdir(built.c_str(), 0700);
        built += '/';
    }
}

// Readers share the lock file beside the store, writers hold it alone, so two
// servers on one account never lose each other's entries.
class store_lock
{
  public:
    store_lock(const std::string& path, int operation)
    {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, operation) != 0 && errno == EINTR)
            {
            }
    }
    ~store_lock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

  private:
    int fd_ = -1;
};

} // namespace

std::string credential_store::default_file()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::string(config) + "/qyx/credentials";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/qyx/credentials";
}

void credential_store::set_file(std::string path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = std::move(path);
}

std::string credential_store::get_file() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_.empty() ? default_file() : file_;
}

std::map<std::string, std::string> credential_store::load(const std::string& path) const
{
    std::map<std::string, std::string> entries;
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return entries;
    if ((info.st_mode & 077) != 0)
    {
        // Someone loosened the file: take it back to the user alone.
        log_stream::warning(log_module)
            << "The credential store " << path << " could be read by others; it is made private again.";
        ::chmod(path.c_str(), 0600);
    }
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream fields(line);
        std::string host64;
        std::string secret64;
        std::string host;
        std::string secret;
        if (!(fields >> host64 >> secret64) || !decode(host64, host) || !decode(secret64, secret))
            continue;
        entries[key_of(host)] = secret;
    }
    return entries;
}

bool credential_store::save(const std::string& path, const std::map<std::string, std::string>& entries) const
{
    make_private_folders(folder_of(path));
    atomic_file file(path);
    if (!file.is_open() || ::fchmod(file.fd(), 0600) != 0)
        return false;
    std::string text;
    for (const auto& [host, secret] : entries)
        text += encode(host) + " " + encode(secret) + "\n";
    return file.write(text.data(), text.size()) && file.commit();
}

bool credential_store::set_password(const std::string& host, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = file_.empty() ? default_file() : file_;
    make_private_folders(folder_of(path));
    store_lock file_lock(path, LOCK_EX);
    std::map<std::string, std::string> entries = load(path);
    const std::string key = key_of(host);
    const auto found = entries.find(key);
    if (password.empty())
    {
        if (found == entries.end())
            return true;
        entries.erase(found);
    }
    else
    {
        if (found != entries.end() && found->second == password)
            return true;
        entries[key] = password;
    }
    if (save(path, entries))
        return true;
    log_stream::error(log_module) << "The credential store " << path
                                  << " cannot be written; the password of host \"" << host
                                  << "\" is not kept.";
    return false;
}

std::optional<std::string> credential_store::get_password(const std::string& host) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = file_.empty() ? default_file() : file_;
    store_lock file_lock(path, LOCK_SH);
    const std::map<std::string, std::string> entries = load(path);
    const auto found = entries.find(key_of(host));
    if (found == entries.end())
        return std::nullopt;
    return found->second;
}

} // namespace krel::system
