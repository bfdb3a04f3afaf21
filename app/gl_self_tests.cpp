#include "app/gl_self_tests.h"

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gl_self_test_registry.h"
#include "krel/gl/query_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <functional>
#include <iostream>
#include <memory>

namespace velkran
{
namespace
{
const char* const source_name = "app/gl_self_tests";

struct check_counter
{
    int32_t passed = 0;
    int32_t total = 0;
    void check(bool condition)
    {
        ++total;
        if (krel::report_assertion(condition, "cond", source_name, __LINE__))
            ++passed;
    }
};

// The script shared by the three tests: objects used in shared contexts that
// are made and destroyed in an awkward order.
template <typename object> int32_t run_script(const char* title, const std::function<void(object&)>& use)
{
    std::cout << title << std::endl;
    check_counter c;
    krel::gl::gl_context* previous = krel::gl::gl_context::get_current_context();

    // 1
    {
        std::unique_ptr<krel::gl::gl_context> a(krel::gl::gl_window::create_shared_context(0));
        c.check(a != nullptr);
        auto o = std::make_unique<object>();
        c.check(o != nullptr);
        if (a && a->make_current())
            use(*o);
        o.reset();
        a.reset();
    }
    // 2
    {
        std::unique_ptr<krel::gl::gl_context> b(krel::gl::gl_window::create_shared_context(0));
        c.check(b != nullptr);
        auto o = std::make_unique<object>();
        c.check(o != nullptr);
        if (b && b->make_current())
            use(*o);
        b.reset();
        o.reset();
    }
    // 3
    std::unique_ptr<krel::gl::gl_context> contexts[3];
    std::unique_ptr<object> objects[3];
    for (auto& context : contexts)
    {
        context.reset(krel::gl::gl_window::create_shared_context(0));
        c.check(context != nullptr);
    }
    for (auto& o : objects)
    {
        o = std::make_unique<object>();
        c.check(o != nullptr);
    }
    for (auto& context : contexts)
        if (context && context->make_current())
            for (auto& o : objects)
                use(*o);
    // 4
    if (contexts[0] && contexts[0]->make_current())
        objects[0].reset();
    contexts[0].reset();
    // 5
    if (contexts[1])
        contexts[1]->make_current();
    objects[1]->release_context_data();
    objects[2]->release_context_data();
    use(*objects[2]);
    c.check(contexts[1] != nullptr && krel::gl::gl_context::get_current_context() == contexts[1].get());
    contexts[2].reset();
    c.check(contexts[1] != nullptr && krel::gl::gl_context::get_current_context() == contexts[1].get());
    objects[1].reset();
    objects[2].reset();
    contexts[1].reset();

    if (previous != nullptr)
        previous->make_current();
    std::cout << ">>> " << c.passed << " / " << c.total << " tests passed <<<" << std::endl;
    return c.passed;
}
} // namespace

int32_t test_fbo_simple()
{
    krel::gl::texture_rectangle texture(true);
    const unsigned char red[4] = {255, 0, 0, 255};
    texture.put_data(1, 1, red, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    return run_script<krel::gl::framebuffer>("FBO simple",
                                             [&](krel::gl::framebuffer& fbo)
                                             {
                                                 fbo.bind();
                                                 fbo.attach_texture(texture, 0, 0);
                                                 fbo.unbind();
                                             });
}

int32_t test_query_simple()
{
    return run_script<krel::gl::query>("Query simple",
                                       [](krel::gl::query& q) { q.query_counter(GL_TIMESTAMP); });
}

int32_t test_vao_simple()
{
    return run_script<krel::gl::vertex_array>("VAO simple",
                                              [](krel::gl::vertex_array& vao)
                                              {
                                                  vao.bind();
                                                  vao.unbind();
                                              });
}

void register_gl_self_tests()
{
    krel::gl::gl_object_tests().set("fbo_simple", [] { test_fbo_simple(); });
    krel::gl::gl_object_tests().set("query_simple", [] { test_query_simple(); });
    krel::gl::gl_object_tests().set("vao_simple", [] { test_vao_simple(); });
}
} // namespace velkran
