// Forced into every file of the fuzz build. Clang 14 with libstdc++ 12 leaves
// <expected> empty (it needs conditionally trivial special members, which
// that clang lacks), so the fuzz build supplies the small part of
// std::expected the agent uses. Never part of the product build.
#pragma once

#include <expected>

#if !defined(__cpp_lib_expected)
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <typename E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  const E& error() const& { return e_; }
  E& error() & { return e_; }

 private:
  E e_;
};

class bad_expected_access_base : public exception {
 public:
  const char* what() const noexcept override { return "bad expected access"; }
};

template <typename T, typename E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  expected() : v_(std::in_place_index<0>) {}
  template <typename U = T, typename = enable_if_t<is_constructible_v<T, U&&> &&
                                                   !is_same_v<remove_cvref_t<U>, expected> &&
                                                   !is_same_v<remove_cvref_t<U>, unexpected<E>>>>
  expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <typename G>
  expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <typename G>
  expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u.error())) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & {
    check();
    return std::get<0>(v_);
  }
  const T& value() const& {
    check();
    return std::get<0>(v_);
  }
  T&& value() && {
    check();
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E& error() & { return std::get<1>(v_); }
  template <typename U>
  T value_or(U&& d) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(d));
  }

 private:
  void check() const {
    if (!has_value()) throw bad_expected_access_base();
  }
  variant<T, E> v_;
};

template <typename E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  expected() = default;
  template <typename G>
  expected(const unexpected<G>& u) : e_(std::in_place, u.error()) {}
  template <typename G>
  expected(unexpected<G>&& u) : e_(std::in_place, std::move(u.error())) {}

  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (!has_value()) throw bad_expected_access_base();
  }
  const E& error() const& { return *e_; }

 private:
  optional<E> e_;
};

}  // namespace std
#endif
