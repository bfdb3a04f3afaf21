#pragma once

#include <cstddef>
#include <iosfwd>

namespace krel::math
{

// N components of type T, in the order x, y, z, w.
template <int N, typename T>
struct vector
{
    static_assert(N >= 1 && N <= 4, "vectors have one to four components");

    T data_[N] = {};

    constexpr vector() = default;
    template <typename... A>
        requires(sizeof...(A) == N && N > 1)
    constexpr vector(A... components) : data_{static_cast<T>(components)...}
    {
    }
    constexpr explicit vector(T x)
        requires(N == 1)
        : data_{x}
    {
    }
    // A 3D vector from a 2D one and a z value.
    constexpr vector(const vector<2, T>& xy, T z)
        requires(N == 3)
        : data_{xy.data_[0], xy.data_[1], z}
    {
    }

    constexpr T& operator[](int i) { return data_[i]; }
    constexpr const T& operator[](int i) const { return data_[i]; }

    constexpr T& x() { return data_[0]; }
    constexpr const T& x() const { return data_[0]; }
    constexpr T& y()
        requires(N >= 2)
    {
        return data_[1];
    }
    constexpr const T& y() const
        requires(N >= 2)
    {
        return data_[1];
    }
    constexpr T& z()
        requires(N >= 3)
    {
        return data_[2];
    }
    constexpr const T& z() const
        requires(N >= 3)
    {
        return data_[2];
    }
    constexpr T& w()
        requires(N >= 4)
    {
        return data_[3];
    }
    constexpr const T& w() const
        requires(N >= 4)
    {
        return data_[3];
    }

    static constexpr int size() { return N; }

    constexpr bool operator==(const vector& other) const
    {
        for (int i = 0; i < N; ++i)
            if (!(data_[i] == other.data_[i]))
                return false;
        return true;
    }
    constexpr bool operator!=(const vector& other) const { return !(*this == other); }

    constexpr vector operator+(const vector& other) const
    {
        vector r;
        for (int i = 0; i < N; ++i)
            r.data_[i] = data_[i] + other.data_[i];
        return r;
    }
    constexpr vector operator-(const vector& other) const
    {
        vector r;
        for (int i = 0; i < N; ++i)
            r.data_[i] = data_[i] - other.data_[i];
        return r;
    }
    constexpr vector operator*(T factor) const
    {
        vector r;
        for (int i = 0; i < N; ++i)
            r.data_[i] = data_[i] * factor;
        return r;
    }
};

using vector2i = vector<2, int>;
using vector2d = vector<2, double>;
using vector3d = vector<3, double>;
using vector3f = vector<3, float>;
using vector4d = vector<4, double>;

// The vector divided by its length; the zero vector when the length is 0.
vector3d normalize(const vector3d& v);

// Number groups of the XML forms: components by formatted extraction, any
// white space between them.
std::istream& read_vector2(std::istream& is, vector2d& v);
std::istream& read_vector3(std::istream& is, vector3d& v);
// Both components with one blank between them in the stream's current
// format; a component that is not finite is written as 0.
std::ostream& write_vector2(std::ostream& os, const vector2d& v);

} // namespace krel::math
