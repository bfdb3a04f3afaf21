#include "krel/calibration_tools/svd.h"

#include <algorithm>
#include <cmath>

namespace krel::calibration_tools
{

namespace
{

// sqrt(a^2 + b^2) without overflow: the larger magnitude times
// sqrt(1 + (smaller / larger)^2).
double hypotenuse(double a, double b)
{
    const double abs_a = std::fabs(a), abs_b = std::fabs(b);
    if (abs_a > abs_b)
        return abs_a * std::sqrt(1.0 + (abs_b / abs_a) * (abs_b / abs_a));
    return abs_b == 0.0 ? 0.0 : abs_b * std::sqrt(1.0 + (abs_a / abs_b) * (abs_a / abs_b));
}

double with_sign(double magnitude, double sign)
{
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

constexpr int max_sweeps = 30;

} // namespace

svd::svd(const std::vector<double>& a, int m, int n)
    : m_(m), n_(n), u_(a), w_(size_t(n), 0.0), v_(size_t(n) * size_t(n), 0.0)
{
    u_.resize(size_t(m) * size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        at_v(i, i) = 1.0;
}

void svd::decompose()
{
    const int m = m_, n = n_;
    if (m <= 0 || n <= 0)
    {
        decomposed_ = true;
        return;
    }
    std::vector<double> rv1(size_t(n), 0.0);
    double g = 0.0, scale = 0.0, anorm = 0.0;
    int l = 0;

    // Householder reduction to bidiagonal form.
    for (int i = 0; i < n; ++i)
    {
        l = i + 1;
        rv1[size_t(i)] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        if (i < m)
        {
            for (int k = i; k < m; ++k)
                scale += std::fabs(at_u(k, i));
            if (scale != 0.0)
            {
                for (int k = i; k < m; ++k)
                {
                    at_u(k, i) /= scale;
                    s += at_u(k, i) * at_u(k, i);
                }
                const double f = at_u(i, i);
                g = -with_sign(std::sqrt(s), f);
                const double h = f * g - s;
                at_u(i, i) = f - g;
                for (int j = l; j < n; ++j)
                {
                    double sum = 0.0;
                    for (int k = i; k < m; ++k)
                        sum += at_u(k, i) * at_u(k, j);
                    const double factor = sum / h;
                    for (int k = i; k < m; ++k)
                        at_u(k, j) += factor * at_u(k, i);
                }
                for (int k = i; k < m; ++k)
                    at_u(k, i) *= scale;
            }
        }
        w_[size_t(i)] = scale * g;
        g = s = scale = 0.0;
        if (i < m && i != n - 1)
        {
            for (int k = l; k < n; ++k)
                scale += std::fabs(at_u(i, k));
            if (scale != 0.0)
            {
                for (int k = l; k < n; ++k)
                {
                    at_u(i, k) /= scale;
                    s += at_u(i, k) * at_u(i, k);
                }
                const double f = at_u(i, l);
                g = -with_sign(std::sqrt(s), f);
                const double h = f * g - s;
                at_u(i, l) = f - g;
                for (int k = l; k < n; ++k)
                    rv1[size_t(k)] = at_u(i, k) / h;
                for (int j = l; j < m; ++j)
                {
                    double sum = 0.0;
                    for (int k = l; k < n; ++k)
                        sum += at_u(j, k) * at_u(i, k);
                    for (int k = l; k < n; ++k)
                        at_u(j, k) += sum * rv1[size_t(k)];
                }
                for (int k = l; k < n; ++k)
                    at_u(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w_[size_t(i)]) + std::fabs(rv1[size_t(i)]));
    }

    // Accumulation of the right-hand transformations.
    for (int i = n - 1; i >= 0; --i)
    {
        if (i < n - 1)
        {
            if (g != 0.0)
            {
                for (int j = l; j < n; ++j)
                    at_v(j, i) = (at_u(i, j) / at_u(i, l)) / g; // two divisions avoid an underflow
                for (int j = l; j < n; ++j)
                {
                    double s = 0.0;
                    for (int k = l; k < n; ++k)
                        s += at_u(i, k) * at_v(k, j);
                    for (int k = l; k < n; ++k)
                        at_v(k, j) += s * at_v(k, i);
                }
            }
            for (int j = l; j < n; ++j)
                at_v(i, j) = at_v(j, i) = 0.0;
        }
        at_v(i, i) = 1.0;
        g = rv1[size_t(i)];
        l = i;
    }

    // Accumulation of the left-hand transformations.
    for (int i = std::min(m, n) - 1; i >= 0; --i)
    {
        l = i + 1;
        g = w_[size_t(i)];
        for (int j = l; j < n; ++j)
            at_u(i, j) = 0.0;
        if (g != 0.0)
        {
            g = 1.0 / g;
            for (int j = l; j < n; ++j)
            {
                double s = 0.0;
                for (int k = l; k < m; ++k)
                    s += at_u(k, i) * at_u(k, j);
                const double f = (s / at_u(i, i)) * g;
                for (int k = i; k < m; ++k)
                    at_u(k, j) += f * at_u(k, i);
            }
            for (int j = i; j < m; ++j)
                at_u(j, i) *= g;
        }
        else
            for (int j = i; j < m; ++j)
                at_u(j, i) = 0.0;
        at_u(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form.
    for (int k = n - 1; k >= 0; --k)
    {
        for (int sweeps = 0;; ++sweeps)
        {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 0; --l)
            {
                nm = l - 1; // rv1[0] is always 0, so the loop ends at l = 0 at the latest
                if (l == 0 || std::fabs(rv1[size_t(l)]) + anorm == anorm)
                {
                    cancel = false;
                    break;
                }
                if (std::fabs(w_[size_t(nm)]) + anorm == anorm)
                    break;
            }
            if (cancel)
            {
                // Cancellation of rv1[l] for l > 0.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i)
                {
                    const double f = s * rv1[size_t(i)];
                    rv1[size_t(i)] = c * rv1[size_t(i)];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w_[size_t(i)];
                    double h = hypotenuse(f, g);
                    w_[size_t(i)] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j)
                    {
                        const double y = at_u(j, nm), z = at_u(j, i);
                        at_u(j, nm) = y * c + z * s;
                        at_u(j, i) = z * c - y * s;
                    }
                }
            }
            double z = w_[size_t(k)];
            if (l == k)
            {
                // Converged; the singular value is made non-negative.
                if (z < 0.0)
                {
                    w_[size_t(k)] = -z;
                    for (int j = 0; j < n; ++j)
                        at_v(j, k) = -at_v(j, k);
                }
                break;
            }
            if (sweeps == max_sweeps)
                break; // the value keeps what it reached; the next one goes on
            // Shift from the bottom 2 x 2 minor.
            double x = w_[size_t(l)];
            nm = k - 1;
            double y = w_[size_t(nm)];
            g = rv1[size_t(nm)];
            double h = rv1[size_t(k)];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + with_sign(g, f))) - h)) / x;
            // The next QR transformation.
            double c = 1.0, s = 1.0;
            for (int j = l; j <= nm; ++j)
            {
                const int i = j + 1;
                g = rv1[size_t(i)];
                y = w_[size_t(i)];
                h = s * g;
                g = c * g;
                z = hypotenuse(f, h);
                rv1[size_t(j)] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < n; ++jj)
                {
                    x = at_v(jj, j);
                    z = at_v(jj, i);
                    at_v(jj, j) = x * c + z * s;
                    at_v(jj, i) = z * c - x * s;
                }
                z = hypotenuse(f, h);
                w_[size_t(j)] = z; // the rotation can be arbitrary when z is 0
                if (z != 0.0)
                {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj)
                {
                    y = at_u(jj, j);
                    z = at_u(jj, i);
                    at_u(jj, j) = y * c + z * s;
                    at_u(jj, i) = z * c - y * s;
                }
            }
            rv1[size_t(l)] = 0.0;
            rv1[size_t(k)] = f;
            w_[size_t(k)] = x;
        }
    }
    decomposed_ = true;
}

