// The texture manager's render-target and pixel-buffer pools on real GL
// objects with small limits: taken back oldest first by exact shape, evicted
// from the front with one log line each, emptied when the recycler is off, a
// changed persistence setting, the usage ratio, releases during teardown and
// a persistent mapping that fails.
#include "krel/config_singleton_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/pbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::gl::test
{
namespace
{

constexpr int recycler = 31;
constexpr int render_target_recycler = 32;

void read_config(const std::string& block)
{
    std::istringstream is("<config_singleton> " + block + " </config_singleton>");
    config_singleton::instance()->read(is);
}

void set_persistent(bool on)
{
    read_config(std::string("<gpu_persistent_mapped_pbo> ") + (on ? "1" : "0") +
                " </gpu_persistent_mapped_pbo>");
}

class tex_manager_test : public gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        empty_every_pool();
    }

    // What the frame does with the recycler off.
    static void empty_every_pool()
    {
        config_singleton::instance()->set_toggle(recycler, false);
        manager()->gc_release();
        config_singleton::instance()->set_toggle(recycler, true);
    }

    void TearDown() override
    {
        config_singleton::instance()->set_toggle(recycler, true);
        config_singleton::instance()->set_toggle(render_target_recycler, false);
        config_singleton::instance()->set_gpu_cache_max_size(2.0);
        set_persistent(true);
        empty_every_pool();
        gpu_fixture::TearDown();
    }

    static tex_manager* manager() { return tex_manager::instance(); }

    // The RGBA bytes of a framebuffer's colour texture at (0, 0).
    static rgba colour_of(const framebuffer& target)
    {
        rgba pixel{};
        glGetTextureSubImage(target.get_texture().get_id(), 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4,
                             pixel.data());
        return pixel;
    }
};

TEST_F(tex_manager_test, render_targets_come_back_oldest_first_by_exact_shape)
{
    std::shared_ptr<framebuffer> a = manager()->allocate_FB(16, 8, GL_RGBA8);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->matches(16, 8, GL_RGBA8));
    // The colour texture is attachment 0: a clear lands in it.
    a->bind();
    clear_to(1.0f, 0.0f, 0.0f, 1.0f);
    a->unbind();
    EXPECT_TRUE(near(colour_of(*a), {255, 0, 0, 255}, 0));

    std::shared_ptr<framebuffer> b = manager()->allocate_FB(16, 8, GL_RGBA8);
    framebuffer* const first = a.get();
    framebuffer* const second = b.get();
    manager()->release_FB(a);
    manager()->release_FB(b);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 2u);
    EXPECT_EQ(manager()->get_framebuffer_pool_bytes(), 2u * 16u * 8u * 4u);

    // Option 32 off (its default): every request makes a new target.
    std::shared_ptr<framebuffer> fresh = manager()->allocate_FB(16, 8, GL_RGBA8);
    EXPECT_NE(fresh.get(), first);
    EXPECT_NE(fresh.get(), second);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 2u);

    config_singleton::instance()->set_toggle(render_target_recycler, true);
    EXPECT_FALSE(manager()->get_recycled_FB(16, 8, GL_RGBA16F));
    EXPECT_FALSE(manager()->get_recycled_FB(8, 16, GL_RGBA8));
    std::shared_ptr<framebuffer> again = manager()->allocate_FB(16, 8, GL_RGBA8);
    EXPECT_EQ(again.get(), first);
    EXPECT_TRUE(near(colour_of(*again), {255, 0, 0, 255}, 0));
    EXPECT_EQ(manager()->allocate_FB(16, 8, GL_RGBA8).get(), second);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 0u);
    EXPECT_EQ(manager()->get_framebuffer_pool_bytes(), 0u);

    // A target without colour storage is only dropped.
    auto bare = std::make_shared<framebuffer>(0, true);
    manager()->release_FB(bare);
    EXPECT_FALSE(bare);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 0u);
}

