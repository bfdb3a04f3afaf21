#include "krel/sg/model_manager.h"

namespace krel::sg
{

model_manager::model_manager() : root_(std::make_shared<model_3d>())
{
    reload();
}

namespace
{

// The flat grid: the square from -0.5 to 0.5 in x and y at z = 0, facing +z,
// in 10 x 10 cells, each cut into two counter-clockwise triangles; every
// corner of every triangle has its own normal and texture coordinate.
void fill_plane(model_3d& model)
{
    constexpr int cells = 10;
    constexpr double step = 1.0 / cells;
    for (int row = 0; row <= cells; ++row)
        for (int column = 0; column <= cells; ++column)
            model.add_vertex({-0.5 + column * step, -0.5 + row * step, 0.0});
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column)
        {
            const int a = row * (cells + 1) + column;
            const int corners[2][3] = {{a, a + 1, a + cells + 2}, {a, a + cells + 2, a + cells + 1}};
            for (const auto& triangle : corners)
            {
                const int face = model.add_face(triangle[0], triangle[1], triangle[2]);
                int h = model.face_halfedge(face);
                for (int k = 0; k < 3 && h >= 0; ++k)
                {
                    const int vertex = model.halfedge_vertex(h);
                    const math::vector3d position = model.positions_[size_t(vertex)];
                    const int wedge = model.add_normal({0.0, 0.0, 1.0});
                    model.add_texcoord({position.x() + 0.5, position.y() + 0.5, 0.0});
                    model.normal_wedges_[size_t(h)] = wedge;
                    model.texcoord_wedges_[size_t(h)] = wedge;
                    h = model.halfedge_next(h);
                }
            }
        }
}

} // namespace

void model_manager::add_builtin_shape(std::string name, int32_t shape)
{
    auto model = std::make_shared<model_3d>();
    if (shape == 27)
        fill_plane(*model);
    model->update_bounds();
    model->set_name(name);
    model->set_node_name(name);
    add_model(std::move(model));
}

void model_manager::add_builtin_shapes()
{
    // The shapes whose tables this build has; the rest of the built-in
    // solids join with the model loaders.
    add_builtin_shape("Null", 35);
    add_builtin_shape("Plane", 27);
    add_builtin_shape("Virtual Projector", 32);
    add_builtin_shape("Projector", 32);
    add_builtin_shape("LED Processor", 34);
}

void model_manager::reload()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    root_->clear_children();
    name_cache_.clear();
    node_names_.clear();
    add_builtin_shapes();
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
