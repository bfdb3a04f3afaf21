#pragma once

#include "krel/math/vector.h"

#include <string>
#include <vector>

namespace krel::sg
{

// What the scene takes from a Blender file: its objects and collections.
// Reading the file format belongs to the model import; until it is here a
// file reads as empty lists (reported), which the scene imports as an empty
// group.
struct blend_object
{
    std::string name;
    std::string parent; // empty: none
    int kind = 0;       // 1 mesh, 2 camera, else other
    std::string mesh;
    math::vector3d translation;
    math::vector3d rotation; // degrees
    math::vector3d scale{1.0, 1.0, 1.0};
    bool visible = true;
};

struct blend_collection
{
    std::string name;
    std::vector<std::string> children;
    std::vector<std::string> objects;
};

struct blend_file
{
    // False, with empty lists and an error in the log, when the file cannot
    // be read.
    bool open(const std::string& path);

    std::vector<blend_object> objects;
    std::vector<blend_collection> collections;
};

} // namespace krel::sg
