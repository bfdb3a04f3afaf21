// Sound files through the FFmpeg-backed source reader: .wav, .mp3 and .m4a
// made by ffmpeg convert into the system's own container, sample for sample
// what `ffmpeg -f f32le` decodes from the same file; the length estimate,
// pausing and cancelling a conversion, and the refusals.
#include "krel/audio/aci_media_file_decoder.h"
#include "krel/audio/wmf_audio_file_decoder.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace krel::audio
{
namespace
{

class wmf_audio_test : public test::log_capture
{
  protected:
    std::string make(const std::string& name, const std::string& options)
    {
        const std::string path = folder_ / name;
        EXPECT_TRUE(test::ffmpeg(options + " '" + path + "'")) << name;
        return path;
    }
    // ffmpeg's own float decode of the file.
    std::string reference(const std::string& path, int channels)
    {
        const std::string raw = folder_ / "reference.f32";
        EXPECT_TRUE(
            test::ffmpeg("-i '" + path + "' -f f32le -ac " + std::to_string(channels) + " '" + raw + "'"));
        return test::read_file(raw);
    }
    test::temp_folder folder_;
};

TEST_F(wmf_audio_test, sound_files_convert_to_ffmpegs_own_samples)
{
    struct row
    {
        const char* name;
        std::string options;
        uint32_t rate;
        uint32_t channels;
    };
    const std::vector<row> rows = {
        {"tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -c:a pcm_s16le", 44100,
         1},
        {"stereo.wav",
         "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=2 -f lavfi -i "
         "sine=frequency=500:sample_rate=48000:duration=2 -filter_complex amerge=inputs=2 -c:a pcm_f32le",
         48000, 2},
        {"song.mp3",
         "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 -ac 2 -c:a libmp3lame -b:a 128k",
         44100, 2},
        {"voice.m4a", "-f lavfi -i sine=frequency=700:sample_rate=48000:duration=1.7 -ac 2 -c:a aac", 48000,
         2},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string path = make(r.name, r.options);
        wmf_audio_file_decoder decoder;
        ASSERT_TRUE(decoder.open(path));
        EXPECT_EQ(decoder.get_type(), 5);
        EXPECT_EQ(decoder.get_frame_rate(), double(r.rate));
        EXPECT_EQ(decoder.get_channel_count(), r.channels);
        EXPECT_TRUE(decoder.has_audio());
        media::audio_read_progress progress;
        const std::string base = folder_ / "converted";
        ASSERT_TRUE(decoder.read_audio(base + ".aci", base + ".acd", progress));
        const std::string samples = test::read_file(base + ".acd");
        const std::string expected = reference(path, int(r.channels));
        ASSERT_EQ(samples.size(), expected.size());
        EXPECT_TRUE(samples == expected) << "the same floats, bit for bit";
        EXPECT_TRUE(logged("wmf_audio_reader_module::extract_audio_tracks_uncompressed : Finished reading"));

        // The container opens with what the information file says.
        aci_media_file_decoder aci;
        ASSERT_TRUE(aci.open_container(base, false));
        EXPECT_EQ(aci.get_frame_rate(), double(r.rate));
        EXPECT_EQ(aci.get_channel_count(), r.channels);
        EXPECT_EQ(uint64_t(aci.get_frame_count()), expected.size() / 4 / r.channels);
    }
}

TEST_F(wmf_audio_test, the_length_is_estimated_in_whole_seconds_and_the_file_records_the_real_count)
{
    const std::string path =
        make("long.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10.4 -ac 2 "
                         "-c:a pcm_f32le");
    wmf_audio_file_decoder decoder;
    ASSERT_TRUE(decoder.open(path));
    EXPECT_EQ(decoder.get_frame_count(), 528000u);
    EXPECT_EQ(decoder.get_duration(), 11.0);
    EXPECT_EQ(decoder.get_duration_100ns(), 104'000'000);
    media::audio_read_progress progress;
    const std::string base = folder_ / "long";
    ASSERT_TRUE(decoder.read_audio(base + ".aci", base + ".acd", progress));
    EXPECT_NE(test::read_file(base + ".aci").find("<frame_count>\n499200\n</frame_count>"),
              std::string::npos);
    EXPECT_NEAR(progress.progress, 499200.0 / 528000.0, 1e-9);
    EXPECT_EQ(test::read_file(base + ".aci"),
              "<type>\nuncompressed\n</type>\n<sample_rate>\n48000\n</sample_rate>\n"
              "<channels>\n2\n</channels>\n<frame_count>\n499200\n</frame_count>\n"
              "<bytes_per_frame>\n4\n</bytes_per_frame>\n<is_float>\n1\n</is_float>\n");

    const std::string other =
        make("long44.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10.4 -c:a pcm_s16le");
    ASSERT_TRUE(decoder.open(other));
    EXPECT_EQ(decoder.get_frame_count(), 485100u);
    EXPECT_EQ(decoder.get_duration(), 11.0);

    // Transport flags only: nothing plays, nothing moves.
    decoder.set_speed(1.0);
    EXPECT_TRUE(decoder.is_playing());
    EXPECT_EQ(decoder.get_current_frame(false), 0);
    decoder.seek(0.5);
    EXPECT_EQ(decoder.get_position(), 0.0);
    decoder.set_speed(0.0005);
    EXPECT_FALSE(decoder.is_playing());
    decoder.set_audio_gain(0.3);
    EXPECT_EQ(decoder.get_audio_gain(), 0.3);
}

TEST_F(wmf_audio_test, a_paused_conversion_holds_and_a_cancelled_one_leaves_no_files)
{
    const std::string path =
        make("held.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 "
                         "-c:a pcm_f32le");
    wmf_audio_file_decoder decoder;
    ASSERT_TRUE(decoder.open(path));
    media::audio_read_progress progress;
    progress.state = 2;
    int naps = 0;
    double held_at = -1.0;
    decoder.get_audio_reader()->set_sleeper(
        [&](std::chrono::milliseconds nap)
        {
            EXPECT_EQ(nap.count(), 100);
            std::lock_guard lock(progress.mutex);
            if (naps == 0)
                held_at = progress.progress;
            EXPECT_EQ(progress.progress, held_at) << "nothing read while paused";
            if (++naps == 5)
                progress.state = 0;
        });
    const std::string base = folder_ / "held";
    ASSERT_TRUE(decoder.read_audio(base + ".aci", base + ".acd", progress));
    EXPECT_EQ(naps, 5);
    EXPECT_GT(held_at, 0.0);
    EXPECT_TRUE(test::read_file(base + ".acd") == reference(path, 2)) << "no sample lost to the pause";
    // A second conversion by the same reader starts again from the beginning.
    progress.state = 0;
    ASSERT_TRUE(decoder.read_audio(base + "2.aci", base + "2.acd", progress));
    EXPECT_TRUE(test::read_file(base + "2.acd") == reference(path, 2));

    // Paused, then cancelled: the conversion fails and leaves nothing.
    const std::string gone = folder_ / "gone";
    progress.state = 2;
    naps = 0;
    decoder.get_audio_reader()->set_sleeper(
        [&](std::chrono::milliseconds)
        {
            std::lock_guard lock(progress.mutex);
            progress.state = 1;
        });
    EXPECT_FALSE(decoder.read_audio(gone + ".aci", gone + ".acd", progress));
    EXPECT_FALSE(std::filesystem::exists(gone + ".aci"));
    EXPECT_FALSE(std::filesystem::exists(gone + ".acd"));
    EXPECT_TRUE(logged(
        "wmf_audio_reader_module::extract_audio_tracks_uncompressed : Unable to convert audio file: " + gone +
        ".aci"));

    // A cancelled re-conversion keeps the earlier files whole.
    const std::string before = test::read_file(base + ".acd");
    progress.state = 1;
    EXPECT_FALSE(decoder.read_audio(base + ".aci", base + ".acd", progress));
    EXPECT_TRUE(test::read_file(base + ".acd") == before);

    // Output files that cannot be made: false, and said so.
    progress.state = 0;
    EXPECT_FALSE(decoder.read_audio(folder_ / "no/such/dir.aci", folder_ / "x.acd", progress));
    EXPECT_TRUE(logged("Unable to open output files: " + (folder_ / "no/such/dir.aci")));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.acd"));
}

TEST_F(wmf_audio_test, files_that_do_not_open_leave_every_query_at_zero)
{
    wmf_audio_file_decoder decoder;
    const std::string accented = make("caf\xc3\xa9.wav", "-f lavfi -i sine=duration=0.5 -c:a pcm_s16le");
    EXPECT_FALSE(decoder.open(accented));
    EXPECT_TRUE(logged("Error opening input file: " + accented));
    EXPECT_FALSE(decoder.open(folder_ / "missing.wav"));
    test::write_file(folder_ / "noise.mp3", std::string(4000, 'x'));
    EXPECT_FALSE(decoder.open(folder_ / "noise.mp3"));
    const std::string silent = make("picture.mp4", "-f lavfi -i testsrc=size=32x32:rate=5 -frames:v 3");
    EXPECT_FALSE(decoder.open(silent));
    EXPECT_TRUE(logged("wmf_audio_file_decoder::open_file : Failed to extract audio data"));
    EXPECT_TRUE(logged("wmf_audio_reader_module::open_file : Failed to configure audio stream"));
    EXPECT_FALSE(decoder.is_open());
    EXPECT_EQ(decoder.get_frame_rate(), 0.0);
    EXPECT_EQ(decoder.get_frame_count(), 0u);
    EXPECT_EQ(decoder.get_duration(), 0.0);
    EXPECT_EQ(decoder.get_channel_count(), 0u);
    media::audio_read_progress progress;
    EXPECT_FALSE(decoder.read_audio(folder_ / "a.aci", folder_ / "a.acd", progress));
    decoder.play();
    EXPECT_FALSE(decoder.is_playing());
}

} // namespace
} // namespace krel::audio
