#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace krel::gl
{

// A registry of OpenGL self-tests by name, sorted by name. Its "all" entry
// runs every other entry in ascending name order.
class gl_self_test_registry
{
  public:
    using test_function = std::function<void()>;

    gl_self_test_registry(std::initializer_list<std::pair<std::string, test_function>> entries);

    // Runs the named entry; false when there is none.
    bool run(const std::string& name) const;
    // Binds a name to its test (the application's self-tests register
    // themselves under the names the registry lists).
    void set(const std::string& name, test_function function);
    std::vector<std::string> get_names() const;
    bool contains(const std::string& name) const;

  private:
    void run_all() const;

    mutable std::recursive_mutex mutex_;
    std::map<std::string, test_function> tests_;
};

// The registries of the command-line options "-tests" and "-gl_tests": GL
// object tests ("all", "fbo_simple", "query_simple", "vao_simple") and
// primitive tests ("all", "primitive_types"). Their entries do nothing until
// the application binds its self-tests to them.
gl_self_test_registry& gl_object_tests();
gl_self_test_registry& gl_primitive_tests();

} // namespace krel::gl
