#pragma once

// A model test with a project configuration folder of its own, a fresh
// toolkit root and a fresh log.

#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace krel::test
{

class model_folder_test : public log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        kglui::kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_model_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        directory_manager::instance()->set_directory(6, folder_.string() + "/");
    }
    void TearDown() override
    {
        kglui::kglui_interface::destroy_instance();
        std::filesystem::remove_all(folder_);
        log_capture::TearDown();
    }
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in a folder, sorted.
    static std::vector<std::string> names_in(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path folder_;
};

} // namespace krel::test