TEST_F(tex_manager_test, a_full_render_target_pool_evicts_from_the_front)
{
    const uint64_t one = 8 * 8 * 4;
    manager()->set_texture_limit(2 * one);
    std::shared_ptr<framebuffer> targets[3];
    framebuffer* kept[3];
    for (int i = 0; i < 3; ++i)
    {
        targets[i] = manager()->allocate_FB(8, 8, GL_RGBA8);
        kept[i] = targets[i].get();
    }
    for (auto& target : targets)
        manager()->release_FB(target);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 2u);
    EXPECT_EQ(manager()->get_framebuffer_pool_bytes(), 2 * one);
    EXPECT_EQ(count_logged("Framebuffer manager full, releasing framebuffer : "), 1);
    config_singleton::instance()->set_toggle(render_target_recycler, true);
    EXPECT_EQ(manager()->allocate_FB(8, 8, GL_RGBA8).get(), kept[1]);

    // A limit of 0 keeps nothing.
    manager()->set_texture_limit(0);
    std::shared_ptr<framebuffer> target = manager()->allocate_FB(8, 8, GL_RGBA8);
    manager()->release_FB(target);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 0u);
    manager()->set_texture_limit(uint64_t(1) << 31);
}

TEST_F(tex_manager_test, pixel_buffer_sets_come_back_by_count_and_size_and_are_evicted_over_the_limit)
{
    std::shared_ptr<pbo_buffers> a = manager()->allocate_pbo(1024, 3);
    ASSERT_TRUE(a && a->is_valid());
    EXPECT_TRUE(a->is_persistent());
    EXPECT_EQ(a->get_count(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(glIsBuffer(a->buffer_id(i)));
        ASSERT_NE(a->buffer_ptrs_[size_t(i)], nullptr);
        a->buffer_ptrs_[size_t(i)][1023] = uint8_t(i);
    }
    EXPECT_EQ(a->buffer_id(3), 0u);
    EXPECT_EQ(count_logged("Assertion: valid_ && buffer_idx >= 0 && buffer_idx < buffer_ids_.size()"), 1);

    pbo_buffers* const first = a.get();
    manager()->release_pbo(std::move(a));
    EXPECT_EQ(manager()->get_pbo_pool_count(), 1u);
    EXPECT_EQ(manager()->get_pbo_pool_bytes(), 3072u);
    EXPECT_NE(manager()->allocate_pbo(1024, 2).get(), first);
    EXPECT_NE(manager()->allocate_pbo(512, 3).get(), first);
    std::shared_ptr<pbo_buffers> back = manager()->allocate_pbo(1024, 3);
    EXPECT_EQ(back.get(), first);
    EXPECT_EQ(back->buffer_ptrs_[2][1023], 2);
    EXPECT_EQ(manager()->get_pbo_pool_count(), 0u);

    // The PBO limit follows gpu_cache_max_size at each release.
    config_singleton::instance()->set_gpu_cache_max_size(7000.0 / 1073741824.0);
    std::shared_ptr<pbo_buffers> sets[3];
    for (auto& set : sets)
        set = manager()->allocate_pbo(1024, 3);
    pbo_buffers* const second = sets[1].get();
    for (auto& set : sets)
        manager()->release_pbo(std::move(set));
    EXPECT_EQ(manager()->get_pbo_limit(), 7000u);
    EXPECT_EQ(manager()->get_pbo_pool_count(), 2u);
    EXPECT_EQ(manager()->get_pbo_pool_bytes(), 6144u);
    // The line shows the limit, not what the pool holds.
    EXPECT_EQ(count_logged("Tex manager full, releasing pbos : " +
                           (std::ostringstream() << 7000.0 / 1073741824.0).str() + " GB"),
              1);
    EXPECT_EQ(manager()->allocate_pbo(1024, 3).get(), second);
}

TEST_F(tex_manager_test, a_changed_persistence_setting_discards_the_pooled_set)
{
    std::shared_ptr<pbo_buffers> persistent = manager()->allocate_pbo(256, 2);
    manager()->release_pbo(std::move(persistent));
    set_persistent(false);
    std::shared_ptr<pbo_buffers> mapped = manager()->allocate_pbo(256, 2);
    ASSERT_TRUE(mapped && mapped->is_valid());
    EXPECT_FALSE(mapped->is_persistent());
    EXPECT_EQ(mapped->buffer_ptrs_[0], nullptr);
    EXPECT_EQ(count_logged("PBO Persistence change detected!!!"), 1);
    EXPECT_EQ(manager()->get_pbo_pool_count(), 0u);
    EXPECT_EQ(manager()->get_pbo_pool_bytes(), 0u);
}

TEST_F(tex_manager_test, with_the_recycler_off_lookups_are_skipped_and_the_next_frame_empties_every_pool)
{
    std::shared_ptr<pbo_buffers> set = manager()->allocate_pbo(256, 2);
    pbo_buffers* const pooled = set.get();
    manager()->release_pbo(std::move(set));
    std::shared_ptr<framebuffer> target = manager()->allocate_FB(4, 4, GL_RGBA8);
    manager()->release_FB(target);
    {
        texture_rectangle tex(true);
        tex.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }
    EXPECT_EQ(manager()->get_texture_pool_count(), 1u);

    config_singleton::instance()->set_toggle(recycler, false);
    EXPECT_NE(manager()->allocate_pbo(256, 2).get(), pooled);
    EXPECT_EQ(manager()->get_pbo_pool_count(), 1u);
    manager()->gc_release();
    EXPECT_EQ(manager()->get_texture_pool_count(), 0u);
    EXPECT_EQ(manager()->get_framebuffer_pool_count(), 0u);
    EXPECT_EQ(manager()->get_pbo_pool_count(), 0u);
    EXPECT_EQ(manager()->get_pbo_pool_bytes(), 0u);
    EXPECT_EQ(manager()->get_usage_ratio(), 0.0);
}

TEST_F(tex_manager_test, the_usage_ratio_is_the_fullest_pool_and_never_undefined)
{
    struct row
    {
        const char* what;
        uint64_t texture_limit;
        int textures;     // 8 x 8 RGBA8 records pooled (256 bytes each)
        int framebuffers; // 8 x 8 RGBA8 targets pooled
        double expected;
    };
    const row rows[] = {
        {"nothing pooled, limit 0", 0, 0, 0, 0.0}, {"nothing pooled", 1024, 0, 0, 0.0},
        {"one texture", 1024, 1, 0, 0.25},         {"targets fuller than textures", 1024, 1, 2, 0.5},
        {"at the limit", 512, 2, 1, 1.0},
    };
    for (const row& r : rows)
    {
        manager()->clear_pools();
        manager()->set_texture_limit(r.texture_limit);
        // Targets first: a new target would take a pooled texture's storage.
        for (int i = 0; i < r.framebuffers; ++i)
        {
            std::shared_ptr<framebuffer> target = manager()->allocate_FB(8, 8, GL_RGBA8);
            manager()->release_FB(target);
        }
        {
            // Alive together, so that none takes another's pooled storage.
            std::vector<std::unique_ptr<texture_rectangle>> textures;
            for (int i = 0; i < r.textures; ++i)
            {
                textures.push_back(std::make_unique<texture_rectangle>(true));
                textures.back()->put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
            }
        }
        const double ratio = manager()->get_usage_ratio();
        EXPECT_FALSE(std::isnan(ratio)) << r.what;
        EXPECT_DOUBLE_EQ(ratio, r.expected) << r.what;
    }
    manager()->set_texture_limit(uint64_t(1) << 31);
}

TEST_F(tex_manager_test, a_persistent_mapping_without_pointer_falls_back_to_a_mapped_set)
{
    // GL refuses persistent storage of 0 bytes, so the mapping gives no
    // pointer: the set must not hand its producer null.
    std::shared_ptr<pbo_buffers> set = manager()->allocate_pbo(0, 2);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->is_valid());
    EXPECT_FALSE(set->is_persistent());
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(glIsBuffer(set->buffer_id(i)));
        EXPECT_EQ(set->buffer_ptrs_[size_t(i)], nullptr);
    }
    EXPECT_GE(count_logged("Assertion: pbo_ptr != 0"), 1);
    EXPECT_EQ(count_logged("persistent mapping of 2 buffers of 0 bytes failed; using mapped buffers instead"),
              1);
}

TEST_F(tex_manager_test, releases_during_teardown_are_ignored_and_the_pools_freed)
{
    std::shared_ptr<pbo_buffers> set = manager()->allocate_pbo(256, 2);
    const uint32_t buffer = set->buffer_id(0);
    manager()->release_pbo(std::move(set));
    texture_rectangle survivor(true);
    survivor.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    pbo uploader;
    ASSERT_TRUE(uploader.init(4, 4, 64, GL_RGBA));

    tex_manager::destroy_instance();
    EXPECT_TRUE(tex_manager::is_shutting_down());
    // The pooled set went with the manager.
    EXPECT_FALSE(glIsBuffer(buffer));
    // Objects that outlive the manager let go without making a new one.
    survivor.reset_shared_data();
    uploader.destroy();
    EXPECT_FALSE(tex_manager::has_instance());
    EXPECT_TRUE(tex_manager::is_shutting_down());
    // A new manager starts a new life.
    EXPECT_EQ(manager()->get_texture_pool_count(), 0u);
    EXPECT_FALSE(tex_manager::is_shutting_down());
}

} // namespace
} // namespace krel::gl::test
