#pragma once

#include "krel/gl/texture_impl.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace krel::input_device
{

// One live video source a layer can show: an empty slot ("No Device") in
// this base, a network receiver or a generated card in the kinds. Consumers
// on the main thread ask for its picture every frame through get_texture;
// the kind refreshes the picture at most once a frame. Every member is
// guarded by the device's recursive mutex.
class input_device
{
  public:
    static constexpr int32_t kind_none = 0;
    static constexpr int32_t kind_ndi = 10;
    static constexpr int32_t kind_test_card = 13;

    explicit input_device(std::string name = "No Device", int32_t kind = kind_none);
    virtual ~input_device();
    input_device(const input_device&) = delete;
    input_device& operator=(const input_device&) = delete;

    int32_t get_type() const;
    std::string get_model_name() const;
    // The label when there is one (spaces count), else the model name.
    std::string get_display_name() const;
    void set_label(std::string label);
    bool get_flip() const;
    void set_flip(bool flip);

    // The current picture as a handle sharing the GL texture (main thread,
    // rendering context current). The first request of a frame lets the kind
    // refresh it, with blending, scissor and depth test off around the
    // refresh; a kind that had nothing new is asked again by the next request.
    // A flipped device hands out a handle marked upside down; the shared
    // texture keeps its orientation.
    gl::texture_rectangle get_texture();
    // The start of a frame: the next request refreshes the picture again.
    void begin_frame();

  protected:
    // Fills `output` with the kind's picture; true when it holds this
    // frame's. The empty slot has none.
    virtual bool update_texture(gl::texture_rectangle& output);

    mutable std::recursive_mutex mutex_;

  private:
    int32_t kind_;
    std::string model_name_;
    std::string label_;
    bool texture_updated_ = false;
    bool flip_ = false;
    gl::texture_rectangle texture_{true};
};

} // namespace krel::input_device
