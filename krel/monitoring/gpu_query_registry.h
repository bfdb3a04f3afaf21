#pragma once

#include "krel/singleton.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace krel::monitoring
{

class profiler;

// The process-wide list of the profiler records that time their regions on
// the GPU, in registration order. The records add themselves when they are
// made with GPU timing and leave when they go; the frame timing reads them
// once per presented frame.
class gpu_query_registry : public singleton<gpu_query_registry>
{
  public:
    void add(profiler* record);
    void remove(profiler* record);
    size_t get_profiler_count() const;
    bool contains(const profiler* record) const;

    // Leaves the registry if it exists, without making it (a record may go
    // after the registry at exit).
    static void remove_if_present(profiler* record);

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<profiler*> profilers_;
};

} // namespace krel::monitoring
