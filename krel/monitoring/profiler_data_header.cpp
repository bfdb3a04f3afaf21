#include "krel/monitoring/profiler_data_header.h"

#include "krel/font/cp1252.h"

#include <nlohmann/json.hpp>

namespace krel::monitoring
{

std::string name_to_json(const std::string& name)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return cp1252_to_utf8(name);
    return name;
}

std::string name_from_json(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return utf8_to_cp1252(text);
    return text;
}

void write_header_json(const profiler_data_header& node, nlohmann::json& out)
{
    out = nlohmann::json::object();
    if (node.children.empty())
        out["c"] = nullptr;
    else
    {
        nlohmann::json& children = out["c"] = nlohmann::json::array();
        for (const auto& child : node.children)
        {
            children.emplace_back();
            write_header_json(*child, children.back());
        }
    }
    out["n"] = name_to_json(node.name);
}

namespace
{

void read_node(const nlohmann::json& in, profiler_data_header& node, size_t depth)
{
    if (depth > max_header_depth)
        throw nlohmann::json::out_of_range::create(
            406, "hierarchy deeper than " + std::to_string(max_header_depth) + " levels", &in);
    if (!in.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + in.type_name(), &in);
    if (const auto name = in.find("n"); name != in.end())
        node.name = name_from_json(name->get<std::string>());
    if (const auto active = in.find("a"); active != in.end())
    {
        if (!active->is_boolean())
            throw nlohmann::json::type_error::create(
                302, std::string("type must be boolean, but is ") + active->type_name(), &*active);
        node.active = active->get<bool>();
    }
    if (const auto children = in.find("c"); children != in.end() && !children->is_null())
    {
        if (!children->is_array())
            throw nlohmann::json::type_error::create(
                302, std::string("type must be array, but is ") + children->type_name(), &*children);
        for (const auto& element : *children)
        {
            auto child = std::make_shared<profiler_data_header>();
            read_node(element, *child, depth + 1);
            node.children.push_back(std::move(child));
        }
    }
}

} // namespace

void read_header_json(const nlohmann::json& in, profiler_data_header& node)
{
    read_node(in, node, 0);
}

} // namespace krel::monitoring
