#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/system/confirmation_box.h"
#include "krel/win32/file_dialog.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/system/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace krel::win32
{
namespace
{

using namespace std::string_view_literals;

// Sets an environment variable for the scope and restores it after.
class scoped_env
{
  public:
    scoped_env(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~scoped_env()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class file_dialog_test : public kglui::test::ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        cwd_ = file_utils::get_current_directory();
        set_owner_raiser([this](SDL_Window* w) { raised_.push_back(w); });
    }
    void TearDown() override
    {
        set_file_chooser({});
        set_modal_frame_loop({});
        set_owner_raiser({});
        file_utils::change_directory(cwd_);
        ui_fixture::TearDown();
    }

    // A chooser that records the request, wanders off to another directory
    // (as a desktop dialog may) and gives the prepared answer.
    void answer_with(chooser_answer answer)
    {
        set_file_chooser([this, answer](const chooser_request& request) {
            requests_.push_back(request);
            file_utils::change_directory(elsewhere_.path());
            return answer;
        });
    }

    std::string cwd_;
    test::temp_folder elsewhere_;
    std::vector<chooser_request> requests_;
    std::vector<SDL_Window*> raised_;
    SDL_Window* const owner_ = reinterpret_cast<SDL_Window*>(0x1234);
};

constexpr std::string_view media_filter = "Movies (*.mov;*.mp4)\0*.mov;*.mp4\0All files\0*.*\0\0"sv;

TEST_F(file_dialog_test, results_reach_the_caller_and_the_directory_and_owner_are_restored_either_way)
{
    answer_with({true, {"/media/clip.mov"}});
    EXPECT_EQ(get_open_file_name(media_filter, "/media", owner_), "/media/clip.mov");
    answer_with({true, {"/media/new.mov"}});
    EXPECT_EQ(get_save_file_name(media_filter, "", owner_), "/media/new.mov");
    answer_with({false, {}});
    EXPECT_EQ(get_open_file_name(media_filter, "/media", owner_), "");
    EXPECT_EQ(get_save_file_name(media_filter, "/media", owner_), "");
    EXPECT_TRUE(open_file_dialog(media_filter, "/media", owner_, "Import").empty());
    // Each call, confirmed or cancelled, came back to the directory and raised the owner.
    EXPECT_EQ(file_utils::get_current_directory(), cwd_);
    EXPECT_EQ(raised_, std::vector<SDL_Window*>(5, owner_));

    ASSERT_EQ(requests_.size(), 5u);
    const chooser_request& open = requests_[0];
    EXPECT_EQ(open.mode, chooser_request::open_one);
    EXPECT_EQ(open.folder, "/media");
    EXPECT_EQ(open.title, "");
    ASSERT_EQ(open.filters.size(), 2u);
    EXPECT_EQ(open.filters[0].name, "Movies (*.mov;*.mp4)");
    EXPECT_EQ(open.filters[0].pattern, "*.mov;*.mp4");
    EXPECT_EQ(open.filters[1].pattern, "*.*");
    EXPECT_EQ(requests_[1].mode, chooser_request::save);
    EXPECT_EQ(requests_[1].folder, "");
    EXPECT_EQ(requests_[4].mode, chooser_request::open_several);
    EXPECT_EQ(requests_[4].title, "Import");
}

TEST_F(file_dialog_test, several_files_come_back_in_order_short_names_included)
{
    const struct
    {
        std::vector<std::string> chosen;
        std::vector<std::string> expected;
    } cases[] = {
        {{"/media/clip.mov"}, {"/media/clip.mov"}},
        {{"/media/a.mov", "/media/b.mov"}, {"/media/a.mov", "/media/b.mov"}},
        // A three-character name the user chose is kept.
        {{"/media/x.y", "/media/a.mov"}, {"/media/x.y", "/media/a.mov"}},
        {{"/media/a.mov", "", "/media/b"}, {"/media/a.mov", "/media/b"}},
    };
    for (const auto& c : cases)
    {
        answer_with({true, c.chosen});
        EXPECT_EQ(open_file_dialog(media_filter, "/media", nullptr, ""), c.expected);
    }
}

TEST_F(file_dialog_test, filter_lists_parse_in_pairs)
{
    EXPECT_TRUE(parse_filter_list(""sv).empty());
    EXPECT_TRUE(parse_filter_list("\0\0"sv).empty());
    const auto one = parse_filter_list("Text\0*.txt\0\0Ignored\0*.x\0"sv);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "Text");
    // A list without its closing NULs ends with the view; a name without pattern is dropped.
    const auto open = parse_filter_list("A\0*.a\0B"sv);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].pattern, "*.a");
    EXPECT_TRUE(logged("has no pattern"));
}

