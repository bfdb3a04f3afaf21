// A layer's picture in a canvas: the clip composited by each fixed-function
// blend mode against a numpy reference of the blend equations, the drawing
// colour of opacity, fades and alphas, canvas-input clips, the background
// copy of the shader blends, the wrapped second copy, the content size, the
// decoder's visible region, a media clip cross-dissolving into another
// (pictures read back, sound levels frame by frame), the pictures of input
// device, virtual projector, scheduler and snapping effect clips, and the
// sequence pass around them.
#include "krel/color_correction_interface_impl.h"
#include "krel/bit_field.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/log_manager_impl.h"
#include "krel/input_device/input_device.h"
#include "krel/input_device/input_device_manager.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/fx/transform_fx.h"
#include "krel/media/fx/velkran_fx_impl.h"
#include "krel/picture.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/show/sequence_proxy_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_code_data.h"
#include "krel/video/yuv_hw_converter_impl.h"
#include "tests/krel/show/show_model_support.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/python_oracle.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace krel::show
{
namespace
{

using rgba = std::array<float, 4>;

// A rectangle texture of one colour (RGBA32F).
gl::texture_rectangle solid(int w, int h, const rgba& c)
{
    std::vector<float> texels;
    for (int i = 0; i < w * h; ++i)
        texels.insert(texels.end(), c.begin(), c.end());
    gl::texture_rectangle t(true);
    t.put_data(w, h, texels.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
    return t;
}

// A decoder whose every frame is one colour, chosen by the file's name.
class painting_decoder : public test::recording_decoder
{
  public:
    painting_decoder(std::string path, double fps, rgba colour)
        : recording_decoder(std::move(path), fps), colour_(colour)
    {
    }
    bool has_audio() const override { return true; }
    bool has_video() const override { return true; }
    uint32_t get_width() const override { return 4; }
    uint32_t get_height() const override { return 4; }
    bool render_current(gl::texture_rectangle& texture) override
    {
        texture = solid(4, 4, colour_);
        return true;
    }
    bool render_frame(gl::texture_rectangle& texture, int32_t, bool) override
    {
        return render_current(texture);
    }
    void set_visible_region(double left, double top, double right, double bottom) override
    {
        visible_region = {left, top, right, bottom};
    }

    std::array<double, 4> visible_region{-1, -1, -1, -1};

  private:
    rgba colour_;
};

class layer_render_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        media::fx::fx_factory::instance()->register_effects();
    }
    void TearDown() override
    {
        layer::release_shared_effects();
        media::fx::fx_factory::release_programs();
        // The video decoders' conversion programs belong to this case's
        // context too.
        video::yuv_hw_converter::unload_programs();
        for (int32_t id : {30, 33, 36})
            config_singleton::instance()->set_toggle(id, false);
        gpu_fixture::TearDown();
    }

    // A w x h RGBA32F canvas cleared to `clear` with a projection in pixels;
    // runs body and reads the canvas back (bottom row first).
    std::vector<float> canvas(int w, int h, const rgba& clear, const std::function<void()>& body)
    {
        GLuint texture = 0;
        GLuint fbo = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        pixel_projection(w, h);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        body();
        glDisable(GL_BLEND);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        std::vector<float> out(size_t(w) * size_t(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.data());
        target_->bind();
        pixel_projection(target_width, target_height);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
        return out;
    }

    static std::shared_ptr<layer_container> clip_of(int32_t mode, int32_t blend_mode, double opacity)
    {
        auto clip = std::make_shared<layer_container>();
        clip->set_id(1);
        clip->get_state().set_media_mode(mode);
        parameter_values& v = clip->get_parameter_values();
        v.blend_mode = blend_mode;
        v.opacity = opacity;
        v.contrast = 0.0;
        v.downscale_hq = false;
        return clip;
    }
};

TEST_F(layer_render_test, each_fixed_blend_mode_matches_the_reference_equations)
{
    const rgba picture = {0.6f, 0.3f, 0.9f, 0.7f};
    const rgba background = {0.2f, 0.5f, 0.4f, 0.5f};
    const double opacity = 0.8, fade = 0.9, layer_alpha = 0.75, master = 0.6;
    const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14};
    std::ostringstream input;
    std::vector<rgba> drawn;
    for (const int mode : modes)
    {
        auto clip = clip_of(media_mode_proxy, mode, opacity);
        clip->get_state().auto_fade_factor = fade;
        layer l;
        l.set_alpha(layer_alpha);
        gl::texture_rectangle texture = solid(4, 4, picture);
        const std::vector<float> out = canvas(4, 4, background,
                                              [&]
                                              {
                                                  bool ready = true;
                                                  l.draw_clip(clip.get(), nullptr, 4, 4, false, nullptr,
                                                              nullptr, master, ready, texture, true);
                                                  GLint equation = 0, src = 0, dst = 0;
                                                  glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
                                                  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
                                                  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
                                                  EXPECT_EQ(equation, GL_FUNC_ADD) << mode;
                                                  EXPECT_EQ(src, GL_SRC_ALPHA) << mode;
                                                  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA) << mode;
                                              });
        const size_t centre = (size_t(2) * 4 + 2) * 4;
        drawn.push_back({out[centre], out[centre + 1], out[centre + 2], out[centre + 3]});
        input << mode << '\n';
    }
    std::ostringstream program;
    program << "import sys\nimport numpy as np\n"
            << "s = np.array([0.6, 0.3, 0.9, 0.7]); d = np.array([0.2, 0.5, 0.4, 0.5])\n"
            << "m = 0.6; f = 0.8 * 0.9 * 0.75; g = f * m\n"
            << R"(
mix = (lambda s, d: s[3], lambda s, d: 1 - s[3])
table = {
  0: ('add', mix, (m, m, m, f)), 1: ('add', mix, (m, m, m, f)),
  2: ('add', (lambda s, d: s[3], lambda s, d: 1), (m, m, m, f)),
  3: ('rsub', (lambda s, d: s[3], lambda s, d: 1), (m, m, m, f)),
  4: ('sub', (lambda s, d: s[3], lambda s, d: 1), (m, m, m, f)),
  5: ('max', None, (g, g, g, 1)), 6: ('min', None, (g, g, g, 1)),
  7: ('add', (lambda s, d: 1, lambda s, d: 1 - s[3]), (g, g, g, f)),
  8: ('add', (lambda s, d: d[:3], lambda s, d: 0), (m, m, m, f)),
  9: ('add', (lambda s, d: 1, lambda s, d: 1 - s[:3]), (g, g, g, f)),
  14: ('add', (lambda s, d: d[:3], lambda s, d: 1 - s[3]), (m, m, m, f)),
}
for line in sys.stdin:
    eq, fn, colour = table[int(line)]
    src = s * np.array(colour)
    a, b = src[:3], d[:3]
    if eq == 'max': rgb = np.maximum(a, b)
    elif eq == 'min': rgb = np.minimum(a, b)
    else:
        x, y = a * fn[0](src, d), b * fn[1](src, d)
        rgb = x + y if eq == 'add' else (x - y if eq == 'sub' else y - x)
    print(*rgb, max(src[3], d[3]))
)";
    const std::vector<double> expected = test::parse_numbers(test::run_python(program.str(), input.str()));
    ASSERT_EQ(expected.size(), drawn.size() * 4);
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(drawn[i][k], expected[i * 4 + k], 1e-3) << "mode " << modes[i] << " channel " << k;
}

TEST_F(layer_render_test, drawing_colour_ready_flag_and_background_input)
{
    // Opacity 0.5 on a layer at alpha 0.8 under master alpha 1, "Mix".
    auto clip = clip_of(media_mode_proxy, 1, 0.5);
    layer l;
    l.set_alpha(0.8);
    gl::texture_rectangle white = solid(2, 2, {1, 1, 1, 1});
    const std::vector<float> out =
        canvas(2, 2, {0, 0, 0, 0},
               [&]
               {
                   bool ready = true;
                   l.draw_clip(clip.get(), nullptr, 2, 2, false, nullptr, nullptr, 1.0, ready, white, true);
                   GLfloat colour[4];
                   glGetFloatv(GL_CURRENT_COLOR, colour);
                   EXPECT_NEAR(colour[0], 1.0, 1e-6);
                   EXPECT_NEAR(colour[3], 0.4, 1e-6);
               });
    EXPECT_NEAR(out[0], 0.4, 1e-3);
    EXPECT_NEAR(out[3], 0.4, 1e-3);

    // A canvas-input clip without a source clears the ready flag, draws
    // nothing; with one it shows the source.
    auto input_clip = clip_of(media_mode_header, 1, 1.0);
    gl::texture_rectangle red = solid(2, 2, {1, 0, 0, 1});
    bool ready = true;
    std::vector<float> none = canvas(
        2, 2, {0, 0, 1, 1},
        [&]
        { l.draw_clip(input_clip.get(), nullptr, 2, 2, false, nullptr, nullptr, 1.0, ready, white, true); });
    EXPECT_FALSE(ready);
    EXPECT_EQ(none[2], 1.0f);
    l.set_alpha(1.0);
    std::vector<float> shown = canvas(
        2, 2, {0, 0, 1, 1},
        [&] { l.draw_clip(input_clip.get(), nullptr, 2, 2, false, &red, nullptr, 1.0, ready, white, true); });
    EXPECT_TRUE(ready);
    EXPECT_NEAR(shown[0], 1.0, 1e-3);
    EXPECT_NEAR(shown[2], 0.0, 1e-3);

    // "Overlay" takes the background copy for the draw and lets it go after.
    auto overlay = clip_of(media_mode_proxy, 10, 1.0);
    canvas(2, 2, {0.5f, 0.5f, 0.5f, 1},
           [&]
           {
               bool on = true;
               l.draw_clip(overlay.get(), nullptr, 2, 2, false, nullptr, nullptr, 1.0, on, white, true);
           });
    EXPECT_TRUE(l.get_render_textures()[3].is_valid()) << "the background was copied";
    EXPECT_EQ(l.get_render_textures()[3].get_width(), 2);
    auto* fx = dynamic_cast<media::fx::transform_fx*>(
        media::fx::fx_factory::instance()->create_fx("transform_fx").get());
    ASSERT_NE(fx, nullptr);
}

