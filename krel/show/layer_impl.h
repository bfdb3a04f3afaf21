#pragma once

#include "krel/gl/texture_impl.h"
#include "krel/show/layer_container_impl.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::show
{

// One track of a sub-sequence: its clips in start order and the textures the
// layer renders into. Main thread only.
class layer : public noncopyable
{
  public:
    layer() = default;
    explicit layer(std::string name) : name_(std::move(name)) {}
    virtual ~layer() = default;

    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    const std::string& get_name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    std::vector<std::shared_ptr<layer_container>>& get_containers() { return containers_; }
    const std::vector<std::shared_ptr<layer_container>>& get_containers() const { return containers_; }
    // The first clip with the id; empty when none.
    std::shared_ptr<layer_container> find_container(int32_t id) const;
    // The render target of the layer's clip.
    gl::texture_rectangle& get_output_texture() { return render_textures_[0]; }

  private:
    std::vector<std::shared_ptr<layer_container>> containers_;
    std::string name_ = "no name";
    int32_t id_ = -1;
    std::array<gl::texture_rectangle, 4> render_textures_{
        gl::texture_rectangle(true), gl::texture_rectangle(true), gl::texture_rectangle(true),
        gl::texture_rectangle(true)};
};

} // namespace krel::show
