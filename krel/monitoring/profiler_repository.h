#pragma once

#include "krel/singleton.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::kglui
{
class event;
}
namespace krel::socket
{
struct host_state;
}

namespace krel::monitoring
{

class repository_version;
class profiler_repository_v1;
class profiler_repository_v2;

// The process-wide profiler holder: code opens named regions around its work
// (a profiler_scope, or paired start_profiler and stop_profiler calls) and
// the active repository records them on the calling thread's tree while it
// is enabled. Configuration toggle 46 picks the second generation over the
// first. Every operation may be called from any thread.
//
// The two generations, with their windows, live above everything that opens
// regions: the program's start-up installs their maker
// (monitoring::install_profiler_versions) before the first holder is made.
// A holder made without them records nothing.
class profiler_repository : public singleton<profiler_repository>
{
public:
    using versions_maker = void (*)(std::shared_ptr<repository_version>& v1,
                                    std::shared_ptr<repository_version>& v2);

    profiler_repository();
    ~profiler_repository();

    static void install_versions(versions_maker make);

    bool is_enabled() const;
    // The region's id (second generation), 0 when nothing was opened or the
    // active repository is disabled. `gpu` asks for GPU timing of a region
    // made by this call.
    uint32_t start_profiler(const std::string& name, bool gpu = false);
    uint32_t start_profiler(const char* name, bool gpu = false);
    void stop_profiler(const std::string& name);
    void stop_profiler(const char* name);

    void set_enabled(bool value);
    void set_thread_name(uint32_t thread_id, const std::string& name);
    std::string get_thread_name(uint32_t thread_id) const;
    void handle_event(const kglui::event& e);
    // This server's name and the servers of the show network, for the
    // profiling exchange (whichever generation is active).
    void configure_network(const std::string& local_name, const std::vector<socket::host_state>& hosts);

    // The <monitoring> section of the project document: the exchange's
    // network settings, then <profiler_settings> with the two thresholds.
    // A section whose next element is not <profiler_settings> leaves the
    // thresholds and the stream where they were.
    void read_settings(std::istream& is);
    void write_settings(std::ostream& os) const;

    // Switch the active repository; the one left is disabled and hidden.
    void use_v1();
    void use_v2();

    repository_version* get_active() const { return active_.load(std::memory_order_acquire); }
    // Defined with the generations (krel_monitoring).
    profiler_repository_v1& get_v1() const;
    profiler_repository_v2& get_v2() const;

    // Display thresholds of the profiler views, in milliseconds.
    double red_threshold = 1.0;
    double yellow_threshold = 0.1;

private:
    void activate(repository_version* next, repository_version* leaving);

    std::shared_ptr<repository_version> v2_;
    std::shared_ptr<repository_version> v1_;
    std::atomic<repository_version*> active_{nullptr};
};

// One profiled region: opened at construction when profiling is enabled,
// closed at destruction.
class profiler_scope
{
public:
    explicit profiler_scope(const char* name, bool gpu = false);
    explicit profiler_scope(std::string name, bool gpu = false);
    ~profiler_scope();
    profiler_scope(const profiler_scope&) = delete;
    profiler_scope& operator=(const profiler_scope&) = delete;

private:
    std::string name_;
    bool started_ = false;
};

} // namespace krel::monitoring
