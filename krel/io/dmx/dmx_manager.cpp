#include "krel/io/dmx/dmx_manager.h"

#include "krel/krel_assert.h"

namespace krel::io::dmx
{

std::array<double, 4> dmx_manager::get_fixture_pan_tilt_range(int32_t fixture_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    static_cast<void>(fixture_id);
    return {0.0, 65535.0, 0.0, 65535.0};
}

} // namespace krel::io::dmx

namespace krel::io::dmx
{

int32_t module_id_of(const std::string& name)
{
    uint32_t hash = 0;
    for (unsigned char byte : name)
    {
        hash += byte;
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return int32_t(hash);
}

int32_t dmx_manager::register_module(const std::string& name)
{
    const int32_t id = module_id_of(name);
    std::lock_guard lock(mutex_);
    modules_[id] = name;
    return id;
}

std::string dmx_manager::get_module_name(int32_t module_id) const
{
    std::lock_guard lock(mutex_);
    const auto it = modules_.find(module_id);
    return it == modules_.end() ? std::string() : it->second;
}

bool dmx_manager::add_control_type(const control_type& type)
{
    std::lock_guard lock(mutex_);
    auto& collection = control_type_collection_[type.module_id];
    const auto it = collection.find(type.index);
    if (!report_assertion(it == collection.end(), "it == control_type_collection_.end()", __FILE__, __LINE__))
        return false;
    collection.emplace(type.index, type);
    addition_order_[type.module_id].push_back(type.index);
    return true;
}

bool dmx_manager::has_control_type(int32_t module_id, int32_t index) const
{
    std::lock_guard lock(mutex_);
    const auto collection = control_type_collection_.find(module_id);
    return collection != control_type_collection_.end() && collection->second.count(index) != 0;
}

std::vector<control_type> dmx_manager::get_control_types(int32_t module_id) const
{
    std::lock_guard lock(mutex_);
    std::vector<control_type> result;
    const auto collection = control_type_collection_.find(module_id);
    const auto order = addition_order_.find(module_id);
    if (collection == control_type_collection_.end() || order == addition_order_.end())
        return result;
    for (int32_t index : order->second)
        result.push_back(collection->second.at(index));
    return result;
}

} // namespace krel::io::dmx
