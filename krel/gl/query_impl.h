#pragma once

#include "krel/gl/context_object.h"

#include <cstdint>
#include <memory>

namespace krel::gl
{

// A GL query object usable from several contexts: one GL query name per
// context, made on first use there. The profiler stamps GPU times with pairs
// of these.
class query : public context_object
{
public:
    struct context_data : context_data_base
    {
        bool issued = false; // a counter was issued since the name was made
        uint32_t name = 0;
        void release() override;
    };

    query();
    ~query();

    // Records the GPU time into the query (the profiler passes GL_TIMESTAMP).
    void query_counter(unsigned target);
    // Reads the result (GL_QUERY_RESULT waits for it). Without a counter issued
    // in the current context there is nothing to read: `result` becomes 0 and
    // the call returns false, as it does without a current context.
    bool get_result(unsigned parameter, uint64_t& result);
    // glIsQuery on the current context's name; false without a context.
    bool is_valid();

    // The record of the current context (made when absent), or null; without
    // a context the failure is reported at most once a second.
    context_data* current_context_data();

    // Warns about queries still alive at shutdown.
    static void report_leftovers();
    static size_t get_live_count();

private:
    std::unique_ptr<context_data_base> make_context_data(gl_context* context) override;
    // Steps shared by the counter and the result: the record, with a name.
    context_data* named_context_data(const char* message);
};

} // namespace krel::gl
