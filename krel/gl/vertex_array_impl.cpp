#include "krel/gl/vertex_array_impl.h"

#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace krel::gl
{

namespace
{

constexpr const char* source_name = "krel/gl/vertex_array_impl";

std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const vertex_array*>& registry()
{
    static std::set<const vertex_array*> arrays;
    return arrays;
}

bool is_current(const gl_context* context)
{
    return report_assertion(context == gl_context::get_current_context(),
                            "context_ == gl_context::get_current_context()", source_name, __LINE__);
}

} // namespace

void vertex_array::context_data::release()
{
    // Names are per context: in another one this name may be another array's.
    if (!is_current(context))
        return;
    if (name != 0)
    {
        glDeleteVertexArrays(1, &name);
        name = 0;
    }
}

vertex_array::vertex_array() : context_object(context_object_kind::vertex_array)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().insert(this);
}

vertex_array::~vertex_array()
{
    destroy_all_context_data();
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().erase(this);
}

std::unique_ptr<context_data_base> vertex_array::make_context_data(gl_context* context)
{
    auto data = std::make_unique<context_data>();
    data->generation = generation_.load();
    return data;
}

void vertex_array::clear()
{
    element_buffer_ = 0;
    bindings_.clear();
    attributes_.clear();
    ++generation_;
}

vertex_array::attribute_record& vertex_array::attribute(uint32_t index)
{
    ++generation_;
    return attributes_[index];
}

vertex_array::binding_record& vertex_array::binding(uint32_t index)
{
    ++generation_;
    return bindings_[index];
}

uint32_t& vertex_array::element_buffer()
{
    ++generation_;
    return element_buffer_;
}

vertex_array::context_data* vertex_array::current_context_data()
{
    gl_context* context = gl_context::get_current_context();
    if (!report_assertion(context != nullptr, "context", source_name, __LINE__))
        return nullptr;
    auto* data = static_cast<context_data*>(context->get_context_data(this));
    if (data->generation != generation_.load())
        rebuild(*data);
    return data;
}

void vertex_array::rebuild(context_data& data)
{
    if (!is_current(data.context))
        return;
    if (data.name != 0)
    {
        for (int32_t i = 0; i <= data.highest_attribute; ++i)
            glDisableVertexArrayAttrib(data.name, GLuint(i));
        for (int32_t i = 0; i <= data.highest_binding; ++i)
            glVertexArrayVertexBuffer(data.name, GLuint(i), 0, 0, 0);
        glVertexArrayElementBuffer(data.name, 0);
    }
    else
    {
        glCreateVertexArrays(1, &data.name);
    }
    data.generation = generation_.load();
    if (element_buffer_ != 0)
        glVertexArrayElementBuffer(data.name, element_buffer_);
    data.highest_binding = -1;
    for (const auto& [index, record] : bindings_)
    {
        glVertexArrayVertexBuffer(data.name, index, record.buffer, GLintptr(record.offset), record.stride);
        data.highest_binding = std::max(data.highest_binding, int32_t(index));
    }
    data.highest_attribute = -1;
    for (const auto& [index, record] : attributes_)
    {
        glEnableVertexArrayAttrib(data.name, index);
        glVertexArrayAttribFormat(data.name, index, record.size, record.type, record.normalized ? GL_TRUE : GL_FALSE,
                                  record.relative_offset);
        glVertexArrayAttribBinding(data.name, index, record.binding);
        data.highest_attribute = std::max(data.highest_attribute, int32_t(index));
    }
}

void vertex_array::bind()
{
    context_data* data = current_context_data();
    if (data == nullptr)
        return;
    if (data->name == 0)
        rebuild(*data);
    if (!is_current(data->context))
        return;
    glBindVertexArray(data->name);
}

void vertex_array::unbind()
{
    if (current_context_data() != nullptr)
        glBindVertexArray(0);
}

void vertex_array::report_leftovers()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (registry().empty())
        return;
    log_stream::warning() << "Left with " << registry().size() << " vertex arrays.";
    report_assertion(false, "false", source_name, __LINE__);
}

size_t vertex_array::get_live_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return registry().size();
}

} // namespace krel::gl
