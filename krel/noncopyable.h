#pragma once

namespace krel
{

// Base of every object that owns a resource which must not be duplicated
// (threads, singletons, tokens).
class noncopyable
{
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

} // namespace krel
