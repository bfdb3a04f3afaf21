// The program's project files as a user meets them: a default project it
// cannot load stays as it was through the run and the quit save.
#include "tests/app/process/process_fixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace velkran_test;

TEST_F(process_test, a_cut_default_project_is_kept_through_a_run_and_its_quit_save)
{
    const fs::path config = project() / "config";
    fs::create_directories(config);
    const fs::path document = config / "default_save.ovd";
    // A project cut short after its first elements, as a full disk leaves it.
    const std::string cut = "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n<data>\n<version>\nVelkran 11.5.13437\n</version>\n"
                            "<orvane_data_map_size> 1 </orvane_data_map_size>\n<orvane_data_map_list>\n";
    std::ofstream(document, std::ios::binary) << cut;
    const std::string side = "<kglui>\n<kglui_save_v2>\n";
    std::ofstream(config / "default_save.uuc", std::ios::binary) << side;

    for (int run = 0; run < 2; ++run)
    {
        const started s = start({"-no_splash"}, "run" + std::to_string(run));
        const std::string window = wait_for_window(s);
        ASSERT_FALSE(window.empty()) << read_file(s.out) << read_file(s.err);
        ASSERT_TRUE(wait_for_fade_in(s, window));
        // Ended as Ctrl+C ends it: in order, with the quit save.
        kill(s.pid, SIGTERM);
        EXPECT_EQ(wait_for(s), 0);
        EXPECT_NE(read_file(s.out).find("quit - done"), std::string::npos);

        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(config))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind("default_save.refused-", 0) == 0 && entry.path().extension() == ".ovd")
                kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), 1u) << "run " << run;
        EXPECT_EQ(read_file(kept[0]), cut);
        EXPECT_EQ(read_file(fs::path(kept[0]).replace_extension(".uuc")), side);
        // The quit save left the file as it was.
        EXPECT_EQ(read_file(document), cut) << "run " << run;
        EXPECT_EQ(read_file(config / "default_save.uuc"), side);
        const std::string logs = read_logs(project() / "logs");
        EXPECT_TRUE(in_order(logs, {"Message box shown: Project Not Loaded | The project " + document.string() +
                                        " was not loaded: it does not end with \"</data>\" and the project "
                                        "magic.",
                                    kept[0].string(), "was refused at load and is kept as it is"}))
            << logs;
    }
}

} // namespace
