#pragma once

namespace krel
{

// What visits: each kind of visitor adds the visit operations of the types
// it handles, and a visited object asks for its own (dynamic_cast) in accept.
class visitor
{
  public:
    virtual ~visitor() = default;
};

// Base of objects that take a visitor: a derived class calls the visitor's
// visit operation for its own type. The automatable parameters derive from it.
template <typename Result> class visitable;

template <> class visitable<void>
{
  public:
    virtual ~visitable() = default;
    virtual void accept(visitor& v) = 0;
};

} // namespace krel
