#pragma once

#include "krel/singleton.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace krel::system
{

// The server's protected credential store: secrets it keeps for others (the
// passwords of network sources), so they never stand in clear in a show
// text or a log. They live in a file only the user can read (mode 0600),
// $XDG_CONFIG_HOME/qyx/credentials (else ~/.config/qyx/credentials), one
// line per host: the host name and the secret, each in Base64. Host names
// are compared without regard to case. Every change is saved at once, through
// a temporary file, so a failed save leaves the previous file whole.
class credential_store : public singleton<credential_store>
{
  public:
    // The file used; tests point the store elsewhere (an empty path goes back
    // to the default one).
    void set_file(std::string path);
    std::string get_file() const;

    // Stores the secret under the host; an empty secret removes the entry.
    // False (logged, without the secret) when the file cannot be written.
    bool set_password(const std::string& host, const std::string& password);
    // The secret kept for the host, none when there is none.
    std::optional<std::string> get_password(const std::string& host) const;
    bool remove_password(const std::string& host) { return set_password(host, {}); }

    static std::string default_file();

  private:
    friend class singleton<credential_store>;
    credential_store() = default;
    ~credential_store() = default;

    std::map<std::string, std::string> load(const std::string& path) const;
    bool save(const std::string& path, const std::map<std::string, std::string>& entries) const;

    mutable std::mutex mutex_;
    std::string file_;
};

} // namespace krel::system
