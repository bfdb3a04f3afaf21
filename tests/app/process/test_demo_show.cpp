// The bundled demo show played by the program as a user runs it: the clip on
// the output window, compared with ffmpeg's own decode of the same file, and
// driven over show control.
#include "app/application.h"
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "krel/directory_manager.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/media_library.h"
#include "krel/media/media_system.h"
#include "krel/media/media_task_manager.h"
#include "krel/picture.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "tests/app/process/process_fixture.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace velkran_test;

// The clip, the screen's canvas and the output share this size; the output
// lies at the bottom right of the window, beside the 1280 pixels of the
// main view.
constexpr int width = 640;
constexpr int height = 360;
constexpr int output_x = 1280;
constexpr int output_y = 720;
// The part of the clip compared: the top left, with the frame counter, clear
// of the title that fades in over the lower part.
constexpr int crop_x = 16;
constexpr int crop_y = 16;
constexpr int crop_width = 240;
constexpr int crop_height = 136;

class demo_show_test : public process_test
{
  protected:
    void SetUp() override
    {
        process_test::SetUp();
        fs::remove_all(project());
        fs::copy(VELKRAN_DEMO_PROJECT, project(), fs::copy_options::recursive);
    }

    // ffmpeg's decode of the clip's crop, every frame, as RGB bytes: the
    // video range of BT.709 with the nearest chroma sample, as the player
    // turns video into RGB.
    std::vector<std::vector<uint8_t>> reference_frames()
    {
        const fs::path raw = base_ / "reference.rgb";
        run("ffmpeg -nostdin -v error -y -i " + (project() / "content" / "demo_clip.mp4").string() +
            " -vf \"scale=in_color_matrix=bt709:in_range=tv:out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int,"
            "crop=" +
            std::to_string(crop_width) + ":" + std::to_string(crop_height) + ":" + std::to_string(crop_x) + ":" +
            std::to_string(crop_y) + ",format=rgb24\" -f rawvideo " + raw.string());
        const std::string bytes = read_file(raw);
        const size_t frame_bytes = size_t(crop_width) * crop_height * 3;
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
            frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + frame_bytes));
        return frames;
    }

    struct match
    {
        int frame = -1;
        double mean_difference = std::numeric_limits<double>::max();
    };

    static double region_mean(const krel::picture_rgba8& a, int x0, int y0, int w, int h)
    {
        if (a.get_width() < x0 + w || a.get_height() < y0 + h)
            return -1.0;
        uint64_t sum = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += a.get_data()[(size_t(y) * a.get_width() + x) * 4 + c];
        return double(sum) / (double(w) * h * 3);
    }

    // The reference frame closest to the crop of a capture of the output, and
    // the mean difference per channel (0-255) from it.
    static match best_match(const krel::picture_rgba8& picture, const std::vector<std::vector<uint8_t>>& frames)
    {
        match best;
        if (picture.get_width() < output_x + width || picture.get_height() < output_y + height)
            return best;
        for (size_t f = 0; f < frames.size(); ++f)
        {
            uint64_t sum = 0;
            for (int y = 0; y < crop_height; ++y)
            {
                const uint8_t* got =
                    picture.get_data() +
                    (size_t(output_y + y + crop_y) * picture.get_width() + output_x + crop_x) * 4;
                const uint8_t* want = frames[f].data() + size_t(y) * crop_width * 3;
                for (int x = 0; x < crop_width; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum += uint64_t(std::abs(int(got[x * 4 + c]) - int(want[x * 3 + c])));
            }
            const double mean = double(sum) / (double(crop_width) * crop_height * 3);
            if (mean < best.mean_difference)
                best = {int(f), mean};
        }
        return best;
    }
};

