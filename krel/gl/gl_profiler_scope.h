#pragma once

namespace krel::gl
{

// True while option 51 "GL Profilers" is on and the profiler records: the
// condition under which the GPU-heavy steps of the GL layer open their scopes.
bool gl_profilers_enabled();

// A named profiler scope around one step of GL work. With `needs_gl_toggle`
// it opens only when gl_profilers_enabled(); otherwise whenever the profiler
// records. An opened scope times the GPU too unless `gpu` is false (a thread
// without a context), and is closed by the destructor. The name must outlive
// the scope (callers pass literals).
class gl_profiler_scope
{
  public:
    explicit gl_profiler_scope(const char* name, bool needs_gl_toggle = true, bool gpu = true);
    ~gl_profiler_scope();
    gl_profiler_scope(const gl_profiler_scope&) = delete;
    gl_profiler_scope& operator=(const gl_profiler_scope&) = delete;

    bool is_open() const { return name_ != nullptr; }

  private:
    const char* name_ = nullptr;
};

} // namespace krel::gl
