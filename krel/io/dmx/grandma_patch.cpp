#include "krel/io/dmx/grandma_patch.h"

#include "krel/log_stream.h"
#include "krel/xml_stream.h"

#include <fstream>
#include <sstream>

namespace krel::io::dmx
{

namespace
{

std::string direct_text(const xml_stream& element, const std::string& tag)
{
    const xml_stream_ptr child = element.get_child(tag);
    return child ? child->value_ : std::string();
}

template <typename T> void subtree(const xml_stream& element, const std::string& tag, T& out)
{
    element.get_value(tag, out);
}

std::string subtree_text(const xml_stream& element, const std::string& tag)
{
    std::string text;
    element.find_value(tag, text);
    return text;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream is(text);
    while (std::getline(is, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

int to_int(const std::string& text)
{
    std::istringstream is(text);
    int value = 0;
    is >> value;
    return is.fail() ? 0 : value;
}

std::string decode_entities(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities)
    {
        const std::string from = entity;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, from.size(), character);
    }
    return text;
}

void read_xyz(const xml_stream& element, const std::string& tag, math::vector3d& out)
{
    const xml_stream_ptr child = element.get_child(tag);
    if (!child)
        return;
    subtree(*child, "x", out[0]);
    subtree(*child, "y", out[1]);
    subtree(*child, "z", out[2]);
}

void read_ma2_subfixture(const xml_stream& element, ma2_subfixture& sub)
{
    subtree(element, "index", sub.index);
    std::string react;
    if (element.find_value("react_to_grandmaster", react))
        sub.react_to_grandmaster = react == "true";
    const xml_stream_ptr patch = element.get_child("Patch");
    if (!patch)
        return;
    for (const xml_stream_ptr& address : patch->find_all("Address"))
        if (!address->value_.empty())
            sub.addresses.push_back(to_int(address->value_));
    const xml_stream_ptr position = element.get_child("AbsolutePosition");
    if (!position)
        return;
    read_xyz(*position, "Location", sub.location);
    read_xyz(*position, "Rotation", sub.rotation);
    read_xyz(*position, "Scaling", sub.scaling);
    for (const xml_stream_ptr& channel : element.find_all("Channel"))
    {
        int index = 0;
        if (channel->get_value("index", index))
            sub.channels.push_back(index);
    }
}

void read_ma2_fixture(const xml_stream& element, ma2_fixture& fixture)
{
    fixture.name = direct_text(element, "name");
    subtree(element, "index", fixture.index);
    subtree(element, "fixture_id", fixture.fixture_id);
    subtree(element, "channel_id", fixture.channel_id);
    if (const xml_stream_ptr type = element.get_child("FixtureType"))
    {
        fixture.type.name = direct_text(*type, "name");
        subtree(*type, "No", fixture.type.number);
    }
    for (const xml_stream_ptr& sub : element.find_all("SubFixture"))
    {
        fixture.subfixtures.emplace_back();
        read_ma2_subfixture(*sub, fixture.subfixtures.back());
    }
}

bool read_ma2_patch(const xml_stream& root, ma2_patch& patch)
{
    const std::vector<xml_stream_ptr> info = root.get_children("Info");
    if (!info.empty())
    {
        if (const xml_stream_ptr d = info.front()->get_child("datetime"))
            patch.datetime = d->value_;
        if (const xml_stream_ptr s = info.front()->get_child("showfile"))
            patch.showfile = s->value_;
    }
    for (const xml_stream_ptr& layer_element : root.find_all("Layer"))
    {
        ma2_layer layer;
        subtree(*layer_element, "index", layer.index);
        layer.name = direct_text(*layer_element, "name");
        for (const xml_stream_ptr& f : layer_element->find_all("Fixture"))
        {
            layer.fixtures.emplace_back();
            read_ma2_fixture(*f, layer.fixtures.back());
        }
        patch.layers.push_back(std::move(layer));
    }
    return !patch.layers.empty();
}

void read_ma3_fixture(const xml_stream& element, ma3_groups& groups)
{
    ma3_fixture f;
    f.name = subtree_text(element, "Name");
    f.guid = subtree_text(element, "GUID");
    subtree(element, "FID", f.fid);
    const std::vector<std::string> mode = split(subtree_text(element, "Mode"), '.');
    f.type.number = mode.empty() ? -1 : to_int(mode[0]);
    if (mode.size() >= 3 && mode[1] == "DMXModes")
        f.type.mode = mode[2];
    for (const std::string& entry : split(subtree_text(element, "Patch"), ','))
    {
        const std::vector<std::string> parts = split(entry, '.');
        if (parts.size() == 2)
            f.addresses.push_back(to_int(parts[0]) * 512 + to_int(parts[1]));
    }
    f.layer = decode_entities(subtree_text(element, "Layer"));
    f.fixture_class = decode_entities(subtree_text(element, "Class"));
    subtree(element, "PosX", f.pos[0]);
    subtree(element, "PosY", f.pos[1]);
    subtree(element, "PosZ", f.pos[2]);
    subtree(element, "RotX", f.rot[0]);
    subtree(element, "RotY", f.rot[1]);
    subtree(element, "RotZ", f.rot[2]);
    f.invert_pan = subtree_text(element, "DMXInvertPan") == "Inverted";
    f.invert_tilt = subtree_text(element, "DMXInvertTilt") == "Inverted";
    for (const xml_stream_ptr& child : element.get_children("Fixture"))
        read_ma3_fixture(*child, f.children);
    const std::string group = groups.count(f.layer) != 0 || !f.layer.empty() ? f.layer : f.fixture_class;
    groups[group].push_back(std::move(f));
}

bool read_ma3_patch(const xml_stream& root, ma3_patch& patch)
{
    if (!root.find_value("DataVersion", patch.data_version))
        patch.data_version.clear();
    for (const xml_stream_ptr& f : root.get_children("Fixture"))
        read_ma3_fixture(*f, patch.groups);
    return !patch.groups.empty();
}

xml_stream_ptr open_grandma_xml(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.substr(dot) != ".xml")
    {
        log_stream::warning("") << "Import fixture error: \nonly XML patch files from grandMA are supported: "
                                << path;
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        log_stream::warning("") << "Import fixture error: \nunable to open file: " << path;
        return nullptr;
    }
    return xml_stream::create_shared(in, false);
}

} // namespace

bool import_grandma_patch(const std::string& path, ma2_patch& ma2, ma3_patch& ma3, bool* recognised)
{
    if (recognised)
        *recognised = false;
    const xml_stream_ptr root = open_grandma_xml(path);
    if (!root)
        return false;
    if (recognised)
        *recognised = root->tag_ == "GMA3" || root->tag_ == "MA";
    if (root->tag_ == "GMA3")
        return read_ma3_patch(*root, ma3);
    if (root->tag_ == "MA")
        return read_ma2_patch(*root, ma2);
    log_stream::warning("") << "Import fixture error: \n"
                            << path << " is not recognized as a grandMA2 or grandMA3 fixture patch file.";
    return false;
}

} // namespace krel::io::dmx