void svd::reorder()
{
    const int m = m_, n = n_;
    std::vector<double> su(size_t(std::max(m, 0))), sv(size_t(std::max(n, 0)));
    int gap = 1;
    do
    {
        gap = gap * 3 + 1;
    } while (gap <= n);
    do
    {
        gap /= 3;
        for (int i = gap; i < n; ++i)
        {
            const double sw = w_[size_t(i)];
            for (int k = 0; k < m; ++k)
                su[size_t(k)] = at_u(k, i);
            for (int k = 0; k < n; ++k)
                sv[size_t(k)] = at_v(k, i);
            int j = i;
            while (w_[size_t(j - gap)] < sw)
            {
                w_[size_t(j)] = w_[size_t(j - gap)];
                for (int k = 0; k < m; ++k)
                    at_u(k, j) = at_u(k, j - gap);
                for (int k = 0; k < n; ++k)
                    at_v(k, j) = at_v(k, j - gap);
                j -= gap;
                if (j < gap)
                    break;
            }
            w_[size_t(j)] = sw;
            for (int k = 0; k < m; ++k)
                at_u(k, j) = su[size_t(k)];
            for (int k = 0; k < n; ++k)
                at_v(k, j) = sv[size_t(k)];
        }
    } while (gap > 1);
    for (int k = 0; k < n; ++k)
    {
        int negative = 0;
        for (int i = 0; i < m; ++i)
            if (at_u(i, k) < 0.0)
                ++negative;
        for (int j = 0; j < n; ++j)
            if (at_v(j, k) < 0.0)
                ++negative;
        if (negative > (m + n) / 2)
        {
            for (int i = 0; i < m; ++i)
                at_u(i, k) = -at_u(i, k);
            for (int j = 0; j < n; ++j)
                at_v(j, k) = -at_v(j, k);
        }
    }
}

} // namespace krel::calibration_tools
