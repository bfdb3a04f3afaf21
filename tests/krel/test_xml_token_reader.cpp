// The token reader's own word extraction against the standard extraction it
// stands in for: the same tokens, the same stream state and position after
// each one.
#include "krel/xml_token_reader.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{

TEST(xml_token_reader, tokens_and_stream_state_match_standard_extraction)
{
    const char* texts[] = {"",
                           "   \n\t ",
                           "<a>",
                           "<a> 1 </a>",
                           "  <a>\r\n1\r\n</a>\r\n",
                           "<x>\v\f7\t</x>  ",
                           "word",
                           "one two\n\nthree\n",
                           "\n<name>\n  front & <centre>\n</name>\n"};
    for (const char* text : texts)
    {
        std::istringstream ours(text);
        std::istringstream reference(text);
        krel::xml_token_reader reader(ours, "test");
        for (int i = 0; i < 8; ++i)
        {
            std::string word;
            const bool expected = static_cast<bool>(reference >> word);
            EXPECT_EQ(reader.next(), expected) << '"' << text << "\" token " << i;
            EXPECT_EQ(reader.token(), expected ? word : std::string()) << '"' << text << '"';
            EXPECT_EQ(ours.rdstate(), reference.rdstate()) << '"' << text << "\" token " << i;
            ours.clear();
            reference.clear();
            EXPECT_EQ(ours.tellg(), reference.tellg()) << '"' << text << "\" token " << i;
            if (!expected)
                break;
        }
    }

    // Reading goes on from where a formatted read left the stream.
    std::istringstream mixed("<v> 12 </v> <w>");
    krel::xml_token_reader reader(mixed, "test");
    int value = 0;
    ASSERT_TRUE(reader.next());
    ASSERT_TRUE(reader.read_element(value, "</v>"));
    EXPECT_EQ(value, 12);
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.token(), "<w>");
    EXPECT_TRUE(mixed.eof());
}

} // namespace
