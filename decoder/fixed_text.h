// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A short text stored inline, so that a record costs no heap allocation.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnevo5 {

/// Up to N bytes of text held in place; longer input is cut at N bytes.
template <std::size_t N>
class FixedText {
  static_assert(N < 256, "the length is kept in one byte");

 public:
  constexpr FixedText() = default;
  constexpr FixedText(std::string_view text) { assign(text); }  // NOLINT: used like a string
  constexpr FixedText(const char* text) : FixedText(std::string_view(text)) {}  // NOLINT: ditto

  constexpr void assign(std::string_view text) {
    size_ = 0;
    append(text);
  }
  constexpr void append(std::string_view text) {
    const std::size_t n = std::min(text.size(), N - size_);
    std::copy_n(text.data(), n, data_.begin() + size_);
    size_ = static_cast<std::uint8_t>(size_ + n);
  }
  constexpr void push_back(char c) {
    if (size_ < N) data_[size_++] = c;
  }
  constexpr void clear() { size_ = 0; }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return N; }
  constexpr std::string_view view() const { return {data_.data(), size_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT: used like a string
  std::string str() const { return std::string(view()); }

  friend constexpr bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend constexpr bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }

 private:
  std::array<char, N> data_{};
  std::uint8_t size_ = 0;
};

}  // namespace tarnevo5