TEST_F(layer_render_test, a_wrapping_canvas_gets_the_second_copy_one_canvas_further)
{
    // The canvas shows 0.5..1.5 of the picture space (a mapping quad past
    // the right edge). The picture at x 0.5 covers 0..1: the canvas' left
    // half. Its wrapped copy at x 1.5 covers 1..2: the right half.
    auto clip = clip_of(media_mode_proxy, 1, 1.0);
    layer l;
    l.get_region_record() = {8, 2, 8, 2, 0, 0};
    gl::texture_rectangle green = solid(8, 2, {0, 1, 0, 1});
    for (const bool wrap : {false, true})
    {
        const std::vector<float> out = canvas(8, 2, {0, 0, 0, 1},
                                              [&]
                                              {
                                                  glMatrixMode(GL_PROJECTION);
                                                  glLoadIdentity();
                                                  glOrtho(4, 12, 0, 2, -1, 1);
                                                  glMatrixMode(GL_MODELVIEW);
                                                  bool ready = true;
                                                  l.draw_clip(clip.get(), nullptr, 8, 2, wrap, nullptr,
                                                              nullptr, 1.0, ready, green, true);
                                              });
        EXPECT_NEAR(out[1], 1.0, 1e-3) << "left column, wrap " << wrap;
        EXPECT_NEAR(out[7 * 4 + 1], wrap ? 1.0 : 0.0, 1e-3) << "right column, wrap " << wrap;
    }
}

// The texels of a texture (RGBA floats, bottom row first).
std::vector<float> read_back(const gl::texture_rectangle& texture)
{
    std::vector<float> out(size_t(texture.get_width()) * size_t(texture.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glGetTextureImage(texture.get_id(), 0, GL_RGBA, GL_FLOAT, GLsizei(out.size() * sizeof(float)),
                      out.data());
    return out;
}

// An effect stack clip runs its stack on the layer's pictures: the layer
// texture is the stack's result; a stack whose input is missing, or a clip
// scaled to nothing, draws nothing; a countdown in the stack makes the show's
// sync messages carry the system time.
TEST_F(layer_render_test, an_effect_stack_clip_draws_its_stack_on_the_layers_pictures)
{
    show_data settings;
    layer l(&settings);
    auto clip = clip_of(media_mode_fx_stack, 1, 1.0);
    clip->set_start(timing::time(0.0));
    clip->set_duration(timing::time(10e6));
    ASSERT_NE(clip->get_state().fx_stack, nullptr);
    media::fx::stack_fx& stack = *clip->get_state().fx_stack;
    ASSERT_NE(stack.add_fx("transform_fx"), nullptr);
    l.add_container(clip);
    l.update(timing::time(1e6), true);
    l.update_current_container();
    ASSERT_EQ(l.get_current_container(), clip);

    const gl::texture_rectangle green = solid(8, 8, {0, 1, 0, 1});
    l.render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    EXPECT_FALSE(l.is_texture_ready()) << "the stack's input is missing";

    l.render_content(8, 8, 1.0, &green, nullptr, 3, math::quad());
    ASSERT_TRUE(l.is_texture_ready());
    EXPECT_EQ(media::fx::fx_factory::instance()->current_screen_id, 3);
    const gl::texture_rectangle& out = l.get_output_texture();
    ASSERT_EQ(out.get_width(), 8);
    std::vector<float> texels(size_t(out.get_width()) * size_t(out.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glGetTextureImage(out.get_id(), 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * sizeof(float)), texels.data());
    const size_t centre = (size_t(out.get_height() / 2) * size_t(out.get_width()) + size_t(out.get_width() / 2)) * 4;
    EXPECT_NEAR(texels[centre], 0.0, 1e-2);
    EXPECT_NEAR(texels[centre + 1], 1.0, 1e-2);
    EXPECT_NEAR(texels[centre + 2], 0.0, 1e-2);

    clip->get_parameter_values().size_x = 0.0;
    l.render_content(8, 8, 1.0, &green, nullptr, 0, math::quad());
    EXPECT_FALSE(l.is_texture_ready()) << "scaled to nothing";
    clip->get_parameter_values().size_x = 1.0;

    EXPECT_FALSE(settings.get_clock().get_send_system_time());
    ASSERT_NE(stack.add_fx("countdown_fx"), nullptr);
    l.render_content(8, 8, 1.0, &green, nullptr, 0, math::quad());
    EXPECT_TRUE(l.is_texture_ready());
    EXPECT_TRUE(settings.get_clock().get_send_system_time());
    media::fx::fx_factory::instance()->current_screen_id = -1;
}

// A Composer clip composites its entries' layers in order with the entries'
// blend mode and opacity (each clip's own with source alpha on), restoring
// the clips' own values; a layer it cannot find is left out, and it never
// draws its own layer.
TEST_F(layer_render_test, a_composer_clip_composites_its_layers_in_order)
{
    show_data settings;
    const auto make_layer = [&](int32_t id, int32_t mode)
    {
        auto l = std::make_unique<layer>(&settings);
        l->set_id(id);
        auto clip = clip_of(mode, 1, 1.0);
        clip->set_id(100 + id);
        clip->set_start(timing::time(0.0));
        clip->set_duration(timing::time(10e6));
        l->add_container(clip);
        l->update(timing::time(1e6), true);
        l->update_current_container();
        return l;
    };
    auto red = make_layer(1, 2);
    auto green = make_layer(2, 2);
    auto composer = make_layer(3, media_mode_composer);
    red->get_output_texture() = solid(8, 8, {1, 0, 0, 1});
    green->get_output_texture() = solid(8, 8, {0, 1, 0, 1});
    for (layer* l : {red.get(), green.get()})
    {
        l->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
        ASSERT_TRUE(l->is_texture_ready());
    }
    green->get_current_container()->get_parameter_values().opacity = 0.25;
    composer_settings& settings_of_clip = composer->get_current_container()->get_composer();
    settings_of_clip.sources = {{1, 1, 1.0}, {7, 1, 1.0}, {3, 1, 1.0}, {2, 1, 0.5}};
    composer->set_composer_layers({red.get(), green.get(), composer.get()});

    const auto centre = [&]
    {
        composer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
        EXPECT_TRUE(composer->is_texture_ready());
        const std::vector<float> out = read_back(composer->get_output_texture());
        const size_t at = (4 * 8 + 4) * 4;
        return std::array<float, 3>{out[at], out[at + 1], out[at + 2]};
    };
    struct row
    {
        bool own_values;
        std::array<float, 3> want; // green over red at the entry's 0.5 or the clip's 0.25
    };
    for (const row& r : {row{false, {0.5f, 0.5f, 0.0f}}, row{true, {0.75f, 0.25f, 0.0f}}})
    {
        SCOPED_TRACE(r.own_values);
        settings_of_clip.use_source_alpha = r.own_values;
        const std::array<float, 3> got = centre();
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], r.want[k], 1.5 / 255) << k;
        EXPECT_EQ(green->get_current_container()->get_parameter_values().opacity, 0.25);
        EXPECT_EQ(composer->get_output_texture().get_width(), 8);
    }

    // An own output size smaller than the canvas.
    settings_of_clip.use_custom_resolution = true;
    settings_of_clip.width = 4;
    settings_of_clip.height = 2;
    composer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    EXPECT_EQ(composer->get_output_texture().get_width(), 4);
    EXPECT_EQ(composer->get_output_texture().get_height(), 2);
}


// The layer's media: a fake library and decoders that paint their frames.
class layer_content_test : public layer_render_test
{
  protected:
    void SetUp() override
    {
        layer_render_test::SetUp();
        clock_.set_ms(5'000'000);
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
        show_services::set_media_library(&library_);
        media::player::register_decoder(
            media::player::family_vci,
            [this](const media::open_request& request, bool& opened)
            {
                const bool first = request.path.find("/red.vci") != std::string::npos;
                auto decoder = std::make_shared<painting_decoder>(
                    request.path, 30.0, first ? rgba{1, 0, 0, 1} : rgba{0, 0, 1, 1});
                opened = true;
                return decoder;
            });
        library_.add("red", 30.0);
        library_.add("blue", 30.0);
    }
    void TearDown() override
    {
        media::player::register_decoder(media::player::family_vci, {});
        show_services::set_media_library(nullptr);
        timing::set_clock_source(nullptr);
        layer_render_test::TearDown();
    }
    std::shared_ptr<layer_container> media_clip(int32_t id, double start, double duration,
                                                const std::string& name)
    {
        auto clip = clip_of(media_mode_media, 1, 1.0);
        clip->set_id(id);
        clip->set_start(timing::time(start * 1e6));
        clip->set_duration(timing::time(duration * 1e6));
        clip->get_state().set_media_name(name);
        clip->get_parameter_values().volume = 1.0;
        return clip;
    }
    void frame(layer& l, double seconds)
    {
        l.update(timing::time(seconds * 1e6), true);
        l.update_current_container();
    }

    timing::manual_clock clock_{0};
    test::call_log calls_;
    test::temp_folder media_folder_;
    test::fake_media_library library_{calls_, media_folder_.path()};
};

TEST_F(layer_content_test, a_cross_dissolve_mixes_pictures_and_scales_sound_from_its_start)
{
    show_data settings;
    layer l(&settings);
    l.add_container(media_clip(1, 0, 10, "red"));
    auto incoming = media_clip(2, 10, 10, "blue");
    incoming->get_state().cross_mix_duration = 2.0;
    l.add_container(incoming);
    const math::quad unit;

    frame(l, 1);
    l.render_content(4, 4, 1.0, nullptr, nullptr, 0, unit);
    ASSERT_TRUE(l.is_texture_ready());
    EXPECT_FALSE(l.is_mixed());

    frame(l, 10.1);
    ASSERT_NE(l.get_cross_media_file(), nullptr);
    ASSERT_TRUE(l.get_cross_media_file()->is_open());
    const double out_level = l.get_cross_media_file()->get_audio_gain();
    std::vector<double> out_gains;
    for (int step = 0; step < 5; ++step)
    {
        clock_.advance_ms(100);
        l.render_content(4, 4, 1.0, nullptr, nullptr, 0, unit);
        out_gains.push_back(l.get_cross_media_file()->get_audio_gain());
    }
    // The outgoing level follows its level at the start times 1 - p, not a
    // product of every frame's factor.
    for (size_t i = 0; i < out_gains.size(); ++i)
        EXPECT_NEAR(out_gains[i], out_level * (1.0 - 0.05 * double(i + 1)), 1e-9) << i;

    // 500 ms into the 2 s dissolve: 25 % incoming (blue), 75 % outgoing (red).
    clock_.advance_ms(0);
    const int64_t start = l.get_cross_start_ms();
    clock_.set_ms(start + 500);
    l.render_content(4, 4, 1.0, nullptr, nullptr, 0, unit);
    EXPECT_TRUE(l.is_mixed());
    EXPECT_NEAR(l.get_media_file()->get_audio_gain(), 0.25 * 1.0, 1e-9) << "0.25 of its target";
    gl::texture_rectangle& mixed = l.get_output_texture();
    ASSERT_TRUE(mixed.is_valid());
    const std::vector<float> all = read_back(mixed);
    const float* texel = &all[(size_t(1) * size_t(mixed.get_width()) + 1) * 4];
    EXPECT_NEAR(texel[0], 0.75, 2e-3);
    EXPECT_NEAR(texel[2], 0.25, 2e-3);

    // Past the dissolve the outgoing player closes; the picture is the
    // incoming clip's own.
    clock_.set_ms(start + 2100);
    l.render_content(4, 4, 1.0, nullptr, nullptr, 0, unit);
    EXPECT_FALSE(l.get_cross_media_file()->is_open());
    EXPECT_FALSE(l.is_mixed());
    EXPECT_TRUE(l.is_texture_ready());
}

TEST_F(layer_content_test, content_size_and_the_decoders_visible_region)
{
    show_data settings;
    layer l(&settings);
    auto clip = media_clip(1, 0, 10, "red");
    clip->get_parameter_values().rt_splitting = true;
    l.add_container(clip);
    frame(l, 1);
    l.set_resolution(16, 9);

    struct row
    {
        double sx, sy;
        bool rendered;
        std::array<double, 4> region;
    };
    const row rows[] = {
        {1, 1, true, {0, 0, 1, 1}},
        {2, 2, true, {0.25, 0.25, 0.75, 0.75}},
        {0, 1, false, {}},
        {1, 0.01, false, {}}, // 4 x 0.01 pixels: nothing
    };
    for (const row& r : rows)
    {
        clip->get_parameter_values().size_x = r.sx;
        clip->get_parameter_values().size_y = r.sy;
        l.set_texture_ready(false);
        l.render_content(4, 4, 1.0, nullptr, nullptr, 0, math::quad());
        EXPECT_EQ(l.is_texture_ready(), r.rendered) << r.sx << " x " << r.sy;
        if (!r.rendered)
            continue;
        const auto* decoder = dynamic_cast<const painting_decoder*>(l.get_media_file()->get_decoder().get());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->visible_region, r.region) << r.sx;
    }
}

