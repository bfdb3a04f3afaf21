#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace krel::monitoring
{

// The process-wide profiler holder: code opens named scopes around its work
// and the holder records them while profiling is enabled. Thread names are
// kept so that the recorded trees can be labelled.
class profiler_repository : public singleton<profiler_repository>
{
public:
    bool is_enabled() const { return false; }
    uint32_t start_profiler(const std::string& name, bool gpu = false) { return 0; }
    void stop_profiler(const std::string& name) {}

    void set_thread_name(uint32_t thread_id, const std::string& name);
    std::string get_thread_name(uint32_t thread_id) const;

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, std::string> thread_names_;
};

// One profiled region: opened at construction when profiling is enabled,
// closed at destruction.
class profiler_scope
{
public:
    explicit profiler_scope(std::string name, bool gpu = false);
    ~profiler_scope();
    profiler_scope(const profiler_scope&) = delete;
    profiler_scope& operator=(const profiler_scope&) = delete;

private:
    std::string name_;
    bool started_ = false;
};

} // namespace krel::monitoring
