#pragma once

#include <cstddef>
#include <vector>

namespace krel::calibration_tools
{

// Singular value decomposition A = U diag(W) V^T of an m x n matrix (row-major
// doubles) by Golub and Reinsch's algorithm: Householder reduction to
// bidiagonal form, then QR sweeps with implicit shifts.
//
// decompose() then reorder(): the singular values in decreasing order, and
// each column pair of U and V with the sign that leaves at most half of their
// entries negative. A value that does not converge within 30 sweeps keeps its
// last value.
class svd
{
public:
    // U starts as a copy of `a` (m * n values), V as the identity.
    svd(const std::vector<double>& a, int m, int n);

    void decompose();
    void reorder();

    bool is_decomposed() const { return decomposed_; }
    int rows() const { return m_; }
    int columns() const { return n_; }
    double u(int r, int c) const { return u_[size_t(r) * size_t(n_) + size_t(c)]; }
    double w(int i) const { return w_[size_t(i)]; }
    double v(int r, int c) const { return v_[size_t(r) * size_t(n_) + size_t(c)]; }
    const std::vector<double>& get_u() const { return u_; }
    const std::vector<double>& get_w() const { return w_; }
    const std::vector<double>& get_v() const { return v_; }

private:
    double& at_u(int r, int c) { return u_[size_t(r) * size_t(n_) + size_t(c)]; }
    double& at_v(int r, int c) { return v_[size_t(r) * size_t(n_) + size_t(c)]; }

    int m_;
    int n_;
    bool decomposed_ = false;
    std::vector<double> u_;
    std::vector<double> w_;
    std::vector<double> v_;
};

} // namespace krel::calibration_tools
