#pragma once

#include <string>

namespace krel
{

// A result code with a text; code 0 means success.
class status_t
{
public:
    status_t() = default;
    status_t(int code, std::string message) : code_(code), message_(std::move(message)) {}
    virtual ~status_t() = default;

    virtual bool is_ok() const { return code_ == 0; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

protected:
    int code_ = 0;
    std::string message_;
};

} // namespace krel