TEST_F(layer_content_test, a_sub_sequence_composites_its_layers_in_order_under_the_master_alpha)
{
    show_data settings;
    sub_sequence s("Screen", 1, 0, &settings);
    layer* lower = s.insert_layer(s.get_layers().front()->get_id(), false);
    layer* upper = s.insert_layer(lower->get_id(), false);
    ASSERT_NE(upper, nullptr);
    ASSERT_EQ(s.get_layers().size(), 3u);
    lower->add_container(media_clip(1, 0, 10, "red"));
    auto add = media_clip(2, 0, 10, "blue");
    // The layer's update evaluates the clip's tracks: the values go in as
    // their defaults.
    add->set_default_value(4, 2);   // blend mode "Add"
    add->set_default_value(5, 0.5); // opacity
    upper->add_container(add);
    for (const auto& l : s.get_layers())
        frame(*l, 1);

    struct row
    {
        double master;
        bool controller;
        bool skip;
        int width;
        rgba centre;
    };
    // CPU reference: red drawn with (m, m, m, 1) by "Mix", then blue with
    // (m, m, m, 0.5) added by its alpha; alpha by maximum.
    const row rows[] = {
        {1.0, false, false, 8, {1, 0, 0.5f, 1}}, {0.5, false, false, 8, {0.5f, 0, 0.25f, 1}},
        {0.0, true, false, 8, {0, 0, 0, 1}},  // composited, scaled by 0
        {0.0, false, false, 1, {0, 0, 0, 0}}, // empty 1 x 1 canvas
        {1.0, false, true, 1, {0, 0, 0, 0}},
    };
    for (const row& r : rows)
    {
        s.get_layers().front()->set_alpha(r.master);
        glClearColor(0, 0, 0, 0);
        s.render(timing::time(1e6), r.controller, 8, 8, 1.0, nullptr, nullptr, r.skip, GL_RGBA32F);
        const gl::texture_rectangle& canvas = s.get_output_texture();
        ASSERT_EQ(canvas.get_width(), r.width) << r.master;
        const std::vector<float> out = read_back(canvas);
        const size_t centre = r.width == 1 ? 0 : (size_t(4) * 8 + 4) * 4;
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(out[centre + k], r.centre[k], 1e-3) << "master " << r.master << " channel " << k;
    }

    // Only the first layer and no input picture: an empty 1 x 1 canvas.
    sub_sequence alone("Alone", 2, 1, &settings);
    alone.render(timing::time(1e6), false, 8, 8, 1.0, nullptr, nullptr, false, GL_RGBA32F);
    EXPECT_EQ(alone.get_output_texture().get_width(), 1);
}

TEST_F(layer_content_test, screens_get_their_canvases_and_a_blocker_one_dark_red_texel)
{
    test::fake_scene scene;
    scene.add(5, "Wall").resolution = {32, 16};
    scene.add(6, "Curtain").resolution = {32, 16};
    scene.at(6).blend_mode = 3; // "Blocker"
    show_data settings;
    sequence seq("Main", 1, &settings, &scene, false);
    seq.update_data();
    seq.get_resolutions()[5] = {32, 16};
    seq.get_resolutions()[6] = {32, 16};
    for (const int32_t screen : {5, 6})
    {
        sub_sequence* s = seq.find_sub_sequence_by_screen(screen);
        ASSERT_NE(s, nullptr) << screen;
        layer* l = s->insert_layer(s->get_layers().front()->get_id(), false);
        l->add_container(media_clip(10 + screen, 0, 10, "red"));
        for (const auto& each : s->get_layers())
            frame(*each, 1);
    }
    glClearColor(0, 0, 0, 1);
    // The colour-correction panel previewing canvases shows the current
    // screen's.
    color_correction_interface* correction = color_correction_interface::instance();
    correction->set_mode(color_correction_interface::mode_canvas_preview);
    seq.set_current_screen_id(5);
    seq.render(timing::time(1e6), 1.0, false);
    correction->set_mode(color_correction_interface::mode_clip_selection);

    const gl::texture_rectangle& wall = seq.find_sub_sequence_by_screen(5)->get_output_texture();
    ASSERT_NE(correction->get_preview_texture(), nullptr);
    EXPECT_EQ(correction->get_preview_texture()->get_id(), wall.get_id());
    correction->set_preview_texture(gl::texture_rectangle(true));
    ASSERT_EQ(wall.get_width(), 32);
    ASSERT_EQ(wall.get_height(), 16);
    EXPECT_EQ(wall.get_format(), unsigned(GL_RGB));
    const std::vector<float> w = read_back(wall);
    EXPECT_NEAR(w[(8 * 32 + 16) * 4], 1.0, 1e-2);

    const gl::texture_rectangle& curtain = seq.find_sub_sequence_by_screen(6)->get_output_texture();
    ASSERT_EQ(curtain.get_width(), 1);
    const std::vector<float> c = read_back(curtain);
    EXPECT_NEAR(c[0], 0.6, 1e-2);
    EXPECT_NEAR(c[1], 0.0, 1e-2);
    EXPECT_NEAR(c[2], 0.0, 1e-2);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f) << "the clear colour is black again after the blocker";
}

