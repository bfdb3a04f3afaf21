#pragma once

#include "krel/gl/context_object.h"
#include "krel/gl/gl_impl.h"
#include "krel/gl/texture_impl.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace krel::gl
{

class texture;

inline constexpr uint32_t max_color_attachments = 8;
inline constexpr uint32_t max_renderbuffers = 10;
// The renderbuffer slot of the depth buffer; slots 0 to 7 mirror the colour
// attachments of a multisampled framebuffer.
inline constexpr uint32_t depth_renderbuffer_slot = 9;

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
    uint32_t width = 0; // of the attached textures, and of the renderbuffers
    uint32_t height = 0;
    std::array<bool, max_renderbuffers> renderbuffer_made{};
    std::array<uint32_t, max_renderbuffers> renderbuffers{};
    std::array<int32_t, 4> viewport{};
    std::vector<std::array<int32_t, 4>> viewport_stack;

    // "FB del": the names go, the record stays (the next bind makes new ones).
    // A record still in its context's bound chain leaves it, and the chain
    // goes on from the framebuffer bound before it.
    void release() override;

    int32_t get_samples() const { return samples; }
    // Attaches a texture as colour attachment `attachment` (level 0, layer
    // `layer` of a 3D texture); with samples, the texture goes to the texture
    // framebuffer and a renderbuffer of its format to the drawing one. The
    // framebuffer must be bound; false (and an assertion) when refused.
    bool attach_texture(const texture& tex, uint32_t attachment, int32_t layer);
    // Makes the renderbuffer of a slot for the current size unless it exists.
    void create_renderbuffer(uint32_t slot, unsigned internal_format);
    // Resolves the drawing framebuffer into the texture framebuffer (samples only).
    void resolve();
};

// A render target whose GL framebuffer objects are made per context, on the
// first bind in each. Binding pushes it on the context's chain of bound
// framebuffers, so that code deep in a draw can find its target.
//
// Calling order: construct, bind, attach textures (attach_current for depth),
// draw, unbind. Binds and unbinds nest; binding twice is refused. Every
// operation works on the current context and reports misuse through the
// assertion handler, then does nothing.
class framebuffer : public context_object
{
public:
    using context_data = framebuffer_context_data;

    explicit framebuffer(int32_t samples = 0, bool managed = true);
    ~framebuffer();

    // Makes this framebuffer the read and draw target of the current context,
    // remembering the bindings it replaces.
    void bind();
    // Restores the bindings found by bind.
    void unbind();
    // Multisampled: resolves the drawn samples into the attached textures.
    void bind_read();
    // Attaches a texture as a colour attachment and keeps a share of it as
    // the stored texture. A refused attachment keeps the previous one.
    void attach_texture(const texture& tex, uint32_t attachment, int32_t layer);
    // Gives the bound framebuffer its 24-bit depth renderbuffer.
    void attach_current();
    // Removes a colour attachment; the stored texture becomes empty.
    void detach(uint32_t attachment);
    void create_renderbuffer(uint32_t slot, unsigned internal_format);
    // Saves the current viewport and sets a new one; pop_viewport restores it.
    context_data* push_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void pop_viewport();

    // True when the stored texture has storage of exactly this size and format.
    bool matches(int32_t width, int32_t height, unsigned format) const;
    const texture_rectangle& get_texture() const { return texture_; }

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
    texture_rectangle texture_{true};
};

// A framebuffer that copies a texture into another, over a checkerboard when
// the source has alpha, keeping the source's aspect.
class checker_framebuffer : public framebuffer
{
public:
    checker_framebuffer();
    ~checker_framebuffer();

    // Draws `source` into `destination` (its size is the viewport).
    void copy_texture(const texture& source, const texture& destination);
    // Draws the checkerboard (cells of checker_period / 2 pixels, greys 208
    // and 255) into the current target; `normalised` draws under a 0..1
    // projection, `aspect` letterboxes it.
    void draw_checker(int32_t width, int32_t height, bool normalised, float aspect = 1.0f);

    const texture_2d& get_checker() const { return checker_; }

    texture_2d checker_{true};
    int32_t checker_period = 30;

private:
    void draw_over_checker(const texture& source, int32_t width, int32_t height, float aspect);
};

} // namespace krel::gl
