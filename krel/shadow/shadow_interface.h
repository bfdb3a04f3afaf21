#pragma once

#include "krel/noncopyable.h"

#include <mutex>
#include <string>

namespace krel
{

// Input recording and replay as the model sees it. Here: the directory the
// recorded sessions live in.
class shadow_interface : public noncopyable
{
  public:
    shadow_interface() = default;

    // Stores the path and creates the directory with every missing parent (a
    // failure is logged; the path is kept so a later recording reports it too).
    void set_directory(const std::string& path);
    std::string get_directory() const;

  private:
    mutable std::mutex mutex_;
    std::string directory_;
};

} // namespace krel
