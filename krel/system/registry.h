#pragma once

#include <cstdint>
#include <string>

namespace krel::system
{

// Where a registry key lives.
enum registry_hive : int32_t
{
    hklm = 0,           // the machine's
    hkcu = 1,           // the current user's
    hkcu_else_hklm = 2, // readers: the user's first, then the machine's; writers refuse it
};

// The registry: keys (backslash-separated paths, compared without case) of
// named string and number values, one XML file per hive: the user's in
// $XDG_CONFIG_HOME/qyx/registry.xml (else ~/.config/qyx/), the machine's in
// /etc/xdg/qyx/registry.xml. $KREL_REGISTRY_DIR replaces both folders (its
// "hkcu" and "hklm" sub-folders). Writes replace the file atomically under a
// lock; a hive the user may not write is refused (and logged once).

// Creates the key (or finds it); false when it cannot be stored.
bool create_registry_key(const std::string& key, registry_hive hive);
// Writes a string, or a 32-bit number, into an existing key; false when the
// key does not exist or the hive cannot be written.
bool set_registry_value(const std::string& key, const std::string& value_name, const std::string& text,
                        registry_hive hive);
bool set_registry_value(const std::string& key, const std::string& value_name, int32_t number, registry_hive hive);
// Reads one value's bytes (a number as its four little-endian bytes); the
// value name must match exactly. `text` changes only when it is found.
bool enumerate_registry_values(const std::string& key, const std::string& value_name, std::string& text,
                               registry_hive hive);
// The first four bytes of a value as a little-endian number; false when the
// value is missing or shorter.
bool get_registry_dword(const std::string& key, const std::string& value_name, int32_t& number, registry_hive hive);

// "Software\Qyx\software\" + the product's key name: the name in lower case
// with blanks made "_", or the name unchanged for the network assistant.
std::string get_product_registry_key(const std::string& product_name);

// "CurrentProject" and "ProjectsDir" under the product key: read from the
// user's hive, else the machine's (an ERROR when missing), written to both.
std::string get_current_project_name(const std::string& product_name);
std::string get_projects_root(const std::string& product_name);
void set_current_project_name(const std::string& product_name, const std::string& name);
void set_projects_root(const std::string& product_name, const std::string& path);

// The file that holds a hive.
std::string get_registry_file(registry_hive hive);

} // namespace krel::system
