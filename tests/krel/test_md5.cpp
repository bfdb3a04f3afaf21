#include "krel/md5.h"
#include "krel/visitable.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace krel
{
namespace
{

std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// hashlib's digests of the texts, one per line (given as hex so any byte passes).
std::vector<std::string> python_digests(const std::vector<std::string>& texts)
{
    std::string input;
    for (const std::string& text : texts)
        input += (text.empty() ? "-" : to_hex(text)) + "\n";
    const std::string output = test::run_python("import sys, hashlib\n"
                                                "for line in sys.stdin:\n"
                                                "    h = line.strip()\n"
                                                "    data = b'' if h == '-' else bytes.fromhex(h)\n"
                                                "    print(hashlib.md5(data).hexdigest())\n",
                                                input);
    std::vector<std::string> digests;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        digests.push_back(line);
    return digests;
}

TEST(md5_test, rfc_1321_suite)
{
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(md5::digest_text(text), digest) << '"' << text << '"';
}

TEST(md5_test, agrees_with_python_on_every_length_random_bytes_and_high_bytes)
{
    std::mt19937 random(46);
    std::vector<std::string> texts;
    // Every length around the padding's block boundaries (55, 56, 64, 119, 120, 128).
    for (size_t length = 0; length <= 130; ++length)
    {
        std::string text(length, '\0');
        for (char& c : text)
            c = char('a' + random() % 26);
        texts.push_back(text);
    }
    std::string megabyte(1 << 20, '\0');
    for (char& c : megabyte)
        c = char(random() & 255);
    texts.push_back(megabyte);
    std::string high;
    for (int byte = 0x80; byte <= 0xff; ++byte)
        high += char(byte);
    texts.push_back(high);
    texts.push_back("caf\xc3\xa9 \xff\xfe\x00\x01" + std::string(60, '\x80'));

    const std::vector<std::string> expected = python_digests(texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const std::string digest = md5::digest_text(texts[i]);
        EXPECT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest, expected[i]) << "text " << i << " of " << texts[i].size() << " bytes";
    }
}

TEST(ip_to_string_test, agrees_with_python_ipaddress)
{
    std::mt19937 random(4646);
    std::vector<uint32_t> values = {0u, 0xFFFFFFFFu, 0xC0A80001u, 0x0A4D0001u, 0x01000000u, 0x000000FFu};
    for (int i = 0; i < 200; ++i)
        values.push_back(uint32_t(random()));
    std::string input;
    for (uint32_t value : values)
        input += std::to_string(value) + "\n";
    const std::string output = test::run_python("import sys, ipaddress\n"
                                                "for line in sys.stdin:\n"
                                                "    print(ipaddress.IPv4Address(int(line)))\n",
                                                input);
    std::istringstream lines(output);
    for (uint32_t value : values)
    {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(ip_to_string(value), line) << value;
    }
    EXPECT_EQ(ip_to_string(0), "0.0.0.0");
    EXPECT_EQ(ip_to_string(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(ip_to_string(0xC0A80001u), "192.168.0.1");
}

struct named_parameter;

struct parameter_visitor : visitor
{
    std::vector<const named_parameter*> seen;
    void visit(const named_parameter& p) { seen.push_back(&p); }
};

struct named_parameter : visitable<void>
{
    void accept(visitor& v) override
    {
        if (auto* own = dynamic_cast<parameter_visitor*>(&v))
            own->visit(*this);
    }
};

TEST(visitable_test, accept_reaches_the_visitor_of_the_derived_type)
{
    named_parameter a, b;
    std::vector<visitable<void>*> items = {&a, &b, &a};
    parameter_visitor v;
    for (auto* item : items)
        item->accept(v);
    EXPECT_EQ(v.seen, (std::vector<const named_parameter*>{&a, &b, &a}));
    visitor other;
    a.accept(other); // a visitor without the operation is ignored
}

} // namespace
} // namespace krel
