// The texture family: shared records, names made on first bind, sizes and
// formats, kinds and clones, and where a released name goes (deleted, pooled
// by the texture manager, or queued).
#include "krel/config_singleton_impl.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace krel::gl::test
{
namespace
{

class texture_test : public gpu_fixture
{
protected:
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(31, true);
        tex_manager::instance()->set_texture_limit(uint64_t(1) << 31);
        gpu_fixture::TearDown();
    }

    static bool queued(uint32_t name)
    {
        const auto pending = tex_manager::instance()->get_pending_deletions();
        return std::find(pending.begin(), pending.end(), name) != pending.end();
    }
};

TEST_F(texture_test, a_new_texture_has_no_name_and_no_storage)
{
    texture_2d tex(false);
    EXPECT_FALSE(tex.is_valid());
    EXPECT_EQ(tex.get_width(), 0);
    EXPECT_EQ(tex.get_depth(), 0);
    EXPECT_EQ(tex.get_format(), unsigned(GL_RGB));
    EXPECT_FALSE(tex.is_data_valid());
    EXPECT_EQ(count_logged("Assertion: valid_"), 0);
    EXPECT_EQ(tex.get_id(), 0u);
    EXPECT_EQ(count_logged("Assertion: valid_"), 1);
    EXPECT_EQ(count_logged("Line: 364"), 1);
    EXPECT_EQ(tex.byte_size(), 0u);
}

TEST_F(texture_test, the_first_bind_makes_the_name)
{
    texture_rectangle tex(false);
    tex.bind();
    EXPECT_TRUE(tex.is_valid());
    EXPECT_NE(tex.get_id(), 0u);
    EXPECT_EQ(tex.get_width(), 0);
    EXPECT_TRUE(glIsTexture(tex.get_id()));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    EXPECT_EQ(GLuint(bound), tex.get_id());
    // Binding a texture whose storage was never asked for through it is reported.
    EXPECT_EQ(count_logged("Assertion: data_valid_"), 1);
    EXPECT_EQ(count_logged("krel/gl/texture_impl"), 1);

    // A second bind keeps the name.
    const uint32_t name = tex.get_id();
    tex.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    tex.bind();
    EXPECT_EQ(tex.get_id(), name);
    tex.unbind();
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
}

TEST_F(texture_test, sharing_copies_see_each_others_storage_and_the_name_goes_with_the_last)
{
    auto first = std::make_unique<texture_2d>(false);
    first->put_data(8, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    auto second = std::make_unique<texture_2d>(*first);
    EXPECT_EQ(second->get_shared_data(), first->get_shared_data());
    EXPECT_TRUE(second->is_data_valid());
    const uint32_t name = first->get_id();

    second->put_data(16, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    EXPECT_EQ(first->get_width(), 16);
    EXPECT_EQ(first->get_height(), 2);
    EXPECT_EQ(first->byte_size(), 16u * 2u * 4u);

    first.reset();
    EXPECT_TRUE(glIsTexture(name));
    second.reset();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(queued(name));
}

TEST_F(texture_test, reset_shared_data_leaves_the_other_owners_alone)
{
    texture_rectangle first(true);
    first.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    texture_rectangle second(false);
    second = first;
    second.reset_shared_data();
    EXPECT_NE(second.get_shared_data(), first.get_shared_data());
    EXPECT_FALSE(second.is_valid());
    EXPECT_FALSE(second.is_data_valid());
    EXPECT_TRUE(second.get_shared_data()->managed_);
    EXPECT_EQ(second.get_shared_data()->target_, unsigned(GL_TEXTURE_RECTANGLE));
    EXPECT_TRUE(first.is_valid());
    EXPECT_EQ(first.get_width(), 4);
}

TEST_F(texture_test, kinds_and_clones)
{
    texture_ui ui(false);
    ui.set_scale(3);
    ui.flipped_ = true;
    std::unique_ptr<texture> ui_clone(ui.clone());
    auto* as_ui = dynamic_cast<texture_ui*>(ui_clone.get());
    ASSERT_NE(as_ui, nullptr);
    EXPECT_EQ(as_ui->get_scale(), 3);
    EXPECT_TRUE(as_ui->flipped_);
    EXPECT_EQ(as_ui->get_shared_data(), ui.get_shared_data());

    texture_3d volume(false);
    std::unique_ptr<texture> volume_clone(volume.clone());
    EXPECT_NE(dynamic_cast<texture_3d*>(volume_clone.get()), nullptr);

    texture_indexed indexed(false);
    indexed.index_[2] = 42;
    std::unique_ptr<texture> indexed_clone(indexed.clone());
    auto* as_indexed = dynamic_cast<texture_indexed*>(indexed_clone.get());
    ASSERT_NE(as_indexed, nullptr);
    EXPECT_EQ(as_indexed->index_[2], 42);

    texture_2d plain(false);
    texture_rectangle rectangle(false);
    std::unique_ptr<texture> plain_clone(plain.clone());
    std::unique_ptr<texture> rectangle_clone(rectangle.clone());
    EXPECT_EQ(plain_clone->get_kind(), 1);
    EXPECT_EQ(rectangle_clone->get_kind(), 4);

    const struct
    {
        const texture* tex;
        int kind;
        std::vector<int> kinds_of;
        bool rectangle;
    } table[] = {
        // Kind codes 4 to 6 count as rectangles; the indexed kind 7 does not.
        {&plain, 1, {1}, false},     {&volume, 2, {2}, false},      {&rectangle, 4, {4}, true},
        {&indexed, 7, {7, 4}, false}, {&ui, 8, {8, 1}, false},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(row.tex->get_kind(), row.kind);
        for (int kind = 0; kind <= 9; ++kind)
        {
            const bool expected = std::find(row.kinds_of.begin(), row.kinds_of.end(), kind) != row.kinds_of.end();
            EXPECT_EQ(row.tex->is_kind_of(kind), expected) << row.kind << " of " << kind;
        }
        EXPECT_EQ(row.tex->is_rectangle(), row.rectangle) << row.kind;
    }
    EXPECT_EQ(plain.get_target(), unsigned(GL_TEXTURE_2D));
    EXPECT_EQ(volume.get_target(), unsigned(GL_TEXTURE_3D));
    EXPECT_EQ(indexed.get_target(), unsigned(GL_TEXTURE_RECTANGLE));
}

TEST_F(texture_test, scaled_sizes_alpha_and_dynamic_range)
{
    texture_ui ui(false);
    ui.put_data(101, 51, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    ui.set_scale(2);
    EXPECT_EQ(ui.get_scaled_width(), 50);
    EXPECT_EQ(ui.get_scaled_height(), 25);
    ui.set_scale(0);
    EXPECT_EQ(ui.get_scaled_width(), 101);

    texture_2d tex(false);
    const struct
    {
        unsigned format;
        bool alpha;
        bool ldr;
    } formats[] = {
        {GL_RGBA8, true, true},       {GL_RGBA16, true, true},     {GL_RGBA16F, true, false},
        {GL_RGB10_A2, false, true},   {GL_RGB8, false, true},      {GL_RG16F, false, false},
        {GL_SRGB8_ALPHA8, true, true}, {GL_RGB32F, false, false},
    };
    for (const auto& row : formats)
    {
        tex.put_data(2, 2, nullptr, GL_RGBA, row.format, GL_UNSIGNED_BYTE, false);
        EXPECT_EQ(tex.get_format(), row.format);
        EXPECT_EQ(tex.has_alpha(), row.alpha) << std::hex << row.format;
        EXPECT_EQ(tex.is_ldr(), row.ldr) << std::hex << row.format;
    }
    // GL_BGRA is no internal format; the accessor answers for the stored value.
    tex.get_shared_data()->format_ = GL_BGRA;
    EXPECT_FALSE(tex.has_alpha());
}

TEST_F(texture_test, mipmaps_for_two_dimensional_kinds_only)
{
    texture_rectangle rectangle(false);
    rectangle.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    EXPECT_FALSE(rectangle.generate_mipmaps());
    EXPECT_EQ(count_logged("Texture type does not support mipmapping."), 1);

    texture_2d unnamed(false);
    EXPECT_FALSE(unnamed.generate_mipmaps());
    EXPECT_EQ(count_logged("Assertion: valid_"), 1);

    texture_ui ui(false);
    ui.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    EXPECT_TRUE(ui.generate_mipmaps());
    GLint level_width = 0;
    glGetTextureLevelParameteriv(ui.get_id(), 2, GL_TEXTURE_WIDTH, &level_width);
    EXPECT_EQ(level_width, 2);
}

TEST_F(texture_test, managed_storage_goes_to_the_pool_and_back)
{
    tex_manager* manager = tex_manager::instance();
    manager->clear_pools();
    manager->gc_release();
    uint32_t name = 0;
    {
        texture_2d tex(true);
        tex.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        EXPECT_TRUE(manager->is_registered(&tex));
        texture_2d copy(tex);
        EXPECT_FALSE(manager->is_registered(&copy));
        name = tex.get_id();
    }
    EXPECT_EQ(manager->get_registered_count(), 0u);
    EXPECT_EQ(manager->get_texture_pool_count(), 1u);
    EXPECT_EQ(manager->get_texture_pool_bytes(), 8u * 8u * 4u);
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_FALSE(queued(name));

    // Another target never takes it; the same shape does, oldest first.
    EXPECT_FALSE(manager->get_recycled(8, 8, 1, GL_RGBA8, GL_TEXTURE_RECTANGLE));
    auto record = manager->get_recycled(8, 8, 1, GL_RGBA8, GL_TEXTURE_2D);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id_, name);
    EXPECT_TRUE(record->valid_);
    EXPECT_EQ(manager->get_texture_pool_count(), 0u);
    EXPECT_EQ(manager->get_texture_pool_bytes(), 0u);
}

TEST_F(texture_test, names_that_are_not_pooled_are_queued_once)
{
    tex_manager* manager = tex_manager::instance();
    uint32_t volume_name = 0;
    {
        texture_3d volume(true);
        volume.put_data(2, 2, 2, 0, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE);
        volume_name = volume.get_id();
        EXPECT_FALSE(manager->is_registered(&volume));
    }
    EXPECT_TRUE(queued(volume_name));
    EXPECT_EQ(manager->get_texture_pool_count(), 0u);

    uint32_t kept_name = 0;
    {
        texture_rectangle kept(true);
        kept.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        kept.set_recyclable(false);
        kept_name = kept.get_id();
    }
    EXPECT_TRUE(queued(kept_name));
    manager->queue_deletion(kept_name);
    const auto pending = manager->get_pending_deletions();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), kept_name), 1);

    EXPECT_TRUE(glIsTexture(kept_name));
    manager->gc_release();
    EXPECT_FALSE(glIsTexture(kept_name));
    EXPECT_FALSE(glIsTexture(volume_name));
    EXPECT_TRUE(manager->get_pending_deletions().empty());
}

