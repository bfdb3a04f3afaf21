#pragma once

#include <cstdint>

namespace velkran
{
// The built-in GL object self-tests: each prints its title and
// ">>> passed / checks tests passed <<<". They need a registered GL window and
// run on the main thread.
int32_t test_fbo_simple();
int32_t test_query_simple();
int32_t test_vao_simple();
// The scene primitives' type codes, kind tests and default colours (55
// checks); needs no GL.
int32_t test_primitive_types();
// Binds the tests to the names of the GL object and primitive tests'
// registries (done once before main as well).
void register_gl_self_tests();
} // namespace velkran
