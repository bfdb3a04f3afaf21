#include "krel/gl/query_impl.h"

#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>

#include <atomic>
#include <mutex>
#include <set>

namespace krel::gl
{

namespace
{

constexpr const char* source_name = "krel/gl/query_impl";

std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const query*>& registry()
{
    static std::set<const query*> queries;
    return queries;
}

// When the missing-context report was last made; the first call starts the
// period, so a failure within the first second after it is silent.
std::atomic<int64_t> last_report_ms{-1};

void report_no_context()
{
    const int64_t now = timing::get_time_ms();
    int64_t last = last_report_ms.load();
    if (last < 0)
    {
        last_report_ms.compare_exchange_strong(last, now);
        return;
    }
    if (now - last < 1000 || !last_report_ms.compare_exchange_strong(last, now))
        return;
    report_assertion(false, "context", source_name, __LINE__,
                     "Attempted to retrieve a query context data with no valid OpenGL context.");
}

} // namespace

void query::context_data::release()
{
    report_assertion(context == gl_context::get_current_context(), "context_ == gl_context::get_current_context()",
                     source_name, __LINE__, "gl_context instance is not current when deleting a query");
    if (glDeleteQueries != nullptr)
        glDeleteQueries(1, &name);
    name = 0;
    issued = false;
}

query::query() : context_object(context_object_kind::query)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().insert(this);
}

query::~query()
{
    destroy_all_context_data();
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().erase(this);
}

std::unique_ptr<context_data_base> query::make_context_data(gl_context* context)
{
    return std::make_unique<context_data>();
}

query::context_data* query::current_context_data()
{
    if (gl_context::get_current_context() == nullptr)
    {
        report_no_context();
        return nullptr;
    }
    return static_cast<context_data*>(current_context_data_base());
}

query::context_data* query::named_context_data(const char* message)
{
    context_data* data = current_context_data();
    if (data == nullptr)
        return nullptr;
    report_assertion(data->context == gl_context::get_current_context(),
                     "context_ == gl_context::get_current_context()", source_name, __LINE__, message);
    if (data->name == 0)
        glGenQueries(1, &data->name);
    return data;
}

void query::query_counter(unsigned target)
{
    context_data* data = named_context_data("gl_context instance is not current when generating a query");
    if (data == nullptr)
        return;
    glQueryCounter(data->name, target);
    data->issued = true;
}

bool query::get_result(unsigned parameter, uint64_t& result)
{
    result = 0;
    context_data* data = named_context_data("gl_context instance is not current when generating a query");
    if (data == nullptr || !data->issued)
        return false;
    GLuint64 value = 0;
    glGetQueryObjectui64v(data->name, parameter, &value);
    result = value;
    return true;
}

bool query::is_valid()
{
    context_data* data = current_context_data();
    return data != nullptr && data->name != 0 && glIsQuery(data->name) == GL_TRUE;
}

void query::report_leftovers()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (registry().empty())
        return;
    log_stream::warning() << "Left with " << registry().size() << " queries.";
    report_assertion(false, "false", source_name, __LINE__, "Unexpected left over gl::queries");
}

size_t query::get_live_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return registry().size();
}

} // namespace krel::gl