TEST_F(texture_test, a_full_pool_evicts_its_oldest_records)
{
    tex_manager* manager = tex_manager::instance();
    manager->clear_pools();
    manager->gc_release();
    manager->set_texture_limit(2 * 16 * 16 * 4);
    std::vector<uint32_t> names;
    {
        texture_2d a(true);
        texture_2d b(true);
        texture_2d c(true);
        a.put_data(16, 16, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        b.put_data(16, 16, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        c.put_data(16, 16, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        names = {a.get_id(), b.get_id(), c.get_id()};
    }
    // Destroyed c, b, a: a third record pushes the pool over two textures'
    // worth and the oldest (c's) is evicted and queued.
    EXPECT_EQ(manager->get_texture_pool_count(), 2u);
    EXPECT_EQ(count_logged("Tex manager full, releasing textures : "), 1);
    EXPECT_TRUE(queued(names[2]));
    EXPECT_FALSE(queued(names[0]));

    // A limit of 0 empties the pool at every release.
    manager->set_texture_limit(0);
    {
        texture_2d d(true);
        d.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }
    EXPECT_EQ(manager->get_texture_pool_count(), 0u);
}

TEST_F(texture_test, with_the_recycler_off_released_storage_is_deleted_at_the_next_frame)
{
    tex_manager* manager = tex_manager::instance();
    manager->clear_pools();
    manager->gc_release();
    {
        texture_2d pooled(true);
        pooled.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }
    EXPECT_EQ(manager->get_texture_pool_count(), 1u);
    config_singleton::instance()->set_toggle(31, false);
    EXPECT_FALSE(manager->is_recycler_enabled());
    uint32_t name = 0;
    {
        texture_2d tex(true);
        tex.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        name = tex.get_id();
    }
    EXPECT_TRUE(queued(name));
    manager->gc_release();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(manager->get_texture_pool_count(), 0u);
    manager->gc_release();
    EXPECT_TRUE(manager->get_pending_deletions().empty());
}

} // namespace
} // namespace krel::gl::test
