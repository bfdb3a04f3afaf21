#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krel::sg
{

// The device a projector, camera or moving light shows in the scene: its
// device type (4 projector, 5 camera, 10 moving light), its name and the model
// file that draws it.
struct device_model
{
    int32_t device_type = 4;
    std::string model_name = "Projector";
    std::string model_file_name = "projector.obj";

    bool operator==(const device_model&) const = default;
};

// The device models of the ".bmi" files in the "models" folder of the assets
// directory, grouped by device type in reading order. Read once, on first
// use, and kept for the run; read-only afterwards.
class device_model_library
{
  public:
    // The library of the assets directory, made and read once whatever the
    // number of threads asking.
    static device_model_library& instance();

    // An empty library; load fills it.
    device_model_library() = default;

    // Reads every ".bmi" file (extension in any case) of `<assets>models`
    // and its subfolders, in path order; unreadable files are skipped.
    void load();
    void load_folder(const std::string& folder);

    // The first entry of that name in the type's list, or in every list in
    // ascending type order for type -1; the default entry when none matches.
    device_model find_by_name(const std::string& name, int32_t type) const;
    // The entry at the index of the type's list; none outside it.
    std::optional<device_model> find_by_index(int index, int32_t type) const;
    const std::map<int32_t, std::vector<device_model>>& get_models() const { return models_; }

    // One ".bmi" text: the entry it describes (empty names and type 4 when it
    // holds none of the tags).
    static device_model parse(std::istream& is);

  private:
    std::map<int32_t, std::vector<device_model>> models_;
};

} // namespace krel::sg