TEST_F(layer_content_test, a_composition_without_a_resolution_renders_at_sixteen_pixels)
{
    show_data settings;
    sequence_interface& sequences = settings.get_sequence_interface();
    sequence* main = sequences.find_sequence(sequences.get_current_sequence_id());
    ASSERT_NE(main, nullptr);
    sequence* shown = sequences.create_sequence(false);
    ASSERT_NE(shown, nullptr);
    shown->set_composition(true);
    shown->get_resolutions().clear();
    shown->get_resolution(-1); // the 0 x 0 entry an absent screen gets
    sub_sequence* canvas_owner = shown->find_sub_sequence_by_screen(-1);
    ASSERT_NE(canvas_owner, nullptr);
    layer* picture = canvas_owner->insert_layer(canvas_owner->get_layers().front()->get_id(), false);
    picture->add_container(media_clip(40, 0, 100, "red"));

    sub_sequence* root = main->find_sub_sequence_by_screen(-1);
    layer* holder = root->insert_layer(root->get_layers().front()->get_id(), false);
    auto composition = clip_of(media_mode_composition, 1, 1.0);
    composition->set_id(41);
    composition->set_start(timing::time(0.0));
    composition->set_duration(timing::time(100e6));
    composition->get_state().composition.id = shown->get_id();
    holder->add_container(composition);
    frame(*holder, 1);

    sequences.render_compositions(*main, timing::time(1e6), false, false);
    EXPECT_EQ(sequences.get_rendered_compositions(), std::set<int32_t>{shown->get_id()});
    ASSERT_TRUE(holder->is_texture_ready());
    EXPECT_EQ(holder->get_output_texture().get_width(), 16);
    EXPECT_EQ(holder->get_output_texture().get_height(), 16);
    const std::vector<float> out = read_back(holder->get_output_texture());
    EXPECT_NEAR(out[(8 * 16 + 8) * 4], 1.0, 1e-3) << "the composition's red layer";

    // Free-running and linked to a time-code source: the layer's clock
    // follows the source beyond the tolerance (2 frames), noted once in 3 s.
    type::time_code_parameters* source = settings.get_time_code_data()->add_parameter();
    ASSERT_NE(source, nullptr);
    source->fps = 30000;
    source->timecode = 1000; // 00:00:10:00
    composition->get_state().composition.tc_enable = true;
    composition->get_state().composition.tc_id = source->id;
    composition->get_parameter_values().free_run = true;
    log_manager::destroy_instance();
    const auto notes = []
    {
        bit_field<> all;
        all.set_bit_value(log_level_all, true);
        size_t n = 0;
        for (const log_message& m : log_manager::instance()->get_messages("", all))
            n += m.message.find("TC Re-Sync Composition") != std::string::npos;
        return n;
    };
    struct row
    {
        int64_t layer_ms;
        int64_t want_ms;
        size_t notes;
    };
    const row rows[] = {{9'950, 9'950, 0}, {9'000, 10'000, 1}, {20'000, 10'000, 1}};
    for (const row& r : rows)
    {
        holder->set_clock_time(r.layer_ms);
        sequences.render_compositions(*main, timing::time(1e6), false, false);
        EXPECT_EQ(holder->get_clock_ms(), r.want_ms) << r.layer_ms;
        EXPECT_EQ(notes(), r.notes) << r.layer_ms;
    }
    clock_.advance_ms(3000);
    holder->set_clock_time(0);
    sequences.render_compositions(*main, timing::time(1e6), false, false);
    EXPECT_EQ(notes(), 2u);
    source->enable = false;
    holder->set_clock_time(0);
    sequences.render_compositions(*main, timing::time(1e6), false, false);
    EXPECT_EQ(holder->get_clock_ms(), 0) << "a disabled source is not followed";

    // An inactive layer no longer shows it: it leaves the set, and the
    // controllers mapped to its clips are told they stopped.
    test::recording_mappings mappings(calls_);
    show_services::set_mappings(&mappings);
    holder->set_active(false);
    calls_.clear();
    sequences.render_compositions(*main, timing::time(1e6), false, false);
    show_services::set_mappings(nullptr);
    EXPECT_TRUE(sequences.get_rendered_compositions().empty());
    EXPECT_NE(std::find(calls_.begin(), calls_.end(), "feedback </cid> 40  0"), calls_.end())
        << ::testing::PrintToString(calls_);
    EXPECT_TRUE(shown->get_active_containers().empty());
}

TEST_F(layer_render_test, a_cross_fade_mixes_the_canvas_with_the_other_side)
{
    show_data settings;
    sub_sequence s("Screen", 1, 0, &settings);
    const gl::texture_rectangle old_side = solid(8, 4, {0, 0, 1, 1});
    struct row
    {
        double x;
        rgba expected;
    };
    // (1 - x) x the other side (blue) + x x the own canvas (red).
    const row rows[] = {{0.0, {0, 0, 1, 1}}, {0.25, {0.25f, 0, 0.75f, 1}}, {1.0, {1, 0, 0, 1}}};
    for (const row& r : rows)
    {
        s.get_output_texture() = solid(2, 2, {1, 0, 0, 1});
        s.cross_fade(old_side, r.x);
        const gl::texture_rectangle& canvas = s.get_output_texture();
        ASSERT_EQ(canvas.get_width(), 8) << r.x;
        ASSERT_EQ(canvas.get_height(), 4) << r.x;
        EXPECT_EQ(canvas.get_format(), unsigned(GL_RGBA32F)) << r.x;
        const std::vector<float> out = read_back(canvas);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(out[(size_t(2) * 8 + 4) * 4 + k], r.expected[k], 1e-3) << r.x << " channel " << k;
    }
    // Below 0: nothing happens.
    s.get_output_texture() = solid(2, 2, {1, 0, 0, 1});
    s.cross_fade(old_side, -1.0);
    EXPECT_EQ(s.get_output_texture().get_width(), 2);
}

TEST_F(layer_render_test, the_current_layer_is_saved_as_a_png_named_by_layer_and_time)
{
    test::temp_folder folder;
    directory_manager::instance()->set_directory(7, folder.path());
    show_interface show;
    show.set_snapshot_directory(7);
    show.set_snapshot_local_time([] { return timing::date_time(2026, 3, 5, 4, 9, 7, 3, 0); });
    std::vector<std::string> imported;
    show.set_snapshot_import_handler([&](const std::string& path) { imported.push_back(path); });

    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    sequence* current = sequences.find_sequence(sequences.get_current_sequence_id());
    ASSERT_NE(current, nullptr);
    sub_sequence* root = current->get_sub_sequences().front().get();
    layer* l = root->insert_layer(root->get_layers().front()->get_id(), true);
    root->set_current_layer_id(l->get_id());
    ASSERT_EQ(current->get_current_layer(), l);
    std::vector<float> texels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            texels.insert(texels.end(), {x / 2.0f, y * 1.0f, 0.0f, 1.0f});
    l->get_output_texture().put_data(3, 2, texels.data(), GL_RGBA, GL_RGBA8, GL_FLOAT, false);

    struct row
    {
        std::string layer_name;
        std::string file_name;
    };
    const row rows[] = {
        {"Main", "snapshot_Main_20260305_090703.png"},
        // The name cannot leave the folder.
        {"../up/../../etc", "snapshot___up_____etc_20260305_090703.png"},
    };
    for (const row& r : rows)
    {
        l->set_name(r.layer_name);
        const std::string path = show.save_current_layer_picture();
        EXPECT_EQ(path, folder / r.file_name);
        picture_rgba8 written;
        ASSERT_TRUE(picture_io::load_png(folder / r.file_name, written, true)) << r.file_name;
        ASSERT_EQ(written.get_width(), 3);
        ASSERT_EQ(written.get_height(), 2);
        // Bottom row first, as read from the texture: (x / 2, y, 0, 1).
        const uint8_t* p = written.get_data();
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[2 * 4], 255);
        EXPECT_EQ(p[(3 + 1) * 4 + 1], 255);
    }
    EXPECT_EQ(imported.size(), 2u);

    // A file that cannot be written is not offered for import.
    directory_manager::instance()->set_directory(7, folder / "missing/folder");
    EXPECT_EQ(show.save_current_layer_picture(), "");
    EXPECT_EQ(imported.size(), 2u);
}

TEST_F(layer_content_test, free_running_media_follows_the_masters_table_beyond_the_tolerance)
{
    show_interface show;
    show_data& settings = show.get_settings();
    sequence_interface& sequences = settings.get_sequence_interface();
    sequence* current = sequences.find_sequence(sequences.get_current_sequence_id());
    sub_sequence* root = current->get_sub_sequences().front().get();
    layer* l = root->insert_layer(root->get_layers().front()->get_id(), false);
    auto clip = media_clip(60, 0, 100, "red");
    clip->set_default_value(9, 1); // free run
    l->add_container(clip);
    frame(*l, 1);
    ASSERT_TRUE(l->get_media_file()->is_open());
    ASSERT_EQ(l->get_current_container(), clip);
    clip->get_parameter_values().free_run = true;
    auto* decoder = dynamic_cast<painting_decoder*>(l->get_media_file()->get_decoder().get());
    ASSERT_NE(decoder, nullptr);
    decoder->current_frame = 42;
    time_engine& clock = settings.get_clock();
    const auto table = [&]() -> std::map<int32_t, int64_t>& { return clock.get_free_run_table(); };

    // The master writes; a non-master never does.
    clock.set_master(false);
    show.send_free_run_sync();
    EXPECT_TRUE(table().empty());
    clock.set_master(true);
    show.send_free_run_sync();
    EXPECT_EQ(table(), (std::map<int32_t, int64_t>{{60, 42}}));
    // ... and never applies the table.
    table()[60] = 100;
    decoder->seeks.clear();
    show.receive_free_run_sync();
    EXPECT_TRUE(decoder->seeks.empty());

    clock.set_master(false);
    struct row
    {
        int64_t master_frame;
        int64_t advance_ms;
        std::vector<int64_t> seeks;
        int notes;
    };
    const row rows[] = {
        {43, 0, {}, 0},      // one frame off: left alone
        {45, 0, {45}, 1},    // three off: set to the master's frame
        {39, 1000, {39}, 1}, // a second later: set, not noted again
        {47, 3000, {47}, 2}, // after 3 s: noted again
    };
    for (const row& r : rows)
    {
        clock_.advance_ms(r.advance_ms);
        decoder->seeks.clear();
        table() = {{60, r.master_frame}, {61, 7}};
        show.receive_free_run_sync();
        EXPECT_EQ(decoder->seeks, r.seeks) << r.master_frame;
        EXPECT_TRUE(table().empty()) << "cleared, matched or not";
        EXPECT_EQ(count_logged("Freerun Re-Sync Media"), r.notes) << r.master_frame;
    }

    // A clip without an id is never written.
    clip->set_id(-1);
    clock.set_master(true);
    show.send_free_run_sync();
    EXPECT_TRUE(table().empty());
}

