#pragma once

#include "krel/gl/cuda/cuda_graphics.h"

#include <cstdint>
#include <string>

namespace krel::gl
{

class texture;

// Logs a failed CUDA status: `what` + " failed with error: " + its text +
// "(" + the code + ")". Nothing for 0.
void check_cuda_error(int status, const std::string& what);

// One GL texture registered with CUDA so that CUDA-side code can write into
// it: map hands out the texture's array, unmap gives the written picture to
// the texture. Used by one thread at a time, with a context of the share
// group current; the object is allocated by its user and held by pointer.
class cuda_texture_resource
{
  public:
    explicit cuda_texture_resource(const texture& tex);
    ~cuda_texture_resource();
    cuda_texture_resource(const cuda_texture_resource&) = delete;
    cuda_texture_resource& operator=(const cuda_texture_resource&) = delete;

    // Registers the texture for surface load and store; nothing when it is
    // the one registered already, and another one replaces it. A refused
    // registration keeps the name, so registering it again tries again.
    void register_texture(const texture& tex);
    // Maps the resource and hands out its array (null when nothing is
    // registered, which counts as success). Mapping twice is no failure.
    bool map(cuda_array& array);
    // Unmapping what is not mapped is no failure.
    void unmap();
    void unregister();

    cuda_graphics_resource get_resource() const { return resource_; }
    uint32_t get_texture_name() const { return texture_name_; }

  private:
    cuda_graphics_resource resource_ = nullptr;
    uint32_t texture_name_ = 0;
};

} // namespace krel::gl
