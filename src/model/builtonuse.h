#pragma once

#include <atomic>
#include <mutex>
#include <utility>

// A value derived from other data on first use. The window reads one map
// from several threads (list, export, workers), so whichever thread asks
// first builds it, once; the others wait for that build instead of running
// their own over the same memory. Copies are taken under the source's lock.
template <typename T>
class BuiltOnUse
{
public:
    BuiltOnUse() = default;
    BuiltOnUse(const BuiltOnUse &other) { *this = other; }
    BuiltOnUse(BuiltOnUse &&other) noexcept { *this = std::move(other); }

    BuiltOnUse &operator=(const BuiltOnUse &other)
    {
        if (this != &other) {
            std::scoped_lock lock(m_lock, other.m_lock);
            m_value = other.m_value;
            m_built.store(other.m_built.load(std::memory_order_relaxed), std::memory_order_release);
        }
        return *this;
    }

    BuiltOnUse &operator=(BuiltOnUse &&other) noexcept
    {
        if (this != &other) {
            std::scoped_lock lock(m_lock, other.m_lock);
            m_value = std::move(other.m_value);
            m_built.store(other.m_built.load(std::memory_order_relaxed), std::memory_order_release);
            other.m_built.store(false, std::memory_order_release);
        }
        return *this;
    }

    // The value, filled by `build(value)` when not built yet.
    template <typename Build>
    const T &Get(Build &&build) const
    {
        if (!m_built.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_lock);
            if (!m_built.load(std::memory_order_relaxed)) {
                build(m_value);
                m_built.store(true, std::memory_order_release);
            }
        }
        return m_value;
    }

    // The next Get builds again. Only while no other thread reads.
    void Reset() { m_built.store(false, std::memory_order_release); }

private:
    mutable T m_value;
    mutable std::atomic<bool> m_built{false};
    mutable std::mutex m_lock;
};