TEST_F(layer_render_test, per_output_canvases_cross_fade_with_the_other_side)
{
    show_data settings;
    sub_sequence s("Screen", 1, 0, &settings);
    std::map<int32_t, gl::texture_rectangle> other;
    other.emplace(2, solid(8, 4, {0, 0, 1, 1}));
    other.emplace(0, solid(6, 2, {0, 1, 0, 1}));
    struct row
    {
        double x;
        rgba output_2; // output 0 had no canvas of its own: the other side's only
    };
    // (1 - x) x the other side + x x the own canvas (red).
    const row rows[] = {{0.0, {0, 0, 1, 1}}, {0.25, {0.25f, 0, 0.75f, 1}}, {1.0, {1, 0, 0, 1}}};
    for (const row& r : rows)
    {
        s.get_keyed_textures().clear();
        s.get_keyed_textures().emplace(2, solid(2, 2, {1, 0, 0, 1}));
        s.cross_fade_outputs(other, r.x);
        auto& mine = s.get_keyed_textures();
        ASSERT_EQ(mine.size(), 2u) << r.x;
        for (const auto& [index, texture] : mine)
        {
            EXPECT_EQ(texture.get_width(), other.at(index).get_width()) << index;
            EXPECT_EQ(texture.get_height(), other.at(index).get_height()) << index;
            EXPECT_EQ(texture.get_format(), unsigned(GL_RGB)) << index;
        }
        const std::vector<float> two = read_back(mine.at(2));
        const std::vector<float> zero = read_back(mine.at(0));
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(two[(size_t(2) * 8 + 4) * 4 + k], r.output_2[k], 2e-3) << r.x << " channel " << k;
            EXPECT_NEAR(zero[(size_t(1) * 6 + 3) * 4 + k], k == 1 ? 1.0 : 0.0, 2e-3)
                << r.x << " channel " << k;
        }
    }
    s.get_keyed_textures().clear();
    s.cross_fade_outputs(other, -1.0);
    EXPECT_TRUE(s.get_keyed_textures().empty()) << "below 0 nothing happens";
}

// A show with one screen (5, 16 x 16) whose one layer plays red for the first
// ten seconds and blue for the next ten.
class show_cross_fade_test : public layer_content_test
{
  protected:
    void SetUp() override
    {
        layer_content_test::SetUp();
        scene_.add(5, "Wall").resolution = {16, 16};
        sequences().set_scene(&scene_);
        main_ = sequences().find_sequence(sequences().get_current_sequence_id());
        main_->get_resolutions()[5] = {16, 16};
        main_->get_resolutions()[-1] = {16, 16};
        screen_ = main_->find_sub_sequence_by_screen(5);
        ASSERT_NE(screen_, nullptr);
        layer* l = screen_->insert_layer(screen_->get_layers().front()->get_id(), false);
        l->add_container(media_clip(50, 0, 10, "red"));
        l->add_container(media_clip(51, 10, 10, "blue"));
    }
    void TearDown() override
    {
        sequences().set_scene(nullptr);
        layer_content_test::TearDown();
    }
    sequence_interface& sequences() { return settings_.get_sequence_interface(); }
    void render(double seconds)
    {
        glClearColor(0, 0, 0, 0);
        sequences().render(timing::time(seconds * 1e6), false, false);
    }
    // The screen's canvas at its centre (RGB).
    std::array<float, 3> centre()
    {
        const gl::texture_rectangle& canvas = screen_->get_output_texture();
        const std::vector<float> out = read_back(canvas);
        const size_t at =
            (size_t(canvas.get_height() / 2) * size_t(canvas.get_width()) + canvas.get_width() / 2) * 4;
        return {out[at], out[at + 1], out[at + 2]};
    }
    // The sound factor of the screen's picture layer.
    double gain() { return screen_->get_layers()[1]->get_crossfade_gain(); }

    show_data settings_;
    test::fake_scene scene_;
    sequence* main_ = nullptr;
    sub_sequence* screen_ = nullptr;
};

TEST_F(show_cross_fade_test, a_jump_of_the_show_mixes_old_and_new_position_by_the_elapsed_fraction)
{
    sequences().set_cross_fade_enabled(true);
    sequences().set_cross_fade_time(2.0);
    render(1);
    clock_.advance_ms(3000); // past the fade of the first frame
    render(1);
    ASSERT_FALSE(sequences().get_cross_fade_proxy().is_cross_fading());
    const auto red = centre();
    EXPECT_NEAR(red[0], 1.0, 2e-3);

    struct row
    {
        int64_t elapsed_ms;
        double new_share; // of blue; red keeps the rest
        bool fading;
    };
    // 15 s is 14 s from the last frame: beyond the 4 s threshold.
    const row rows[] = {{0, 0.0, true}, {500, 0.25, true}, {500, 0.5, true}, {1000, 1.0, false}};
    for (const row& r : rows)
    {
        clock_.advance_ms(r.elapsed_ms);
        render(15);
        const auto c = centre();
        EXPECT_NEAR(c[2], r.new_share, 2e-2) << r.new_share;
        EXPECT_NEAR(c[0], 1.0 - r.new_share, 2e-2) << r.new_share;
        EXPECT_EQ(sequences().get_cross_fade_proxy().is_cross_fading(), r.fading) << r.new_share;
        if (r.fading)
        {
            EXPECT_NEAR(gain(), r.new_share, 2e-2) << "the new position's sound";
            sub_sequence* old_side = sequences().get_cross_fade_proxy().find_sub_sequence_by_screen(5);
            ASSERT_NE(old_side, nullptr);
            EXPECT_NEAR(old_side->get_layers()[1]->get_crossfade_gain(), 1.0 - r.new_share, 2e-2);
        }
    }

    // A jump below the threshold cuts.
    clock_.advance_ms(100);
    render(12);
    EXPECT_FALSE(sequences().get_cross_fade_proxy().is_cross_fading());
}

TEST_F(show_cross_fade_test, a_free_running_sub_sequence_keeps_its_own_clock_through_a_proxy)
{
    screen_->set_independent(true);
    screen_->set_clock_time(timing::time(1e6));
    render(15); // the show is at blue's time, the screen's own clock at red's
    auto c = centre();
    EXPECT_NEAR(c[0], 1.0, 2e-3);
    EXPECT_NEAR(c[2], 0.0, 2e-3);
    ASSERT_EQ(main_->get_proxies().count(5), 1u);
    EXPECT_EQ(scene_.canvases[5], &screen_->get_output_texture());

    const auto at_frame = [](int64_t frame)
    {
        timing::time t;
        t.set_frame(frame);
        return t;
    };
    struct row
    {
        bool cross_fade;
        int64_t from, to; // the own clock jumps between two frames (30 a second)
        bool fading;
    };
    const row rows[] = {
        {false, 30, 450, false}, // 420 frames, no cross-fade time: switched at once
        {true, 30, 150, false},  // exactly 120 frames
        {true, 30, 151, true},   // 121
    };
    for (const row& r : rows)
    {
        main_->get_proxies().clear();
        sequences().set_cross_fade_enabled(r.cross_fade);
        sequences().set_cross_fade_time(2.0);
        screen_->set_clock_time(at_frame(r.from));
        render(30);
        screen_->set_clock_time(at_frame(r.to));
        render(30);
        ASSERT_EQ(main_->get_proxies().count(5), 1u);
        EXPECT_EQ(main_->get_proxies()[5]->cross_fade->is_cross_fading(), r.fading) << r.to;
        c = centre();
        if (r.fading)
        {
            EXPECT_NEAR(c[0], 1.0, 2e-2) << "the fade starts on the old picture";
        }
        else
        {
            EXPECT_NEAR(c[2], r.to >= 300 ? 1.0 : 0.0, 2e-3) << r.to;
        }
    }
    // From red's time into blue's with a 2 s fade: a quarter blue after 500 ms.
    main_->get_proxies().clear();
    screen_->set_clock_time(at_frame(30));
    render(30);
    screen_->set_clock_time(at_frame(450));
    render(30);
    clock_.advance_ms(500);
    screen_->set_clock_time(at_frame(450));
    render(30);
    c = centre();
    EXPECT_NEAR(c[0], 0.75, 2e-2);
    EXPECT_NEAR(c[2], 0.25, 2e-2);
    EXPECT_TRUE(main_->get_proxies()[5]->cross_fade->is_cross_fading());

    // Running with the show again: the proxy goes.
    screen_->set_independent(false);
    render(30);
    EXPECT_EQ(main_->get_proxies().count(5), 0u);
}

