#pragma once

#include "krel/gl/context_object.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace krel::gl
{

// A vertex array object described once, independently of any context: which
// buffers feed which binding points, which attributes read from which binding,
// and the element buffer. Each context that binds it builds its own GL vertex
// array from the description (direct state access) and rebuilds it whenever
// the description changed since.
class vertex_array : public context_object
{
public:
    struct binding_record
    {
        uint32_t buffer = 0;
        uint32_t offset = 0; // bytes
        int32_t stride = 0;  // bytes
    };
    struct attribute_record
    {
        uint32_t binding = 0;
        int32_t size = 0; // components
        uint32_t type = 0;
        bool normalized = false;
        uint32_t relative_offset = 0; // bytes
    };
    struct context_data : context_data_base
    {
        uint32_t generation = 0; // the owner's generation at the last build
        uint32_t name = 0;
        int32_t highest_binding = -1;
        int32_t highest_attribute = -1;
        void release() override;
    };

    vertex_array();
    ~vertex_array();

    // Every accessor counts as a change: the next use in each context rebuilds.
    void clear();
    attribute_record& attribute(uint32_t index);
    binding_record& binding(uint32_t index);
    uint32_t& element_buffer();
    uint32_t get_generation() const { return generation_.load(); }

    // Binds the current context's GL vertex array, building it when needed.
    void bind();
    // Binds no vertex array (the record of the current context is made first).
    void unbind();
    // The current context's record, rebuilt first when stale; null (and an
    // assertion) without a current context.
    context_data* current_context_data();

    static void report_leftovers();
    static size_t get_live_count();

private:
    std::unique_ptr<context_data_base> make_context_data(gl_context* context) override;
    void rebuild(context_data& data);

    std::atomic<uint32_t> generation_{0};
    uint32_t element_buffer_ = 0;
    std::map<uint32_t, binding_record> bindings_;
    std::map<uint32_t, attribute_record> attributes_;
};

} // namespace krel::gl
