#include "krel/clipboard.h"
#include "krel/xml_stream.h"
#include "tests/support/log_capture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace krel
{
namespace
{

TEST(clipboard_data, text_records_hold_one_text_value_element)
{
    const clipboard_data a("clip_type");
    const clipboard_data b = clipboard_data::from_text("abc");
    EXPECT_EQ(b.get_id(), a.get_id() + 1);
    EXPECT_EQ(b.get_type(), "text_type");
    EXPECT_EQ(b.to_text(), "abc");
    ASSERT_TRUE(b.get_data());
    EXPECT_EQ(b.get_data()->tag_, "text_value");

    const clipboard_data copy = b;
    EXPECT_EQ(copy.get_id(), b.get_id());
    EXPECT_EQ(copy.get_data(), b.get_data()); // shared

    clipboard_data other_tag = clipboard_data::from_text("x");
    other_tag.set_data(xml_stream::create_node("something", "x"));
    EXPECT_EQ(other_tag.to_text(), "");
    EXPECT_EQ(a.to_text(), "");
}

TEST(clipboard, without_a_desktop_records_stay_inside_the_program)
{
    clipboard::destroy_instance();
    clipboard_data record("keyframes");
    record.set_data(xml_stream::create_node("keys", "1 2 3"));
    clipboard::instance()->set_data(record);
    const clipboard_data pasted = clipboard::instance()->get_data();
    EXPECT_EQ(pasted.get_id(), record.get_id());
    EXPECT_EQ(pasted.get_type(), "keyframes");
    clipboard::destroy_instance();
}

// The desktop's clipboard of the test's virtual X server.
class desktop_clipboard_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no display: " << SDL_GetError();
        window = SDL_CreateWindow("clipboard", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
        clipboard::destroy_instance();
    }
    void TearDown() override
    {
        clipboard::destroy_instance();
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
    static std::string desktop_text()
    {
        char* text = SDL_GetClipboardText();
        std::string copy = text ? text : "";
        SDL_free(text);
        return copy;
    }
    SDL_Window* window = nullptr;
};

// The desktop's clipboard belongs to the whole X server, which the test
// processes share: everything that writes to it runs in this one test, so
// that no other test process can change it in between.
TEST_F(desktop_clipboard_test, records_and_text_go_through_the_desktop_clipboard)
{
    // Text goes to the desktop in UTF-8 and comes back as a new record.
    const clipboard_data words = clipboard_data::from_text("caf\xE9 \x80 abc");
    clipboard::instance()->set_data(words);
    EXPECT_EQ(desktop_text(), "caf\xC3\xA9 \xE2\x82\xAC abc");
    const clipboard_data pasted_words = clipboard::instance()->get_data();
    EXPECT_EQ(pasted_words.get_type(), "text_type");
    EXPECT_EQ(pasted_words.to_text(), "caf\xE9 \x80 abc");
    EXPECT_NE(pasted_words.get_id(), words.get_id());

    // Other records empty the desktop's clipboard and paste as they were.
    SDL_SetClipboardText("left over");
    clipboard_data record("scene_objects");
    record.set_data(xml_stream::create_node("objects", "cube"));
    clipboard::instance()->set_data(record);
    EXPECT_FALSE(SDL_HasClipboardText());
    const clipboard_data pasted = clipboard::instance()->get_data();
    EXPECT_EQ(pasted.get_id(), record.get_id());
    EXPECT_EQ(pasted.get_type(), "scene_objects");

    // An empty text leaves the desktop's clipboard empty as well.
    clipboard::instance()->set_data(clipboard_data::from_text(""));
    EXPECT_FALSE(SDL_HasClipboardText());

    // Text another program copied is pasted as text.
    SDL_SetClipboardText("from elsewhere \xE2\x80\x94 \xE4\xB8\xAD");
    const clipboard_data text = clipboard::instance()->get_data();
    EXPECT_EQ(text.get_type(), "text_type");
    EXPECT_EQ(text.to_text(), "from elsewhere \x97 ?");
}

} // namespace
} // namespace krel
