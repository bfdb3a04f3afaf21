// The colour-correction histogram pass over a registered pixel-pack buffer on
// a real context, checked against a python3 evaluation of the device
// arithmetic (fused multiply-adds done exactly with fractions).
#include "krel/gl/cuda/color_correction_histogram.h"
#include "krel/gl/cuda/cuda_driver.h"
#include "krel/gl/gl_manager.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/show_network.h"

#include <GL/glew.h>
#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace krel::gl::test
{
namespace
{

using counts = std::array<std::array<uint32_t, 256>, 4>;

// The device arithmetic, one pixel after another: 0.59 g, then r 0.3 added,
// then b 0.11 added, each addition a single rounding.
const char* const reference_script = R"(import sys
from fractions import Fraction
def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))
data = open(sys.argv[1], 'rb').read()
bins = [[0] * 256 for _ in range(4)]
for i in range(0, len(data), 4):
    r, g, b = data[i], data[i + 1], data[i + 2]
    luminance = fma(float(b), 0.11, fma(float(r), 0.3, 0.59 * float(g)))
    bins[0][int(luminance) & 255] += 1
    bins[1][r] += 1
    bins[2][g] += 1
    bins[3][b] += 1
print(' '.join(str(v) for row in bins for v in row))
)";

class histogram_test : public gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("histogram", 16, 16);
        glCreateBuffers(4, counters_.data());
        for (GLuint buffer : counters_)
            glNamedBufferStorage(buffer, 256 * sizeof(uint32_t), nullptr,
                                 GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT);
        record_.luminance = counters_[0];
        record_.red = counters_[1];
        record_.green = counters_[2];
        record_.blue = counters_[3];
    }
    void TearDown() override
    {
        if (resource_ != nullptr)
            cuda_graphics_unregister_resource(resource_);
        glDeleteBuffers(4, counters_.data());
        glDeleteBuffers(1, &pixels_);
        manager::destroy_instance();
        window_.reset();
        gl_fixture::TearDown();
    }

    // The pixels in a pixel-pack buffer registered as the colour correction does.
    void register_pixels(const std::vector<uint8_t>& rgba)
    {
        glCreateBuffers(1, &pixels_);
        glNamedBufferData(pixels_, GLsizeiptr(rgba.size()), rgba.data(), GL_STREAM_READ);
        ASSERT_EQ(cuda_graphics_gl_register_buffer(&resource_, pixels_, cuda_graphics_register_flags_none),
                  cuda_status::success);
    }
    void zero_counters()
    {
        const uint32_t zero = 0;
        for (GLuint buffer : counters_)
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    counts read_counters() const
    {
        counts result{};
        for (size_t i = 0; i < 4; ++i)
            glGetNamedBufferSubData(counters_[i], 0, 256 * sizeof(uint32_t), result[i].data());
        return result;
    }
    static counts reference(const std::vector<uint8_t>& rgba)
    {
        krel::test::temp_directory folder;
        {
            std::ofstream(folder.file("pixels.rgba"), std::ios::binary)
                .write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
            std::ofstream(folder.file("reference.py")) << reference_script;
        }
        const std::string interpreter =
            access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const std::string command =
            interpreter + " " + folder.file("reference.py") + " " + folder.file("pixels.rgba");
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            size_t read = 0;
            while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                output.append(buffer, read);
            pclose(pipe);
        }
        std::istringstream values(output);
        counts result{};
        for (auto& row : result)
            for (uint32_t& value : row)
                values >> value;
        EXPECT_TRUE(values) << "python3 gave: " << output;
        return result;
    }

    std::unique_ptr<gl_window> window_;
    std::array<GLuint, 4> counters_{};
    GLuint pixels_ = 0;
    cuda_graphics_resource resource_ = nullptr;
    color_correction_histogram record_;
};

