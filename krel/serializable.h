#pragma once

#include <istream>
#include <ostream>

namespace krel
{

// Base of classes with a text form: T supplies write(std::ostream&) const and
// read(std::istream&); the stream operators call them.
template <typename T>
class serializable
{
public:
    friend std::ostream& operator<<(std::ostream& os, const T& value)
    {
        value.write(os);
        return os;
    }

    friend std::istream& operator>>(std::istream& is, T& value)
    {
        value.read(is);
        return is;
    }

protected:
    ~serializable() = default;
};

} // namespace krel
