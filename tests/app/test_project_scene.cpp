// The project document's live 3D scene: its <scene_graph> element written
// and read by the scene itself, older texts, damaged elements, and the
// parts of the program that work on the document's scene.
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "krel/config_singleton_impl.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/sg/primitive_key_list.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/show/show_interface.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{

using krel::project_data;
namespace sg = krel::sg;

constexpr const char* magic = "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696";

class project_scene_test : public krel::test::log_capture
{
  protected:
    static std::string text_of(project_data& data)
    {
        std::ostringstream out;
        data.write(out);
        return out.str();
    }
    static int32_t read_into(project_data& data, const std::string& text)
    {
        std::istringstream in(text);
        return data.read(in);
    }
    static void make_local(project_data& data)
    {
        data.set_local_orvane_id("local");
        data.reset_orvane_data();
    }
    // A screen object and a projector with two keys, the second current.
    static void build_scene(sg::scene_graph& scene)
    {
        scene.add_primitive(sg::scene_graph::create_primitive(0, "wall"), false);
        const sg::primitive::pointer projector = sg::scene_graph::create_primitive(4, "pj");
        projector->get_keys().add_key("Front");
        projector->get_keys().add_key("Side");
        scene.add_primitive(projector, false);
        scene.get_key_interface().create_scene_preset("Stage");
        scene.set_world_size({30, 12.5, 40});
    }
    // A document text around a <scene_graph> element, with elements after it
    // that must be read whatever the scene holds.
    static std::string document_with_scene(const std::string& element)
    {
        return std::string(magic) + "\n<data>\n" + element +
               "<tessik_master>\ntracker\n</tessik_master>\n<vsync_fps>\n50\n</vsync_fps>\n</data>\n" + magic +
               "\n";
    }
    static std::string sg_text(sg::scene_graph& scene)
    {
        std::ostringstream out;
        scene.write(out);
        return out.str();
    }
};