TEST_F(demo_show_test, the_demo_show_plays_its_clip_on_the_output_and_show_control_freezes_it)
{
    if (!enter_own_show_network())
        GTEST_SKIP() << "no isolated show network";
    const std::vector<std::vector<uint8_t>> frames = reference_frames();
    ASSERT_GE(frames.size(), 100u);

    const started s = start({"-no_splash"});
    const std::string output = wait_for_window(s);
    ASSERT_FALSE(output.empty()) << read_file(s.err);
    EXPECT_EQ(send_show_control(50503, 1, {"<qyx> SET_TIME_SPEED 1 </qyx>"}),
              "<qyx_response> SET_TIME_SPEED 1 </qyx_response>\n");

    // Playing: the clip's frames follow one another on the output, each one
    // the clip's own pixels.
    match first;
    match later;
    std::ostringstream seen;
    for (int attempt = 0; attempt < 200 && alive(s) && (first.frame < 0 || later.frame < 0); ++attempt)
    {
        const match m = best_match(capture(output), frames);
        seen << m.frame << ":" << m.mean_difference << " ";
        if (m.mean_difference > 3.0)
            continue; // a capture before the first frame
        if (first.frame < 0)
            first = m;
        else if (m.frame != first.frame)
            later = m;
    }
    ASSERT_GE(first.frame, 0) << "the output never showed the clip: " << seen.str();
    ASSERT_GE(later.frame, 0) << "the clip did not play: " << seen.str();
    EXPECT_LE(first.mean_difference, 3.0);
    EXPECT_LE(later.mean_difference, 3.0);

    // Stopped: the same frame stays.
    EXPECT_EQ(send_show_control(50503, 1, {"<qyx> SET_TIME_SPEED 0 </qyx>"}),
              "<qyx_response> SET_TIME_SPEED 0 </qyx_response>\n");
    match stopped;
    int same = 0;
    seen.str("");
    for (int attempt = 0; attempt < 100 && alive(s) && same < 3; ++attempt)
    {
        const match m = best_match(capture(output), frames);
        seen << m.frame << ":" << m.mean_difference << " ";
        same = m.frame == stopped.frame ? same + 1 : 0;
        stopped = m;
    }
    EXPECT_EQ(same, 3) << "the output kept changing after the stop: " << seen.str();
    EXPECT_LE(stopped.mean_difference, 3.0);

    kill(s.pid, SIGTERM);
    EXPECT_EQ(wait_for(s), 0);
    const std::string logs = read_logs(project() / "logs");
    EXPECT_EQ(logs.find("Cannot create fx"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(" - ERROR : "), std::string::npos) << logs;
}

// Every layer effect the program registers, each on a strip of the demo's
// screen of its own, over a grey picture on a layer of its own; the strip
// after them shows that picture without an effect. The project is written by
// the program's own model, in this process, with the effects the program's
// own start-up registers.
TEST_F(demo_show_test, each_layer_effect_the_program_registers_is_drawn_on_the_output)
{
    if (!enter_own_show_network())
        GTEST_SKIP() << "no isolated show network";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x808080:s=640x360 -frames:v 1 " +
                  (project() / "content" / "fx_input.png").string() + " >/dev/null 2>&1; echo $?"),
              "0\n");

    // Eight strips of 80 x 360 across the canvas.
    constexpr int strips = 8;
    constexpr int strip_width = width / strips;
    std::vector<std::string> effects;
    {
        krel::gl::gl_window window("effects", 0, 0, 64, 48, 0u, false);
        ASSERT_TRUE(window.has_window());
        window.init_context(false, 0, true);
        window.get_context()->make_current();
        velkran::register_effects();
        effects = krel::media::fx::fx_factory::instance()->get_effect_names();
        ASSERT_EQ(effects.size(), 6u);

        krel::threading::main_thread_dispatcher::instance().set_main_thread();
        krel::register_startup_directories(krel::get_program_directory(), project().string());
        {
            krel::orvane_model model;
            ASSERT_TRUE(model.load_project(krel::orvane_model::make_project_file_path("")));
            krel::project_data& data = model.get_project();
            krel::media::media_system& media = data.get_media_system();
            media.get_task_manager().enqueue_task(
                std::make_shared<krel::media::media_task_refresh_library>(media.get_system_preferences()), false);
            ASSERT_TRUE(media.get_task_manager().wait_idle(120000));
            krel::threading::main_thread_dispatcher::instance().execute();
            ASSERT_TRUE(media.get_library().has_media("fx_input.png"));

            krel::show::sequence* sequence =
                data.show_interface().get_settings().get_sequence_interface().get_sequence(0);
            ASSERT_NE(sequence, nullptr);
            krel::show::sub_sequence* screen = nullptr;
            for (const auto& sub : sequence->get_sub_sequences())
                if (sub->get_name() == "Screen")
                    screen = sub.get();
            ASSERT_NE(screen, nullptr);
            const auto clip_on_strip = [](int32_t mode, int strip)
            {
                auto clip = std::make_shared<krel::show::layer_container>();
                clip->set_id(krel::show::sequence_interface::take_container_id());
                clip->set_start(krel::timing::time(0.0));
                clip->set_duration(krel::timing::time(86400.0 * 1e6));
                clip->set_media_mode(mode);
                // Position x and size x of the clip's parameters.
                clip->set_default_value(0, (strip + 0.5) / strips);
                clip->set_default_value(2, 1.0 / strips);
                return clip;
            };
            krel::show::layer* input = screen->insert_layer(screen->get_layers().back()->get_id(), false);
            auto still = clip_on_strip(krel::show::media_mode_media, int(effects.size()));
            still->get_state().set_media_name("fx_input.png");
            input->add_container(still);
            int32_t after = input->get_id();
            for (size_t k = 0; k < effects.size(); ++k)
            {
                krel::show::layer* layer = screen->insert_layer(after, false);
                after = layer->get_id();
                auto clip = clip_on_strip(krel::show::media_mode_fx_stack, int(k));
                clip->get_state().fs1 = input->get_id();
                ASSERT_NE(clip->get_state().fx_stack->add_fx(effects[k]), nullptr) << effects[k];
                layer->add_container(clip);
            }
            ASSERT_TRUE(model.save(krel::orvane_model::make_project_file_path("")));
        }
        krel::media::fx::fx_factory::release_programs();
    }

    const started s = start({"-no_splash"});
    const std::string window = wait_for_window(s);
    ASSERT_FALSE(window.empty()) << read_file(s.err);

    // The strip without effect shows the grey picture once the show draws.
    const auto strip_mean = [&](const krel::picture_rgba8& picture, int strip)
    { return region_mean(picture, output_x + strip * strip_width + 8, output_y + 16, strip_width - 16, 248); };
    krel::picture_rgba8 shown;
    bool drawn = false;
    for (int attempt = 0; attempt < 400 && alive(s) && !drawn; ++attempt)
    {
        shown = capture(window);
        drawn = std::abs(strip_mean(shown, int(effects.size())) - 128.0) < 8.0;
    }
    ASSERT_TRUE(drawn) << "the grey picture never showed";
    // A few frames more, for every effect to have run.
    for (int attempt = 0; attempt < 5; ++attempt)
        shown = capture(window);
    kill(s.pid, SIGTERM);
    EXPECT_EQ(wait_for(s), 0);

    const int base_x = output_x + int(effects.size()) * strip_width;
    for (size_t k = 0; k < effects.size(); ++k)
    {
        SCOPED_TRACE(effects[k]);
        const int x = output_x + int(k) * strip_width;
        EXPECT_GT(strip_mean(shown, int(k)), 5.0) << "nothing drawn";
        // The effects that make pictures of their own (text, the 3D scene)
        // change the grey.
        double difference = 0;
        for (int y = output_y + 16; y < output_y + 264; ++y)
            for (int dx = 8; dx < strip_width - 8; ++dx)
                for (int c = 0; c < 3; ++c)
                    difference += std::abs(int(shown.get_data()[(size_t(y) * shown.get_width() + x + dx) * 4 + c]) -
                                           int(shown.get_data()[(size_t(y) * shown.get_width() + base_x + dx) * 4 + c]));
        difference /= double(248) * (strip_width - 16) * 3;
        const bool makes_its_own = effects[k] == "countdown_fx" || effects[k] == "time_code_fx" ||
                                   effects[k] == "velkran_fx";
        if (makes_its_own)
        {
            EXPECT_GT(difference, 10.0);
        }
    }
    const std::string logs = read_logs(project() / "logs");
    EXPECT_EQ(logs.find("Cannot create fx"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("KREL_ASSERT"), std::string::npos) << logs;
}

} // namespace
