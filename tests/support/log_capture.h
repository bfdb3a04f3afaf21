#pragma once

#include "krel/log_manager_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krel::test
{

// Gives each test a fresh log manager, so the messages a test reads are its own.
class log_capture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    log_manager* log() { return log_manager::instance(); }
    // Kept messages of every level, oldest first.
    std::vector<log_message> messages() const;
    std::vector<log_message> messages_at(int level) const;
    // True when some kept message contains `text`.
    bool logged(const std::string& text) const;
};

} // namespace krel::test
