#pragma once

#include "krel/gl/context_object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace krel::gl
{

// One framebuffer's GL objects in one context, with that context's viewport
// stack and its link in the context's chain of bound framebuffers.
struct framebuffer_context_data : context_data_base
{
    bool managed = true;
    int32_t samples = 0;
    uint32_t read_fbo = 0; // the framebuffer the textures are attached to
    uint32_t draw_fbo = 0; // the one drawn into; the same name without samples
    uint32_t saved_read_binding = 0;
    uint32_t saved_draw_binding = 0;
    framebuffer_context_data* next_bound = nullptr;
    bool is_bound_ = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<int32_t, 4> viewport{};
    std::vector<std::array<int32_t, 4>> viewport_stack;

    // "FB del": the names go, the record stays (the next bind makes new ones).
    void release() override;
};

// A render target whose GL framebuffer objects are made per context, on the
// first bind in each. Binding pushes it on the context's chain of bound
// framebuffers, so that code deep in a draw can find its target.
//
// Texture attachments, renderbuffers and the multisample resolve come with the
// texture family; this class holds the per-context part they build on.
class framebuffer : public context_object
{
public:
    using context_data = framebuffer_context_data;

    explicit framebuffer(int32_t samples = 0, bool managed = true);
    ~framebuffer();

    // Makes this framebuffer the read and draw target of the current context,
    // remembering the bindings it replaces. Binding twice is refused.
    void bind();
    // Restores the bindings found by bind.
    void unbind();
    // Saves the current viewport and sets a new one; pop_viewport restores it.
    context_data* push_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void pop_viewport();

    // The record of the current context, made on first use; null (and an
    // assertion) without a current context.
    context_data* current_context_data();

    int32_t get_samples() const { return samples_; }
    bool is_managed() const { return managed_; }

    // The shutdown report: releases the managed framebuffers' GL objects and
    // warns about framebuffers still alive.
    static void report_leftovers();
    static size_t get_live_count();

private:
    std::unique_ptr<context_data_base> make_context_data(gl_context* context) override;

    const int32_t samples_;
    const bool managed_;
};

} // namespace krel::gl