TEST_F(show_cross_fade_test, per_output_and_post_effect_screens)
{
    // Per-output canvases: one per output of the scene, handed to the screen.
    scene_.at(5).display_mode = 3;
    scene_.outputs = {2, 0};
    render(1);
    ASSERT_EQ(screen_->get_keyed_textures().size(), 2u);
    for (const int32_t output : {0, 2})
        EXPECT_EQ(screen_->get_keyed_textures().at(output).get_width(), 16) << output;
    EXPECT_EQ(scene_.output_canvases[5], &screen_->get_keyed_textures());
    EXPECT_EQ(media::fx::fx_factory::instance()->current_output_index, -1);

    // A post effect: nothing now; the scene renderer's call composites the
    // layers over what it drew (green) and draws the result over its output.
    scene_.at(5).display_mode = 4;
    screen_->get_layers()[1]->get_containers()[0]->set_default_value(5, 0.5); // opacity
    screen_->get_output_texture() = solid(1, 1, {0, 0, 0, 1});
    render(1);
    EXPECT_EQ(screen_->get_output_texture().get_width(), 1) << "not rendered in the pass";
    ASSERT_EQ(scene_.post_fx.count(5), 1u);
    const std::vector<float> out = canvas(8, 8, {0, 1, 0, 1}, [&] { scene_.post_fx[5](0); });
    const size_t at = (size_t(4) * 8 + 4) * 4;
    EXPECT_NEAR(out[at + 0], 0.5, 2e-2);
    EXPECT_NEAR(out[at + 1], 0.5, 2e-2);
    EXPECT_NEAR(out[at + 2], 0.0, 2e-2);
    EXPECT_EQ(media::fx::fx_factory::instance()->current_output_index, -1);

    // The call outlives neither the sequence nor the sub-sequence.
    auto stale = scene_.post_fx[5];
    sequences().clear_sequences();
    stale(0);
}

// Mean and largest absolute difference (0..255) of the layer's texture, read
// back as RGB, and ffmpeg's RGBA frame (rows top first). Picture decoders
// upload the bottom row first; the video decoder uploads rows as decoded and
// its texture matrix turns them when drawn.
std::pair<double, int> difference(const gl::texture_rectangle& texture, const uint8_t* expected,
                                  bool bottom_first)
{
    const int w = texture.get_width();
    const int h = texture.get_height();
    const std::vector<float> out = read_back(texture);
    double sum = 0;
    int largest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
            {
                const size_t row = size_t(bottom_first ? h - 1 - y : y);
                const int ours = int(std::lround(std::clamp(out[(row * w + x) * 4 + k], 0.0f, 1.0f) * 255));
                const int theirs = expected[(size_t(y) * w + x) * 4 + k];
                sum += std::abs(ours - theirs);
                largest = std::max(largest, std::abs(ours - theirs));
            }
    return {sum / (double(w) * h * 3), largest};
}