TEST_F(project_scene_test, the_scene_is_written_in_the_document_and_read_back_the_same)
{
    krel::config_singleton::instance();
    project_data doc;
    make_local(doc);
    // The scene as a load leaves it (a few fields of new primitives, such as
    // an empty texture name, read back as their defaults).
    // A show always holds a time-code source once read.
    doc.show_interface().get_controller().time_code_interface_.add_time_code_parameters();
    sg::scene_graph built;
    build_scene(built);
    std::istringstream built_text(sg_text(built));
    ASSERT_TRUE(doc.scene_graph().read(built_text));
    const std::string first = text_of(doc);
    // The scene's own element, wrapped, between the cues and the undo history.
    const size_t begin = first.find("<scene_graph>\n<sg>\n<root_primitive>\n");
    const size_t end = first.find("</sg>\n\n</scene_graph>\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(first.find("<data_cue_interface>"), begin);
    EXPECT_LT(end, first.find("<undo_manager>"));

    project_data again;
    make_local(again);
    EXPECT_EQ(read_into(again, first), 0);
    EXPECT_EQ(text_of(again), first);
    sg::scene_graph& back = again.scene_graph();
    ASSERT_EQ(back.get_all_primitives().size(), 2u);
    sg::primitive* projector = back.get_projectors(true, true, true).at(0);
    EXPECT_EQ(projector->get_label(), "pj");
    ASSERT_EQ(projector->get_keys().size(), 3); // its first key, "Front" and "Side"
    EXPECT_EQ(projector->get_keys().get_current_key()->name, "Side");
    EXPECT_EQ(projector->get_keys().get_key(1)->name, "Front");
    EXPECT_EQ(back.get_world_size(), krel::math::vector3d(30, 12.5, 40));
    EXPECT_TRUE(messages_at(krel::log_level_error).empty());
}

TEST_F(project_scene_test, the_show_and_the_effects_work_on_the_newest_documents_scene)
{
    auto* factory = krel::media::fx::fx_factory::instance();
    {
        project_data first;
        EXPECT_EQ(factory->get_scene_graph(), &first.scene_graph());
        {
            project_data second;
            EXPECT_EQ(factory->get_scene_graph(), &second.scene_graph());
        }
        // The newest one is gone: no effect may draw its scene any longer.
        EXPECT_EQ(factory->get_scene_graph(), nullptr);
    }
    EXPECT_EQ(factory->get_scene_graph(), nullptr);
}

TEST_F(project_scene_test, a_scene_kept_as_text_by_an_earlier_save_loads_into_the_live_scene)
{
    // Earlier saves wrote the element exactly as they had read it: the
    // opening tag, the text between the tags, the closing tag.
    sg::scene_graph written;
    build_scene(written);
    const std::string kept = "<scene_graph>\n" + sg_text(written) + "\n</scene_graph>\n";
    project_data doc;
    make_local(doc);
    EXPECT_EQ(read_into(doc, document_with_scene(kept)), 0);
    EXPECT_EQ(doc.scene_graph().get_all_primitives().size(), 2u);
    sg::scene_graph direct;
    std::istringstream direct_text(sg_text(written));
    ASSERT_TRUE(direct.read(direct_text));
    EXPECT_EQ(sg_text(doc.scene_graph()), sg_text(direct));
    EXPECT_EQ(doc.master_names[0], "tracker");
    EXPECT_EQ(doc.vsync_fps, 50.0);
}

TEST_F(project_scene_test, a_damaged_scene_element_is_reported_and_the_rest_of_the_document_is_read)
{
    sg::scene_graph written;
    build_scene(written);
    const std::string whole = sg_text(written);
    // Cut after the object: no end of the projector, of the tree or of <sg>.
    const std::string cut = whole.substr(0, whole.find("<child_iter>", whole.find("wall")));
    struct case_
    {
        const char* what;
        std::string element;
        const char* logged;
    };
    const case_ cases[] = {
        {"no scene inside", "<scene_graph>\n<sgx>\n1\n</sgx>\n</scene_graph>\n", "holds no <sg> scene"},
        {"a scene cut short", "<scene_graph>\n" + cut + "\n</scene_graph>\n", "is damaged"},
        {"no end of the element", "<scene_graph>\n<sg>\n<world_size>\n1 2 3\n</world_size>\n", "has no end"},
    };
    for (const case_& c : cases)
    {
        SCOPED_TRACE(c.what);
        project_data doc;
        make_local(doc);
        EXPECT_GT(read_into(doc, document_with_scene(c.element)), 0) << "a damaged load is counted";
        EXPECT_TRUE(logged(c.logged));
        EXPECT_EQ(doc.master_names[0], "tracker");
        EXPECT_EQ(doc.vsync_fps, 50.0);
        // What was read is a scene the program can save and read again.
        project_data again;
        make_local(again);
        EXPECT_EQ(read_into(again, text_of(doc)), 0);
        EXPECT_EQ(sg_text(again.scene_graph()), sg_text(doc.scene_graph()));
    }
}

TEST_F(project_scene_test, the_models_undo_gives_the_scene_back_and_a_new_project_starts_without_one)
{
    krel::config_singleton::instance();
    krel::undo_manager& undo = *krel::undo_manager::instance();
    undo.clear();
    undo.is_enable_ = true;
    krel::orvane_model model;
    sg::scene_graph& scene = model.get_project().scene_graph();
    scene.add_primitive(sg::scene_graph::create_primitive(0, "wall"), false);
    undo.push_action(model.create_save_data_action());
    scene.add_primitive(sg::scene_graph::create_primitive(4, "pj"), false);
    ASSERT_EQ(scene.get_all_primitives().size(), 2u);

    undo.undo();
    ASSERT_EQ(scene.get_all_primitives().size(), 1u);
    EXPECT_EQ(scene.get_all_primitives()[0]->get_label(), "wall");
    undo.redo();
    EXPECT_EQ(scene.get_all_primitives().size(), 2u);
    undo.clear();

    model.new_project();
    EXPECT_TRUE(model.get_project().scene_graph().get_all_primitives().empty());
    EXPECT_EQ(krel::media::fx::fx_factory::instance()->get_scene_graph(), &model.get_project().scene_graph());
}

} // namespace
