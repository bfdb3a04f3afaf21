#pragma once

#include "krel/blending/blending_interface.h"

#include <cstdint>

namespace krel::sg
{

class projector;
class scene_graph;
class scene_state_key;

// How overlapping projectors share the objects they light. The GPU cache of
// the blending interface holds, per blend channel and object, one record per
// projector that links the object: the matrices, lens, eye and direction of
// the view the projector outputs through (its key's current view) and the
// record's weight, which the projector programs blend from in real time. Static blending renders each projector's
// blend once into a mask (the static bake) from the same cache.
//
// Main thread only.
class mask_blending
{
  public:
    // Rebuilds the cache from the scene's projectors (kind 4) whose current
    // view links at least one object taking part in blending. Without a state key or scene
    // the cache is emptied. Per channel and object the previous selection and
    // the weights of the record positions that still exist are kept.
    static void prepare_gpu_cache(blending::blending_interface& interface, scene_graph* scene,
                                  scene_state_key* state_key);
    static bool projector_takes_part(scene_graph* scene, projector* p);
    // The frame's blending update, when the scene asked for one: the cache
    // (real-time blending) and the coverage quads.
    static void update(scene_graph& scene);
    // Lets go of every projector's static mask (with a state key).
    static void release_projector_masks(blending::blending_interface& interface, scene_graph* scene,
                                        scene_state_key* state_key);
    // The static bake of one projector: its view rendered with real-time
    // blending in mask output (red: its blend alpha, green: the number of
    // projectors) into its entry of the current scene preset as a
    // width x height RGB32F texture, which becomes the projector's static
    // blend texture. Every value borrowed for the bake is put back, the type
    // is static blending and the projector's request is cleared afterwards.
    // False (nothing rendered) without a current preset, or a size below 1.
    static bool bake_static_mask(scene_graph& scene, projector& p, int32_t width, int32_t height);
};

} // namespace krel::sg
