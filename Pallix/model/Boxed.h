/*
 * Wraps a unique_ptr so that an owning pointer behaves as a value. Copying allocates a separate T,
 * while moving only hands the pointer over and leaves the source empty. Assignments from a T or a
 * std::optional first build a temporary box and then move it in.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace pallix {

// An optional value kept on the heap: for large, rarely present members of records that are made
// by the thousand, so an absent one costs a pointer rather than the record's full size. Reads like
// std::optional and copies its value.
template <class T> class Boxed {
public:
    using value_type = T;

    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(const T& value)
        : m_value(std::make_unique<T>(value)) {}
    Boxed(T&& value)
        : m_value(std::make_unique<T>(std::move(value))) {}
    Boxed(const std::optional<T>& value) {
        if (value) {
            m_value = std::make_unique<T>(*value);
        }
    }
    // Only the contained value is moved: the source optional still reports a value afterwards, in
    // its moved-from state.
    Boxed(std::optional<T>&& value) {
        if (value) {
            m_value = std::make_unique<T>(std::move(*value));
        }
    }
    Boxed(const Boxed& other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    // Unlike std::optional, a moved-from box has no value.
    Boxed(Boxed&&) noexcept = default;

    Boxed& operator=(const Boxed& other) {
        if (this != &other) {
            // The copy is made before the old value is released, so a throwing copy leaves this
            // box as it was. References to the old value end here.
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        }
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        m_value.reset();
        return *this;
    }
    // The temporary is complete before the old value goes, so value may even refer to something
    // inside this box.
    Boxed& operator=(const T& value) { return *this = Boxed(value); }
    Boxed& operator=(T&& value) { return *this = Boxed(std::move(value)); }
    Boxed& operator=(const std::optional<T>& value) { return *this = Boxed(value); }
    Boxed& operator=(std::optional<T>&& value) { return *this = Boxed(std::move(value)); }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return bool(m_value); }
    // Needs a value: on an empty box this dereferences null. Use value() for a checked read.
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }
    T& value() {
        if (!m_value) {
            throw std::bad_optional_access();
        }
        return *m_value;
    }
    const T& value() const {
        if (!m_value) {
            throw std::bad_optional_access();
        }
        return *m_value;
    }
    // Returns a copy either way; the fallback is converted to T only when the box is empty.
    template <class U> T value_or(U&& fallback) const {
        return m_value ? *m_value : T(std::forward<U>(fallback));
    }
    template <class... A> T& emplace(A&&... args) {
        // The arguments may refer to the old value, which lives until the new one is built.
        m_value = std::make_unique<T>(std::forward<A>(args)...);
        return *m_value;
    }
    void reset() { m_value.reset(); }
    std::optional<T> toOptional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        // Both sides agree on presence here, so an empty a means both are empty and equal;
        // otherwise the contents decide, not the pointers.
        return !a || *a == *b;
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a; }

private:
    std::unique_ptr<T> m_value;
};

} // namespace pallix
