#pragma once

#include "krel/math/vector.h"

#include <map>
#include <string>
#include <vector>

namespace krel::io::dmx
{

struct grandma_fixture_type_ref
{
    std::string name;
    int number = 0;
    std::string mode;
};

struct ma2_subfixture
{
    int index = 0;
    bool react_to_grandmaster = true;
    std::vector<int> addresses;
    math::vector3d location;
    math::vector3d rotation;
    math::vector3d scaling{1.0, 1.0, 1.0};
    std::vector<int> channels;
};

struct ma2_fixture
{
    std::string name;
    int index = 0;
    int fixture_id = 0;
    int channel_id = 0;
    grandma_fixture_type_ref type;
    std::vector<ma2_subfixture> subfixtures;
};

struct ma2_layer
{
    std::string name;
    int index = 0;
    std::vector<ma2_fixture> fixtures;
};

struct ma2_patch
{
    std::string datetime;
    std::string showfile;
    std::vector<ma2_layer> layers;
};

struct ma3_fixture;
using ma3_groups = std::map<std::string, std::vector<ma3_fixture>>;

struct ma3_fixture
{
    std::string name;
    std::string guid;
    int fid = -1;
    grandma_fixture_type_ref type;
    std::string layer;
    std::string fixture_class;
    math::vector3d pos;
    math::vector3d rot;
    math::vector3d scale{1.0, 1.0, 1.0};
    // universe * 512 + address in the universe, per patch entry.
    std::vector<int> addresses;
    bool invert_pan = false;
    bool invert_tilt = false;
    ma3_groups children;
};

struct ma3_patch
{
    std::string data_version;
    ma3_groups groups;
};

// Reads a grandMA2 ("MA") or grandMA3 ("GMA3") patch export (a ".xml" file)
// into plain records; true when it gave a layer or a fixture group. Refused
// files are reported in the log ("Import fixture error: ..."). `recognised`
// tells whether the file was a grandMA patch at all.
bool import_grandma_patch(const std::string& path, ma2_patch& ma2, ma3_patch& ma3,
                          bool* recognised = nullptr);

} // namespace krel::io::dmx