TEST_F(layer_content_test, a_layer_plays_real_media_frames_for_the_show_time)
{
    test::temp_folder folder;
    const std::string dir = folder.path();
    const std::string scratch = dir + "/scratch.raw";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=48x32 -frames:v 1 '" + dir + "/still.png'"));
    library_.add_file("still", dir + "/still.png", 30.0, 1);
    // Frames that carry their number in their red level, over a gradient
    // that shows which way up they are.
    const std::string numbered = "-f lavfi -i \"color=black:s=48x32:r=30,format=rgb24,"
                                 "geq=r='16+12*N':g='4*X':b='6*Y'\" -frames:v 20 ";
    ASSERT_TRUE(test::ffmpeg(numbered + "-c:v libx264 -pix_fmt yuv420p '" + dir + "/clip.mp4'"));
    library_.add_file("clip", dir + "/clip.mp4", 30.0, 20);
    std::filesystem::create_directories(dir + "/shot");
    ASSERT_TRUE(test::ffmpeg(numbered + "'" + dir + "/shot/frame_%03d.png'"));
    library_.add_file("shot", dir + "/shot", 30.0, 20);

    struct row
    {
        const char* name;
        std::string reference; // what ffmpeg decodes
        std::string filter;    // how ffmpeg turns it into RGB
        int width, height;
        std::vector<int64_t> frames; // shown at show time frame / 30
        double mean_tolerance;       // video goes through a YUV to RGB step of its own
        bool bottom_first;
    };
    // The video's planes turn into RGB on the GPU, untagged and of standard
    // definition as Rec. 601 video range, with the nearest chroma sample.
    const std::string video_rgb =
        "scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int";
    const row rows[] = {
        {"still", dir + "/still.png", "", 48, 32, {0, 5}, 0.0, true},
        // Forward, back over a key frame, the last frame, a frame sought twice.
        {"clip", dir + "/clip.mp4", video_rgb, 48, 32, {0, 7, 3, 19, 12, 12}, 2.0, false},
        {"shot", dir + "/shot/frame_%03d.png", "", 48, 32, {0, 7, 3, 19, 12, 12}, 0.0, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> decoded;
        if (r.filter.empty())
            decoded = test::ffmpeg_rgba(r.reference, scratch);
        else
        {
            ASSERT_TRUE(test::ffmpeg("-i '" + r.reference + "' -vf \"" + r.filter +
                                     ",format=rgba\" -f rawvideo '" + scratch + "'"));
            const std::string bytes = test::read_file(scratch);
            decoded.assign(bytes.begin(), bytes.end());
        }
        const size_t frame_bytes = size_t(r.width) * size_t(r.height) * 4;
        ASSERT_GE(decoded.size(), frame_bytes);
        const size_t decoded_frames = decoded.size() / frame_bytes;

        // The show stopped (each time a seek of a stopped player) and
        // running on a clock that stands still (each time a jump of a
        // playing one).
        for (const double show_speed : {0.0, 1.0})
        {
            SCOPED_TRACE(show_speed);
            show_data settings;
            settings.get_clock().set_speed(show_speed);
            layer l(&settings);
            auto clip = media_clip(1, 0, 20.0 / 30.0, r.name);
            clip->get_parameter_values().frame_accurate = false;
            l.add_container(clip);
            for (const int64_t n : r.frames)
            {
                timing::time t;
                t.set_frame(n);
                l.update(t, true);
                l.update_current_container();
                const size_t shown = std::min(size_t(n), decoded_frames - 1);
                const uint8_t* expected = decoded.data() + shown * frame_bytes;
                // Stopped, the first render shows the frame. A playing
                // sequence loads the frame on a thread of its own and shows
                // the one before meanwhile: frames are rendered until it
                // arrives (or for two seconds at most).
                const int attempts = show_speed == 0.0 ? 1 : 100;
                for (int attempt = 0; attempt < attempts; ++attempt)
                {
                    l.render_content(r.width, r.height, 0.0, nullptr, nullptr, 0, math::quad());
                    if (l.is_texture_ready() && l.get_output_texture().get_width() == r.width &&
                        difference(l.get_output_texture(), expected, r.bottom_first).first <= r.mean_tolerance)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                ASSERT_TRUE(l.is_texture_ready()) << n;
                const gl::texture_rectangle& texture = l.get_output_texture();
                ASSERT_EQ(texture.get_width(), r.width) << n;
                ASSERT_EQ(texture.get_height(), r.height) << n;
                const auto [mean, largest] = difference(texture, expected, r.bottom_first);
                EXPECT_LE(mean, r.mean_tolerance) << "frame " << n << ", largest difference " << largest;
                if (decoded_frames > 1)
                {
                    // The neighbouring frame is clearly further away: the
                    // right frame is shown, not merely a similar picture.
                    const size_t other = shown + 1 < decoded_frames ? shown + 1 : shown - 1;
                    const double other_mean =
                        difference(texture, decoded.data() + other * frame_bytes, r.bottom_first).first;
                    EXPECT_GT(other_mean, mean + 1.0) << "frame " << n << " against " << other;
                }
            }
        }
    }
}

// The frame number a layer's texture shows: the fixtures below carry it in
// their grey level, 16 + 8n; -1 when the level is between two numbers.
int shown_frame_number(const gl::texture_rectangle& texture)
{
    const std::vector<float> out = read_back(texture);
    const size_t centre = (size_t(texture.get_height() / 2) * size_t(texture.get_width()) +
                           size_t(texture.get_width() / 2)) * 4;
    const double n = (double(out[centre]) * 255.0 - 16.0) / 8.0;
    const double rounded = std::round(n);
    return std::abs(n - rounded) < 0.3 ? int(rounded) : -1;
}

// A running show on an injected clock: at every instant of show frame N the
// layer shows media frame N - (clip start), whether the show renders once or
// twice per frame, for H.264 video and a picture sequence.
TEST_F(layer_content_test, a_running_show_shows_the_media_frame_of_each_show_frame)
{
    test::temp_folder folder;
    const std::string dir = folder.path();
    constexpr int media_frames = 30;
    const std::string numbered = "-f lavfi -i \"color=black:s=32x32:r=30,format=rgb24,"
                                 "geq=r='16+8*N':g='16+8*N':b='16+8*N'\" -frames:v " +
                                 std::to_string(media_frames) + " ";
    ASSERT_TRUE(test::ffmpeg(numbered + "-c:v libx264 -g 15 -pix_fmt yuv420p '" + dir + "/clip.mp4'"));
    library_.add_file("clip", dir + "/clip.mp4", 30.0, media_frames);
    std::filesystem::create_directories(dir + "/shot");
    ASSERT_TRUE(test::ffmpeg(numbered + "'" + dir + "/shot/frame_%03d.png'"));
    library_.add_file("shot", dir + "/shot", 30.0, media_frames);

    constexpr int64_t clip_start = 10; // show frames
    for (const char* name : {"clip", "shot"})
        for (const int renders_per_frame : {1, 2})
        {
            SCOPED_TRACE(std::string(name) + ", renders per frame " + std::to_string(renders_per_frame));
            show_data settings;
            settings.get_clock().set_time(timing::time(0.0));
            settings.get_clock().play();
            layer l(&settings);
            auto clip = media_clip(1, double(clip_start) / 30.0, double(media_frames) / 30.0, name);
            l.add_container(clip);
            const int64_t start_us = int64_t(clock_.now_ns() / 1000);
            std::vector<std::string> wrong;
            for (int64_t n = clip_start; n < clip_start + media_frames; ++n)
                for (int k = 0; k < renders_per_frame; ++k)
                {
                    // Instants spread over the frame, never on its edges.
                    const int64_t at_us =
                        start_us + n * 1'000'000 / 30 + (2 * k + 1) * 1'000'000 / 30 / (2 * renders_per_frame);
                    clock_.advance_us(at_us - int64_t(clock_.now_ns() / 1000));
                    const timing::time t = settings.get_clock().get_current_time();
                    ASSERT_EQ(t.get_frame(), n);
                    l.update(t, true);
                    l.update_current_container();
                    const int64_t want = n - clip_start;
                    int shown = -1;
                    // A playing sequence reads its frame on a thread of its
                    // own and shows the one before meanwhile: the clock
                    // stands still while it arrives (two seconds at most).
                    for (int attempt = 0; attempt < 100; ++attempt)
                    {
                        l.render_content(32, 32, 1.0, nullptr, nullptr, 0, math::quad());
                        shown = l.is_texture_ready() ? shown_frame_number(l.get_output_texture()) : -2;
                        if (shown == want || std::string(name) == "clip")
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    if (shown != want)
                        wrong.push_back(std::to_string(n) + "/" + std::to_string(k) + ": " +
                                        std::to_string(shown));
                }
            EXPECT_TRUE(wrong.empty()) << "show frame/render: media frame shown\n"
                                       << ::testing::PrintToString(wrong);
        }
}

// An input whose picture is one colour; counts the refreshes it is asked for.
class painting_input : public input_device::input_device
{
  public:
    painting_input(rgba colour, bool fresh) : input_device("Painter", kind_test_card), colour_(colour), fresh_(fresh)
    {
    }
    int refreshes = 0;

  protected:
    bool update_texture(gl::texture_rectangle& output) override
    {
        ++refreshes;
        output = solid(6, 4, colour_);
        return fresh_;
    }

  private:
    rgba colour_;
    bool fresh_;
};

// A scheduler event that paints its colour and remembers its drawing size.
class painting_event : public scheduler::scheduler_event
{
  public:
    explicit painting_event(rgba colour) : colour_(colour) {}
    void draw(unsigned a, unsigned b, float opacity) override
    {
        drawn = {double(a), double(b), double(opacity)};
        solid(2, 2, colour_).draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    }
    std::array<double, 3> drawn{-1, -1, -1};

  private:
    rgba colour_;
};

// The centre texel of the layer's texture and its size.
std::pair<std::array<float, 4>, std::pair<int, int>> centre_of(layer& l)
{
    const gl::texture_rectangle& t = l.get_output_texture();
    const std::vector<float> out = read_back(t);
    const size_t at = (size_t(t.get_height() / 2) * size_t(t.get_width()) + size_t(t.get_width() / 2)) * 4;
    return {{out[at], out[at + 1], out[at + 2], out[at + 3]}, {t.get_width(), t.get_height()}};
}

// Input-device clips show their slot's picture (refreshed once a frame, a
// flip only on the handle given out); Virtual Projector clips run the scene
// effect on their source at the size their size mode gives; Scheduler clips
// let their playlist draw at the content size.
TEST_F(layer_render_test, input_device_projector_and_scheduler_clips_draw_their_pictures)
{
    show_data settings;
    const auto layer_with = [&](const std::shared_ptr<layer_container>& clip)
    {
        auto l = std::make_unique<layer>(&settings);
        clip->set_start(timing::time(0.0));
        clip->set_duration(timing::time(10e6));
        l->add_container(clip);
        l->update(timing::time(1e6), true);
        l->update_current_container();
        return l;
    };

    // Input device.
    auto* devices = input_device::input_device_manager::instance();
    auto magenta = std::make_shared<painting_input>(rgba{1, 0, 1, 1}, true);
    auto stale = std::make_shared<painting_input>(rgba{0, 1, 1, 1}, false);
    devices->set_slot_device(4, magenta);
    devices->set_slot_device(5, stale);
    auto input_clip = clip_of(media_mode_input_device, 1, 1.0);
    input_clip->get_state().ii = 4;
    auto input_layer = layer_with(input_clip);
    input_layer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    ASSERT_TRUE(input_layer->is_texture_ready());
    auto [colour, size] = centre_of(*input_layer);
    EXPECT_EQ(size, std::make_pair(6, 4));
    EXPECT_NEAR(colour[0], 1.0, 1e-3);
    EXPECT_NEAR(colour[1], 0.0, 1e-3);
    input_layer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    stale->get_texture();
    stale->get_texture();
    EXPECT_EQ(magenta->refreshes, 1) << "once a frame";
    EXPECT_EQ(stale->refreshes, 2) << "asked again while it has nothing new";
    devices->update();
    magenta->set_flip(true);
    const gl::texture_rectangle flipped = magenta->get_texture();
    EXPECT_EQ(magenta->refreshes, 2);
    EXPECT_TRUE(flipped.flipped_);
    magenta->set_flip(false);
    EXPECT_FALSE(magenta->get_texture().flipped_) << "the shared texture keeps its orientation";
    input_clip->get_state().ii = 9; // an empty slot
    input_layer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    EXPECT_FALSE(input_layer->is_texture_ready());
    devices->remove_slot(4);
    devices->remove_slot(5);

    // Virtual Projector: the scene effect passes its source through here.
    media::fx::velkran_fx* made = nullptr;
    int creations = 0;
    media::fx::fx_factory::instance()->register_fx(
        "velkran_fx",
        [&](media::fx::fx_category)
        {
            ++creations;
            auto effect = std::make_unique<media::fx::velkran_fx>();
            made = effect.get();
            return effect;
        },
        "Velkran", 12);
    auto projector_clip = clip_of(media_mode_virtual_projector, 1, 1.0);
    container_state& state = projector_clip->get_state();
    state.vri = 21;
    state.vrs = true;
    state.vra = 0.5;
    state.vrif = 0.25;
    state.vrof = 0.75;
    state.vcvcd = 0.125;
    auto projector_layer = layer_with(projector_clip);
    projector_layer->render_content(8, 8, 1.0, nullptr, nullptr, 7, math::quad());
    EXPECT_FALSE(projector_layer->is_texture_ready()) << "no source layer";
    const gl::texture_rectangle green = solid(6, 4, {0, 1, 0, 1});
    struct size_row
    {
        int32_t mode;
        int canvas_w, canvas_h;
        std::pair<int, int> want;
    };
    // Source 6 x 4: 0 limits the content to it, 2 raises it, 1 keeps it.
    const size_row sizes[] = {{0, 8, 8, {6, 4}}, {1, 8, 8, {8, 8}}, {2, 8, 8, {8, 8}},
                              {0, 4, 2, {4, 2}}, {1, 4, 2, {4, 2}}, {2, 4, 2, {6, 4}}};
    for (const size_row& r : sizes)
    {
        SCOPED_TRACE(r.mode);
        projector_clip->get_parameter_values().scaling_quality = r.mode;
        projector_layer->render_content(r.canvas_w, r.canvas_h, 1.0, &green, nullptr, 7, math::quad());
        ASSERT_TRUE(projector_layer->is_texture_ready());
        auto [c, s] = centre_of(*projector_layer);
        EXPECT_EQ(s, r.want);
        EXPECT_NEAR(c[1], 1.0, 1e-3);
        EXPECT_NEAR(c[0], 0.0, 1e-3);
    }
    EXPECT_EQ(creations, 1) << "one effect for the whole run";
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_current_model(), 7);
    EXPECT_EQ(made->get_current_virtual_camera(), 21);
    EXPECT_TRUE(made->get_velkran_rendering());
    EXPECT_TRUE(made->get_world_transform());
    EXPECT_TRUE(made->get_use_shadows());
    EXPECT_EQ(made->get_normal_shading(), 0.5);
    EXPECT_EQ(made->get_inner_fade(), 0.25);
    EXPECT_EQ(made->get_outer_fade(), 0.75);
    EXPECT_EQ(made->get_vertex_clipping_distance(), 0.125);
    layer::release_shared_effects();
    media::fx::fx_factory::instance()->unregister_fx("velkran_fx");

    // Scheduler: the playlist's running event draws at the content size.
    scheduler::scheduler_interface scheduler;
    scheduler::scheduler_playlist& playlist = scheduler.get_manager().add_playlist();
    auto* event = static_cast<painting_event*>(
        playlist.append_event(std::make_unique<painting_event>(rgba{0, 0, 1, 1})));
    event->set_duration(timing::time(10e6));
    playlist.update_start_times();
    playlist.set_position(timing::time(1e6));
    show_services::set_scheduler(&scheduler);
    auto scheduler_clip = clip_of(media_mode_scheduler, 1, 1.0);
    scheduler_clip->get_state().scheduler_playlist_id = playlist.get_id();
    scheduler_clip->set_default_value(2, 0.5); // size x
    auto scheduler_layer = layer_with(scheduler_clip);
    scheduler_layer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    ASSERT_TRUE(scheduler_layer->is_texture_ready());
    auto [blue, blue_size] = centre_of(*scheduler_layer);
    EXPECT_EQ(blue_size, std::make_pair(4, 8));
    EXPECT_NEAR(blue[2], 1.0, 1e-3);
    EXPECT_EQ(event->drawn, (std::array<double, 3>{4, 8, 1}));
    // A playlist the scheduler does not have leaves a cleared picture.
    scheduler_clip->get_state().scheduler_playlist_id = playlist.get_id() + 100;
    scheduler_layer->render_content(8, 8, 1.0, nullptr, nullptr, 0, math::quad());
    EXPECT_TRUE(scheduler_layer->is_texture_ready());
    EXPECT_NEAR(centre_of(*scheduler_layer).first[3], 0.0, 1e-3);
    show_services::set_scheduler(nullptr);
}

// An effect clip snapping to its source takes the source clip's geometry and
// region and is composited there; its stack runs at the show time, the time
// in the clip, and (free-running) the layer's clock.
TEST_F(layer_content_test, an_effect_clip_snapping_to_its_source_takes_its_geometry_and_times)
{
    show_data settings;
    sub_sequence s("Screen", 1, 0, &settings);
    layer* source = s.insert_layer(s.get_layers().front()->get_id(), false);
    layer* follower = s.insert_layer(source->get_id(), false);
    source->set_id(501);
    follower->set_id(502);
    auto picture = media_clip(1, 0, 10, "red");
    picture->set_default_value(0, 0.25); // position x: the left half
    picture->set_default_value(2, 0.5);  // size x
    picture->set_default_value(123, 0);
    source->add_container(picture);
    auto effect = std::make_shared<layer_container>();
    effect->set_media_mode(media_mode_fx_stack); // with its "snap to source" and "free run" tracks
    effect->set_id(2);
    effect->set_start(timing::time(0.5e6));
    effect->set_duration(timing::time(10e6));
    effect->get_state().fs1 = 501;
    ASSERT_NE(effect->get_state().fx_stack->add_fx("transform_fx"), nullptr);
    follower->add_container(effect);
    source->get_region_record() = {};

    const auto right_half_red = [&](bool snap)
    {
        effect->set_default_value(7, snap ? 1.0 : 0.0); // "snap to source"
        // The follower alone on the canvas: the source layer is drawn
        // transparent.
        picture->set_default_value(5, 0.0);
        for (const auto& l : s.get_layers())
            frame(*l, 1.5);
        glClearColor(0, 0, 0, 0);
        s.render(timing::time(1.5e6), false, 8, 8, 1.0, nullptr, nullptr, false, GL_RGBA32F);
        const std::vector<float> out = read_back(s.get_output_texture());
        EXPECT_NEAR(out[(4 * 8 + 1) * 4], 1.0, 1e-3) << "left half, snap " << snap;
        return out[(4 * 8 + 6) * 4] > 0.5f;
    };
    EXPECT_TRUE(right_half_red(false)) << "its own geometry: the whole canvas";
    EXPECT_FALSE(right_half_red(true)) << "the source's geometry: the left half";
    const parameter_values& v = effect->get_parameter_values();
    EXPECT_EQ(v.position_x, 0.25);
    EXPECT_EQ(v.size_x, 0.5);

    const media::fx::fx_times& times = effect->get_state().fx_stack->get_times();
    EXPECT_EQ(times.timeline_time.get_usec(), 1.5e6);
    EXPECT_EQ(times.clip_time.get_usec(), 1.0e6);
    EXPECT_EQ(times.effective_time.get_usec(), 1.0e6);
    effect->set_default_value(9, 1.0); // "free run"
    for (const auto& l : s.get_layers())
        frame(*l, 1.5);
    s.render(timing::time(1.5e6), false, 8, 8, 1.0, nullptr, nullptr, false, GL_RGBA32F);
    EXPECT_EQ(times.effective_time.get_usec(), double(follower->get_clock_ms()) * 1000.0);
}

// The pass clears the request for the system time before the effects render
// (a countdown sets it again), and with the threaded upload on it renders
// the previous frame's time while the sequence is brought to the new one.
TEST_F(show_cross_fade_test, the_pass_renders_the_kept_time_with_the_threaded_upload)
{
    show_data& settings = settings_;
    layer* picture = screen_->get_layers().back().get();
    layer* holder = screen_->insert_layer(picture->get_id(), false);
    auto effect = std::make_shared<layer_container>();
    effect->set_media_mode(media_mode_fx_stack);
    effect->set_id(60);
    effect->get_state().fs1 = picture->get_id();
    effect->set_start(timing::time(0.0));
    effect->set_duration(timing::time(100e6));
    sequence_interface& sequences = this->sequences();
    media::fx::stack_fx& stack = *effect->get_state().fx_stack;
    ASSERT_NE(stack.add_fx("countdown_fx"), nullptr);
    holder->add_container(effect);
    const auto rendered_at = [&] { return stack.get_times().timeline_time.get_usec(); };

    settings.get_clock().set_send_system_time(true);
    holder->set_visible(false);
    sequences.render(timing::time(1e6), false, false);
    EXPECT_FALSE(settings.get_clock().get_send_system_time()) << "nothing asked for it this pass";
    holder->set_visible(true);
    sequences.render(timing::time(1e6), false, false);
    EXPECT_TRUE(settings.get_clock().get_send_system_time()) << "the countdown asked again";
    EXPECT_EQ(rendered_at(), 1e6);

    config_singleton::instance()->set_toggle(30, true);
    sequences.render(timing::time(2e6), false, false);
    EXPECT_EQ(rendered_at(), 0.0) << "no time kept yet";
    sequences.render(timing::time(3e6), false, false);
    EXPECT_EQ(rendered_at(), 2e6) << "the previous frame's time";
    EXPECT_EQ(sequences.get_last_render_time().get_usec(), 3e6);
    config_singleton::instance()->set_toggle(30, false);
    sequences.render(timing::time(4e6), false, false);
    EXPECT_EQ(rendered_at(), 4e6);
}

// A decoder showing a region of its frame: 8 texels wide, the region its
// columns 2 to 5; every column of its picture has its own red.
class region_decoder : public test::recording_decoder
{
  public:
    region_decoder(std::string path, int32_t kind) : recording_decoder(std::move(path), 30.0) { type = kind; }
    bool has_video() const override { return true; }
    uint32_t get_width() const override { return 8; }
    uint32_t get_height() const override { return 1; }
    bool has_region() const override { return true; }
    media::media_region get_region() const override { return {8, 1, 4, 1, 2, 0}; }
};

// The region's texel factor: a vci decoder's frame width over the region
// width (2 here) scales the region's offset; other decoders' is 1.
TEST_F(layer_content_test, a_decoder_region_places_the_picture_by_its_texel_factor)
{
    for (const int32_t kind : {int32_t(media::decoder_kind_vci), int32_t(media::decoder_kind_vci + 1)})
    {
        SCOPED_TRACE(kind);
        media::player::register_decoder(media::player::family_vci,
                                        [kind](const media::open_request& request, bool& opened)
                                        {
                                            opened = true;
                                            return std::make_shared<region_decoder>(request.path, kind);
                                        });
        show_data settings;
        layer l(&settings);
        l.add_container(media_clip(1, 0, 10, "red"));
        frame(l, 1);
        ASSERT_TRUE(l.get_media_file()->has_region());
        std::vector<float> columns;
        for (int c = 0; c < 8; ++c)
            columns.insert(columns.end(), {float(c + 1) / 8.0f, 0.0f, 0.0f, 1.0f});
        gl::texture_rectangle picture(true);
        picture.put_data(8, 1, columns.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
        const std::vector<float> out = canvas(16, 1, {0, 0, 0, 1},
                                              [&]
                                              {
                                                  bool ready = true;
                                                  l.draw_clip(l.get_current_container().get(), l.get_media_file(),
                                                              16, 1, false, nullptr, nullptr, 1.0, ready, picture,
                                                              true);
                                              });
        // Canvas pixel i samples texel 2 x (i + 0.5) / 2 - kx x 2 of the
        // picture (clamped to its edge).
        const double kx = kind == media::decoder_kind_vci ? 2.0 : 1.0;
        for (int i = 0; i < 16; ++i)
        {
            const int texel = std::clamp(int(std::floor(double(i) + 0.5 - kx * 2.0)), 0, 7);
            EXPECT_NEAR(out[size_t(i) * 4], double(texel + 1) / 8.0, 1e-3) << "pixel " << i;
        }
    }
}

TEST(controller_canvas_size, keeps_about_a_third_of_a_megapixel)
{
    struct row
    {
        int32_t w, h, ew, eh;
    };
    const row rows[] = {{3840, 2160, 744, 418},
                        {640, 360, 640, 360},
                        {1920, 1080, 744, 418},
                        {1080, 1920, 416, 738},
                        {100000, 10, 50000, 4}};
    for (const row& r : rows)
        EXPECT_EQ(sub_sequence::controller_canvas_size(r.w, r.h), std::make_pair(r.ew, r.eh))
            << r.w << "x" << r.h;
}

} // namespace
} // namespace krel::show
