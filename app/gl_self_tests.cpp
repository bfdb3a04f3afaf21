#include "app/gl_self_tests.h"

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gl_self_test_registry.h"
#include "krel/gl/query_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/tessik_primitive.h"
#include "krel/sg/virtual_camera.h"

#include <GL/glew.h>
#include <array>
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

int32_t test_primitive_types()
{
    std::cout << "Primitive types" << std::endl;
    check_counter c;
    // Kinds asked of every primitive: null, object, virtual camera, projector.
    const auto kinds = [&c](krel::sg::primitive& p, std::initializer_list<int32_t> in,
                            std::initializer_list<int32_t> out)
    {
        for (const int32_t kind : in)
            c.check(p.is_a(kind));
        for (const int32_t kind : out)
            c.check(!p.is_a(kind));
    };
    {
        krel::sg::tessik_primitive tracking("");
        krel::sg::null_primitive null("");
        krel::sg::object object("");
        krel::sg::virtual_camera camera("");
        krel::sg::projector projector("");
        c.check(null.get_type() == 7);
        c.check(object.get_type() == 0);
        c.check(camera.get_type() == 1);
        c.check(projector.get_type() == 4);
        kinds(null, {7}, {0, 1, 4});
        kinds(object, {0}, {7, 1, 4});
        kinds(camera, {1}, {7, 0, 4});
        kinds(projector, {1, 4}, {7, 0});
    }

    struct made
    {
        const char* name;
        int32_t type;
        std::initializer_list<int32_t> in;
        std::initializer_list<int32_t> out;
    };
    const made named[] = {{"Null", 7, {7}, {0, 1, 4}},
                          {"Object", 0, {0}, {7, 1, 4}},
                          {"Virtual Camera", 1, {1}, {7, 0, 4}},
                          {"Projector", 4, {1, 4}, {7, 0}},
                          {"Virtual Projector", 1, {1}, {7, 0, 4}},
                          {"Moving Light", 10, {1, 10}, {7, 0, 4}}};
    std::vector<krel::sg::primitive::pointer> primitives;
    for (const made& m : named)
        primitives.push_back(krel::sg::scene_graph::create_primitive_from_name(m.name));
    for (size_t i = 0; i < primitives.size(); ++i)
        c.check(primitives[i] != nullptr && primitives[i]->get_type() == named[i].type);
    for (size_t i = 0; i < primitives.size(); ++i)
        if (primitives[i] != nullptr)
            kinds(*primitives[i], named[i].in, named[i].out);
    const std::pair<size_t, std::array<double, 4>> colours[] = {
        {2, {1.0, 1.0, 1.0, 1.0}}, {3, {0.2, 1.0, 0.2, 1.0}}, {4, {1.0, 1.0, 0.2, 1.0}}, {5, {1.0, 0.5, 0.2, 1.0}}};
    for (const auto& [index, colour] : colours)
    {
        const auto* camera = dynamic_cast<const krel::sg::virtual_camera*>(primitives[index].get());
        c.check(camera != nullptr && camera->projection_color_ == colour);
    }
    primitives.clear();
    std::cout << ">>> " << c.passed << " / " << c.total << " tests passed <<<" << std::endl;
    return c.passed;
}

void register_gl_self_tests()
{
    krel::gl::gl_object_tests().set("fbo_simple", [] { test_fbo_simple(); });
    krel::gl::gl_object_tests().set("query_simple", [] { test_query_simple(); });
    krel::gl::gl_object_tests().set("vao_simple", [] { test_vao_simple(); });
    krel::gl::gl_primitive_tests().set("primitive_types", [] { test_primitive_types(); });
}

namespace
{
// The tables hold their tests from before main on: "-tests" works without
// "-gl_tests".
[[maybe_unused]] const bool registered = (register_gl_self_tests(), true);
} // namespace
} // namespace velkran
