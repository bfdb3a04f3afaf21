#pragma once

#include "krel/sg/model_3d.h"
#include "krel/singleton.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace krel::sg
{

// The process-wide library of models, looked up by name. Every node of every
// model has a name unique in the library (model name, ".", node name), so a
// single object of a multi-object model is found by name too.
//
// Models built in code are added with add_model. The library always holds
// the built-in shapes ("Null", the flat "Plane" and the empty projector and
// LED processor models); the model files of the model folders join with the
// model loaders.
class model_manager : public singleton<model_manager>
{
public:
    // Adds a model, replacing one of the same name; null is ignored.
    void add_model(std::shared_ptr<model_3d> model);
    // The model or node of that name, or null. The pointer stays valid until
    // that model is removed or replaced.
    model_3d* get_model(const std::string& name);
    // The names of the models (not of their nodes), in order of addition.
    std::vector<std::string> get_model_names();
    // Removes the model or node of that name and frees its nodes' names.
    void remove_model(const std::string& name);
    // Rebuilds the library from the built-in shapes.
    void reload();
    // Builds the built-in shape of the code under the name and adds it.
    void add_builtin_shape(std::string name, int32_t shape);

private:
    friend class singleton<model_manager>;
    model_manager();

    void make_unique_node_names(model_3d& model);
    void add_builtin_shapes();

    std::recursive_mutex mutex_;
    std::shared_ptr<model_3d> root_;
    std::set<std::string> node_names_;
    std::unordered_map<std::string, model_3d*> name_cache_;
};

} // namespace krel::sg
