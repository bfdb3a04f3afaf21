#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No one answers message boxes during tests.
    setenv("KREL_NONINTERACTIVE", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