std::string capture_output(const std::function<void()>& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(histogram_test, every_grey_and_a_random_image_count_as_the_device_arithmetic_does)
{
    // All 256 greys: the fused additions decide 51 of them.
    std::vector<uint8_t> greys;
    for (int v = 0; v < 256; ++v)
        greys.insert(greys.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
    register_pixels(greys);
    zero_counters();
    EXPECT_EQ(capture_output([&] { color_correction_histogram_entry_point(resource_, 256, 1, record_); }),
              "");
    const counts grey_counts = read_counters();
    EXPECT_EQ(grey_counts, reference(greys));
    ASSERT_EQ(cuda_graphics_unregister_resource(resource_), cuda_status::success);
    resource_ = nullptr;
    glDeleteBuffers(1, &pixels_);

    // A picture whose sides are no multiple of the block.
    constexpr uint32_t width = 37;
    constexpr uint32_t height = 23;
    std::mt19937 random(1234);
    std::vector<uint8_t> picture(width * height * 4);
    for (uint8_t& byte : picture)
        byte = uint8_t(random() & 255);
    register_pixels(picture);
    zero_counters();
    color_correction_histogram_entry_point(resource_, width, height, record_);
    const counts picture_counts = read_counters();
    EXPECT_EQ(picture_counts, reference(picture));
    uint64_t total = 0;
    for (uint32_t value : picture_counts[0])
        total += value;
    EXPECT_EQ(total, uint64_t(width) * height);
    EXPECT_TRUE(errors().empty());
}

TEST_F(histogram_test, a_full_hd_picture_runs_in_blocks_of_16_by_16)
{
    constexpr uint32_t width = 1920;
    constexpr uint32_t height = 1080;
    std::vector<uint8_t> picture(size_t(width) * height * 4);
    for (size_t i = 0; i < picture.size(); i += 4)
    {
        picture[i] = uint8_t(i / 4 % 256);
        picture[i + 1] = 128;
        picture[i + 2] = 7;
    }
    register_pixels(picture);
    zero_counters();
    // The driver counts the compute threads it ran.
    ASSERT_TRUE(GLEW_ARB_pipeline_statistics_query);
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB, query);
    color_correction_histogram_entry_point(resource_, width, height, record_);
    glEndQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB);
    GLuint64 invocations = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
    glDeleteQueries(1, &query);
    // 120 x 68 blocks of 256 threads: the 8 spare rows of the last block row run too.
    EXPECT_EQ(invocations, uint64_t(120) * 68 * 256);
    const counts result = read_counters();
    EXPECT_EQ(result[2][128], width * height);
    EXPECT_EQ(result[3][7], width * height);
    EXPECT_EQ(result[1][0], width * height / 256);
}

TEST_F(histogram_test, no_pixels_or_no_resource_does_nothing_and_a_mapped_resource_is_printed)
{
    register_pixels(std::vector<uint8_t>(64, 200));
    zero_counters();
    const std::string quiet = capture_output(
        [&]
        {
            color_correction_histogram_entry_point(nullptr, 4, 4, record_);
            color_correction_histogram_entry_point(resource_, 0, 4, record_);
            color_correction_histogram_entry_point(resource_, 4, 0, record_);
        });
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(read_counters(), counts{});
    EXPECT_FALSE(manager::instance()->get_program("color_correction_histogram").get_glsl().is_linked())
        << "nothing was built";

    // Mapped elsewhere: the first step fails, nothing runs, nothing is unmapped.
    ASSERT_EQ(cuda_graphics_map_resources(1, &resource_), cuda_status::success);
    EXPECT_EQ(capture_output([&] { color_correction_histogram_entry_point(resource_, 4, 4, record_); }),
              "ERROR CUDA : color_correction_histogram_entry_point : cudaGraphicsMapResources : 208\n");
    EXPECT_EQ(read_counters(), counts{});
    EXPECT_EQ(cuda_graphics_unmap_resources(1, &resource_), cuda_status::success);

    // A buffer shorter than the picture is never read past its end.
    EXPECT_EQ(capture_output([&] { color_correction_histogram_entry_point(resource_, 5, 4, record_); }),
              "ERROR CUDA : color_correction_histogram_entry_point : cudaLaunchKernel : 1\n");
    EXPECT_EQ(read_counters(), counts{});
    color_correction_histogram_entry_point(resource_, 4, 4, record_);
    EXPECT_EQ(read_counters()[1][200], 16u);
}

} // namespace
} // namespace krel::gl::test
