#pragma once

// ".bmi" device model files written into a temporary assets folder, which is
// registered as the assets directory before the first test of the process
// runs, so that the process-wide device model library reads them.

#include "krel/directory_manager.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

namespace krel::sg::test
{

inline void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The fixture files under `<assets>/models`.
inline void write_device_models(const std::filesystem::path& assets)
{
    const std::filesystem::path models = assets / "models";
    write_file(models / "a_projector.bmi",
               "<model_name>\nBarco UDX\n</model_name>\n<model_file_name>\n"
               "barco_udx.obj\n</model_file_name>\n<device_type> projector_device "
               "</device_type>\n");
    // Written on Windows, in capitals, in a subfolder, with blanks around
    // the name.
    write_file(models / "cameras" / "B_CAM.BMI",
               "<model_name>\r\n  Cam One  \r\n</model_name>\r\n<model_file_name>\r\n"
               "cam.obj\r\n</model_file_name>\r\n<device_type> camera_device "
               "</device_type>\r\n");
    write_file(models / "c_notes.bmi.txt", "<model_name>\nNot a model\n</model_name>\n");
    // The same name again: the first file read wins.
    write_file(models / "d_duplicate.bmi",
               "<model_name>\nBarco UDX\n</model_name>\n<model_file_name>\ndup.obj\n"
               "</model_file_name>\n<device_type> projector_device </device_type>\n");
    write_file(models / "e_light.BmI",
               "<model_name>\nEmpty\n</model_name>\n<model_file_name>\nspot.obj\n"
               "</model_file_name>\n<device_type> moving_light_device </device_type>\n");
    // An unknown type word keeps the type; a tag followed by blanks only
    // gives an empty name.
    write_file(models / "f_odd.bmi", "<device_type> camera_device </device_type>\n<device_type> laser_device "
                                     "</device_type>\n<model_name>   \n<model_file_name>\nodd.obj\n");
    // A file that ends right after a tag.
    write_file(models / "g_cut.bmi", "<model_file_name>\ncut.obj\n<model_name>");
}

class device_model_environment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("krel_assets_" + std::to_string(::getpid()) + "_" + std::to_string(random()));
        write_device_models(folder_);
        directory_manager::instance()->set_directory(dir_assets, folder_.string() + "/");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static inline std::filesystem::path folder_;
};

} // namespace krel::sg::test
