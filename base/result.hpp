/*
 * Carries either a value or an error back to the caller. A function returns a plain value or
 * fail(...), and both convert to its Result; callers test it, then take the value or pass the
 * error outwards, adding a message with context on the way. The TRY macros at the end do the test
 * and the early return. Reading the wrong side is a programming error that asserts in debug
 * builds.
 */
#pragma once
// Error values: a chain of messages, innermost cause first, each caller
// adding what it was doing. Every fallible operation returns a Result<T>.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace base {

// The chain holds at least one message from construction on, since wrap only adds; message and
// root_cause rely on that. An error that has been moved from no longer keeps the rule.
class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in one more outer message.
    Error& wrap(std::string outer) & {
        chain_.push_back(std::move(outer));
        return *this;
    }
    // *this is an lvalue inside the function, so the inner call picks the other overload and does
    // not recurse. The returned reference is to this same object.
    Error&& wrap(std::string outer) && { return std::move(wrap(std::move(outer))); }

    // Outermost message.
    const std::string& message() const { return chain_.back(); }
    // Innermost message: the first failure.
    const std::string& root_cause() const { return chain_.front(); }
    // Messages from the outermost inwards.
    std::vector<std::string> chain() const { return {chain_.rbegin(), chain_.rend()}; }

    // All messages from the outermost inwards joined by ": ".
    std::string short_form() const;
    // The outermost message, then "Caused by:" and the inner messages.
    std::string long_form() const;

private:
    std::vector<std::string> chain_;  // innermost first, so wrapping appends
};

// The text is a format string, so a literal brace must be doubled.
template <typename... Args>
Error fail(fmt::format_string<Args...> f, Args&&... args) {
    return Error(fmt::format(f, std::forward<Args>(args)...));
}

// Index 0 of the variant means success and index 1 failure; ok() looks at nothing else.
template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
    // Lets a return statement give something that only converts to T, such as a string literal for
    // Result<std::string>, which would otherwise take two user conversions. Explicit and narrowing
    // conversions pass too: Result<int> from 2.7 holds 2.
    template <typename U,
              typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, T> &&
                                          !std::is_same_v<std::decay_t<U>, Error> &&
                                          !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The comma runs the assertion first. With assertions compiled out, std::get throws
    // std::bad_variant_access instead.
    T& value() & { return checked(), std::get<0>(v_); }
    const T& value() const& { return checked(), std::get<0>(v_); }
    T&& value() && { return checked(), std::move(std::get<0>(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

    const Error& error() const {
        assert(!ok() && "error() of a successful result");
        return std::get<1>(v_);
    }
    // Moves the error out while the result still counts as failed, so take it only once.
    Error take_error() {
        assert(!ok() && "take_error() of a successful result");
        return std::move(std::get<1>(v_));
    }

    // Adds an outer message to an error; a success passes unchanged.
    Result context(std::string outer) && {
        if (!ok()) std::get<1>(v_).wrap(std::move(outer));
        return std::move(*this);
    }
    template <typename... Args>
    Result context(fmt::format_string<Args...> f, Args&&... args) && {
        // Formatted only on failure, though the arguments are evaluated either way.
        if (!ok()) std::get<1>(v_).wrap(fmt::format(f, std::forward<Args>(args)...));
        return std::move(*this);
    }

private:
    int checked() const {
        assert(ok() && "value() of a failed result");
        return 0;
    }
    std::variant<T, Error> v_;
};

// A variant cannot hold void, so the error sits beside a flag, and the flag alone decides.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : e_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const Error& error() const {
        assert(failed_ && "error() of a successful result");
        return e_;
    }
    Error take_error() {
        assert(failed_ && "take_error() of a successful result");
        return std::move(e_);
    }

    Result context(std::string outer) && {
        if (failed_) e_.wrap(std::move(outer));
        return std::move(*this);
    }
    template <typename... Args>
    Result context(fmt::format_string<Args...> f, Args&&... args) && {
        if (failed_) e_.wrap(fmt::format(f, std::forward<Args>(args)...));
        return std::move(*this);
    }

private:
    // Error has no default constructor; this empty message is a placeholder on success.
    Error e_{std::string()};
    bool failed_ = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace base

// Early return of a failed result from a function that returns a Result.
#define BASE_CONCAT_INNER(a, b) a##b
// The extra level makes __LINE__ expand to its number before ## pastes it.
#define BASE_CONCAT(a, b) BASE_CONCAT_INNER(a, b)

// expr is evaluated once, and the loop makes the macro a single statement, usable after an
// unbraced if. The error is moved out of expr's result even when that is a named variable.
#define TRY_STATUS(expr)                                                 \
    do {                                                                 \
        auto&& base_try_result_ = (expr);                                \
        if (!base_try_result_.ok()) return base_try_result_.take_error(); \
    } while (0)

// Expands to several statements so that lhs may declare a variable that lives on, as in
// TRY_ASSIGN(auto n, f()). It therefore cannot be the body of an unbraced if, and two uses in one
// scope need different lines.
#define TRY_ASSIGN(lhs, expr) TRY_ASSIGN_IMPL(BASE_CONCAT(base_try_, __LINE__), lhs, expr)
#define TRY_ASSIGN_IMPL(tmp, lhs, expr)           \
    auto tmp = (expr);                            \
    if (!tmp.ok()) return tmp.take_error();       \
    lhs = std::move(tmp).value()
