// Scrambled program texts: pieces of Base64 over masked zlib streams.
#include "krel/system/text_scrambler.h"

#include <gtest/gtest.h>

#include <string>

namespace krel::system
{
namespace
{

TEST(text_scrambler, texts_come_back_whole)
{
    const std::string texts[] = {"", "uniform float gain;", std::string(300000, 'x') + "end",
                                 std::string("bytes \x01\x02\xFF", 9)};
    for (const std::string& text : texts)
        EXPECT_EQ(unscramble_text(scramble_text(text)), text) << text.size();
}

TEST(text_scrambler, pieces_are_appended_and_carriage_returns_become_line_feeds)
{
    const std::string joined = scramble_text("first\r\n") + "*" + scramble_text("second\r");
    EXPECT_EQ(unscramble_text(joined), "first\n\nsecond\n");
}

TEST(text_scrambler, a_piece_that_does_not_decode_gives_nothing)
{
    EXPECT_EQ(unscramble_text("#version 450 compatibility\nvoid main() {}"), "");
    EXPECT_EQ(unscramble_text("!!!*" + scramble_text("kept")), "kept");
    EXPECT_EQ(unscramble_text("QUJD"), "") << "Base64 of bytes that do not inflate";
}

} // namespace
} // namespace krel::system
