#pragma once

#include <string_view>

namespace krel
{

// Where the products of the system keep their values in the registry: below
// a hive, this key, a backslash and the product's name.
inline constexpr std::string_view registry_software_key = "Software\\Qyx\\software";
// Values of a product's key.
inline constexpr std::string_view registry_current_project_value = "CurrentProject";
inline constexpr std::string_view registry_projects_dir_value = "ProjectsDir";
inline constexpr std::string_view registry_install_dir_value = "InstallDir";
inline constexpr std::string_view registry_uninstall_path_value = "UninstallPath";
// The installation folder of the companion program the networking starts.
inline constexpr std::string_view companion_install_dir_value = "InstallDir";

// What the readers log when a value is missing, before the product's name.
inline constexpr std::string_view registry_current_project_error = "Failed to retrieve current project for ";
inline constexpr std::string_view registry_projects_root_error = "Failed to retrieve projects root for ";

} // namespace krel
