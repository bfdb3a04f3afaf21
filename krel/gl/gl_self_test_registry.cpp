#include "krel/gl/gl_self_test_registry.h"

namespace krel::gl
{

namespace
{

constexpr const char* all_name = "all";

} // namespace

gl_self_test_registry::gl_self_test_registry(
    std::initializer_list<std::pair<std::string, test_function>> entries)
{
    for (const auto& entry : entries)
        tests_.emplace(entry.first, entry.first == all_name ? test_function() : entry.second);
    // "all" always means every other entry.
    tests_[all_name] = [this] { run_all(); };
}

bool gl_self_test_registry::run(const std::string& name) const
{
    test_function function;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto found = tests_.find(name);
        if (found == tests_.end())
            return false;
        function = found->second;
    }
    if (function)
        function();
    return true;
}

void gl_self_test_registry::run_all() const
{
    for (const auto& name : get_names())
        if (name != all_name)
            run(name);
}

void gl_self_test_registry::set(const std::string& name, test_function function)
{
    if (name == all_name)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    tests_[name] = std::move(function);
}

std::vector<std::string> gl_self_test_registry::get_names() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : tests_)
        names.push_back(entry.first);
    return names;
}

bool gl_self_test_registry::contains(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return tests_.count(name) != 0;
}

gl_self_test_registry& gl_object_tests()
{
    static gl_self_test_registry registry{
        {"all", nullptr}, {"fbo_simple", nullptr}, {"query_simple", nullptr}, {"vao_simple", nullptr}};
    return registry;
}

gl_self_test_registry& gl_primitive_tests()
{
    static gl_self_test_registry registry{{"all", nullptr}, {"primitive_types", nullptr}};
    return registry;
}

} // namespace krel::gl
