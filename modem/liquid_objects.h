// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owners for the liquid-dsp objects the modem uses: each is destroyed with its owner.

#include <liquid/liquid.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace tarnevo5::modem {

/// A fixed vector of coefficients with a fast inner product (liquid's SIMD kernels).
class DotProduct {
 public:
  /// coefficients: at least one; applied oldest sample first (coefficients[0] to x[0]).
  explicit DotProduct(std::span<const float> coefficients) : size_(coefficients.size()), q_(Create(coefficients)) {}

  /// Sum of coefficients[k] * x[k]; x holds Size() samples.
  float operator()(const float* x) const {
    float y = 0.0F;
    dotprod_rrrf_execute(q_.get(), const_cast<float*>(x), &y);
    return y;
  }
  /// Number of coefficients.
  std::size_t Size() const { return size_; }

 private:
  struct Destroy {
    void operator()(dotprod_rrrf_s* q) const { dotprod_rrrf_destroy(q); }
  };
  static dotprod_rrrf_s* Create(std::span<const float> coefficients) {
    if (coefficients.empty()) throw std::invalid_argument("DotProduct: no coefficients");
    std::vector<float> copy(coefficients.begin(), coefficients.end());
    dotprod_rrrf_s* q = dotprod_rrrf_create(copy.data(), static_cast<unsigned>(copy.size()));
    if (q == nullptr) throw std::runtime_error("liquid-dsp could not create a dot product");
    return q;
  }
  std::size_t size_;
  std::unique_ptr<dotprod_rrrf_s, Destroy> q_;
};

/// A low-pass FIR of odd length n with cutoff fc (cycles per sample, 0 < fc < 0.5),
/// Kaiser window; unit gain at 0 Hz.
inline std::vector<float> DesignLowPass(unsigned n, float fc, float stopBandDb) {
  std::vector<float> h(n);
  liquid_firdes_kaiser(n, fc, stopBandDb, 0.0F, h.data());
  float sum = 0.0F;
  for (float c : h) sum += c;
  for (float& c : h) c /= sum;
  return h;
}

}  // namespace tarnevo5::modem
