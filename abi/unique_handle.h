// One owner for a handle that a C library hands out and one of its functions releases: moved, never copied,
// released by the destructor, never by hand. The OS layer and the libraries name their own kinds with it.
#pragma once

#include <utility>

template <typename T, auto Release> class UniqueHandle {
public:
    UniqueHandle() = default;
    // Takes over a reference that the caller owns (a "transfer full" result).
    explicit UniqueHandle(T* handle) : handle_(handle) { }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) { }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle()
    {
        if (handle_)
            Release(handle_);
    }

    T* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    T* handle_ = nullptr;
};
