#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// An allocator for the map's big arrays (millions of entries). Arrays of
// 2 MiB and more get memory of their own with transparent huge pages: a
// million-player table then costs a few hundred page faults instead of tens
// of thousands. Smaller arrays come from the ordinary heap.
template <typename T>
class BigArrayAllocator
{
public:
    using value_type = T;

    BigArrayAllocator() = default;
    template <typename U>
    BigArrayAllocator(const BigArrayAllocator<U> &) noexcept
    {
    }

    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
#if defined(__linux__)
        if (bytes >= kHuge) {
            // Mapped with room to start on a huge-page boundary; the rest is given back.
            const size_t size = roundUp(bytes);
            void *p = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            char *base = static_cast<char *>(p);
            char *aligned = reinterpret_cast<char *>((reinterpret_cast<size_t>(base) + kHuge - 1) & ~(kHuge - 1));
            if (aligned > base)
                munmap(base, size_t(aligned - base));
            if (char *tail = aligned + size; tail < base + size + kHuge)
                munmap(tail, size_t(base + size + kHuge - tail));
            madvise(aligned, size, MADV_HUGEPAGE);
            return reinterpret_cast<T *>(aligned);
        }
#endif
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T *p, size_t n) noexcept
    {
#if defined(__linux__)
        if (n * sizeof(T) >= kHuge) {
            munmap(p, roundUp(n * sizeof(T)));
            return;
        }
#endif
        std::allocator<T>().deallocate(p, n);
    }

    template <typename U>
    bool operator==(const BigArrayAllocator<U> &) const noexcept
    {
        return true;
    }

private:
    static constexpr size_t kHuge = size_t(2) << 20;
    static size_t roundUp(size_t bytes) { return (bytes + kHuge - 1) & ~(kHuge - 1); }
};

template <typename T>
using BigArray = std::vector<T, BigArrayAllocator<T>>;

// Bytes left uninitialised (a file is read into them), from the same memory
// as the big arrays.
class BigBuffer
{
public:
    BigBuffer() = default;
    explicit BigBuffer(size_t size) : m_data(BigArrayAllocator<char>().allocate(size)), m_size(size) {}
    BigBuffer(const BigBuffer &) = delete;
    BigBuffer &operator=(const BigBuffer &) = delete;
    BigBuffer(BigBuffer &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {
    }
    BigBuffer &operator=(BigBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~BigBuffer()
    {
        if (m_data)
            BigArrayAllocator<char>().deallocate(m_data, m_size);
    }

    char *data() { return m_data; }
    size_t size() const { return m_size; }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
};
