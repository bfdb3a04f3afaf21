#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace krel
{

// The creation registry of a class family: a base T derives from factory<T>,
// each kind registers a creator under its type name before main, and readers
// make the kind a stored type name names.
template <typename T> class factory
{
  public:
    using creator = std::function<std::unique_ptr<T>()>;
    using creator_map = std::map<std::string, creator>;

    // The one map from type name to creator, made empty on first use.
    static creator_map& creators()
    {
        static creator_map map;
        return map;
    }

    // Stores the creator under the name, replacing an earlier one.
    static void register_creator(const std::string& type_name, creator make)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        creators()[type_name] = std::move(make);
    }

    // A new object of the kind registered under the name, or null for a name
    // that none was registered under.
    static std::unique_ptr<T> create(const std::string& type_name)
    {
        creator make;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex());
            auto found = creators().find(type_name);
            if (found == creators().end())
                return nullptr;
            make = found->second;
        }
        return make ? make() : nullptr;
    }

    static bool is_registered(const std::string& type_name)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        return creators().count(type_name) != 0;
    }

  private:
    static std::recursive_mutex& mutex()
    {
        static std::recursive_mutex m;
        return m;
    }
};

// A start-up global that registers Kind (default-constructed) under a type
// name in the registry of its family Base:
//   const factory_registration<auto_parameter, auto_parameter_bool> registration("auto_parameter_bool");
template <typename Base, typename Kind> class factory_registration
{
  public:
    explicit factory_registration(const std::string& type_name)
    {
        factory<Base>::register_creator(type_name, [] { return std::unique_ptr<Base>(new Kind()); });
    }
};

} // namespace krel