TEST_F(file_dialog_test, desktop_dialog_argument_vectors)
{
    chooser_request request;
    request.filters = {{"Movies", "*.mov;*.mp4"}, {"All files", "*.*"}};
    request.folder = "/show/media";
    request.title = "Import media";
    using args = std::vector<std::string>;
    EXPECT_EQ(zenity_arguments(request),
              (args{"zenity", "--file-selection", "--title=Import media", "--filename=/show/media/",
                    "--file-filter=Movies | *.mov *.mp4", "--file-filter=All files | *.*"}));
    EXPECT_EQ(kdialog_arguments(request), (args{"kdialog", "--title", "Import media", "--getopenfilename",
                                                "/show/media", "*.mov *.mp4|Movies\n*.*|All files"}));
    request.mode = chooser_request::open_several;
    request.title.clear();
    request.folder.clear();
    EXPECT_EQ(zenity_arguments(request),
              (args{"zenity", "--file-selection", "--multiple", "--separator=\n",
                    "--file-filter=Movies | *.mov *.mp4", "--file-filter=All files | *.*"}));
    EXPECT_EQ(kdialog_arguments(request), (args{"kdialog", "--getopenfilename", ".",
                                                "*.mov *.mp4|Movies\n*.*|All files", "--multiple",
                                                "--separate-output"}));
    request.mode = chooser_request::save;
    request.filters.clear();
    EXPECT_EQ(zenity_arguments(request), (args{"zenity", "--file-selection", "--save", "--confirm-overwrite"}));
    EXPECT_EQ(kdialog_arguments(request), (args{"kdialog", "--getsavefilename", ".", ""}));
}

TEST_F(file_dialog_test, nothing_is_shown_when_not_interactive_without_a_frame_loop_or_while_one_is_open)
{
    {
        scoped_env quiet("KREL_NONINTERACTIVE", "1");
        EXPECT_FALSE(show_default_chooser({}).confirmed);
        EXPECT_TRUE(logged("not shown in a non-interactive run"));
    }
    {
        scoped_env interactive("KREL_NONINTERACTIVE", nullptr);
        scoped_env ci("CI", "true");
        EXPECT_FALSE(show_default_chooser({}).confirmed);
    }
    {
        scoped_env interactive("KREL_NONINTERACTIVE", nullptr);
        scoped_env ci("CI", nullptr);
        scoped_env path("PATH", elsewhere_.path().c_str()); // no zenity, no kdialog
        chooser_request request;
        request.title = "Open project";
        EXPECT_FALSE(show_default_chooser(request).confirmed);
        EXPECT_TRUE(logged("no frame loop): \"Open project\" cancelled"));
    }
    // A dialog asked for while one is open is cancelled.
    std::string inner = "unset";
    set_file_chooser([&](const chooser_request&) {
        inner = get_open_file_name(media_filter, "", nullptr);
        return chooser_answer{true, {"/outer"}};
    });
    EXPECT_EQ(get_open_file_name(media_filter, "", nullptr), "/outer");
    EXPECT_EQ(inner, "");
    EXPECT_TRUE(logged("A file dialog is already open"));
}

TEST_F(file_dialog_test, without_a_desktop_dialog_the_toolkit_browser_answers_in_a_nested_frame_loop)
{
    namespace fs = std::filesystem;
    test::temp_folder home;
    scoped_env home_env("HOME", home.path().c_str());
    scoped_env interactive("KREL_NONINTERACTIVE", nullptr);
    scoped_env ci("CI", nullptr);
    scoped_env path("PATH", elsewhere_.path().c_str());
    root()->screen_width_ = 1200;
    root()->screen_height_ = 800;
    test::temp_folder media;
    std::ofstream(media.path() + "/clip.mov") << "x";
    std::ofstream(media.path() + "/notes.txt") << "x";

    for (const int32_t key : {13, 27})
    {
        int frames = 0;
        set_modal_frame_loop([&] {
            ++frames;
            root()->process_events();
            auto* browser = dynamic_cast<kglui::file_dialog*>(root()->modal_boxes_.back());
            if (browser == nullptr)
                return false;
            if (frames == 1)
            {
                // Only the first filter's files are listed.
                EXPECT_EQ(browser->file_table_->get_row_count(), 1);
                browser->select_path(media.path() + "/clip.mov");
                browser->on_key(key, 1);
            }
            return frames < 10;
        });
        const std::string chosen = get_open_file_name("Movies\0*.mov\0\0"sv, media.path(), owner_);
        EXPECT_EQ(chosen, key == 13 ? media.path() + "/clip.mov" : "") << key;
        EXPECT_LE(frames, 2) << key;
        EXPECT_EQ(file_utils::get_current_directory(), cwd_);
        root()->process_events();
    }
    EXPECT_EQ(raised_.size(), 2u);
}

TEST_F(file_dialog_test, the_confirmation_box_answers_enter_and_escape_with_its_events)
{
    record_application_events();
    root()->screen_width_ = 1200;
    root()->screen_height_ = 800;
    for (const int32_t key : {13, 27})
    {
        received_.clear();
        system::show_confirmation_box(4711, "look.delete", "Are you sure you want to delete the selected look?", 7,
                                      0, "Yes", "Cancel", key == 13);
        ASSERT_FALSE(root()->modal_boxes_.empty());
        kglui::message_box* box = root()->modal_boxes_.back();
        EXPECT_EQ(box->title_, "Confirmation Box");
        EXPECT_EQ(box->text_, "Are you sure you want to delete the selected look?");
        EXPECT_EQ(box->fixed_, key == 13);
        EXPECT_EQ(box->buttons_[0].caption, "Yes");
        EXPECT_EQ(box->buttons_[1].caption, "Cancel");
        box->on_key(key, 1);
        root()->process_events();
        std::vector<kglui::event> answers;
        for (const kglui::event& e : received_)
            if (e.id == 4711)
                answers.push_back(e);
        ASSERT_EQ(answers.size(), 1u) << key;
        EXPECT_EQ(answers[0].et, 0);
        EXPECT_EQ(answers[0].s_id, "look.delete");
        EXPECT_EQ(answers[0].i, key == 13 ? 7 : 0);
        EXPECT_EQ(answers[0].b, key == 13);
    }
}

} // namespace
} // namespace krel::win32
