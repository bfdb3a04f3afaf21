#include "krel/sg/model_manager.h"

namespace krel::sg
{

model_manager::model_manager() : root_(std::make_shared<model_3d>())
{
    reload();
}

void model_manager::reload()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    root_->clear_children();
    name_cache_.clear();
    node_names_.clear();
}

void model_manager::make_unique_node_names(model_3d& model)
{
    std::vector<model_3d*> nodes;
    model.collect_descendants(nodes);
    for (model_3d* node : nodes)
    {
        const std::string candidate = model.name_ + "." + node->node_name_;
        std::string unique = candidate;
        for (int counter = 1; node_names_.count(unique) != 0; ++counter)
            unique = candidate + "_" + std::to_string(counter);
        node->name_ = unique;
        node_names_.insert(unique);
        if (node->node_name_.empty())
            node->node_name_ = unique;
    }
}

void model_manager::add_model(std::shared_ptr<model_3d> model)
{
    if (!model)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    remove_model(model->name_);
    make_unique_node_names(*model);
    root_->add_child(model);
    name_cache_.clear();
}

model_3d* model_manager::get_model(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (name_cache_.empty())
        for (model_3d* node : root_->get_descendants())
            name_cache_[node->name_] = node;
    const auto found = name_cache_.find(name);
    return found == name_cache_.end() ? nullptr : found->second;
}

std::vector<std::string> model_manager::get_model_names()
{
    std::vector<std::shared_ptr<model_3d>> children;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        children = root_->get_children();
    }
    std::vector<std::string> names;
    for (const auto& child : children)
        names.push_back(child->name_);
    return names;
}

void model_manager::remove_model(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (model_3d* node : root_->get_descendants())
    {
        if (node->name_ != name)
            continue;
        std::vector<model_3d*> below;
        node->collect_descendants(below);
        for (model_3d* d : below)
            node_names_.erase(d->name_);
        root_->remove_descendant(node);
        name_cache_.clear();
        return;
    }
}

} // namespace krel::sg
