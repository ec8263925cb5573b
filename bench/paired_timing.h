#pragma once
// What the benchmarks that time the system against the same work done raw share: the clock both
// blocks of an iteration read, a duration in nanoseconds, and the raw reads and writes of a
// field at a byte offset that stand in for the system's own.

#include <chrono>
#include <cstdint>
#include <cstring>

namespace vorelix::bench {

using Clock = std::chrono::steady_clock;

inline double Nanoseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::nano>(duration).count();
}

template <class T>
T ReadAt(const void* object, std::int64_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(object) + offset, sizeof(value));
    return value;
}

template <class T>
void WriteAt(void* object, std::int64_t offset, const T& value) {
    std::memcpy(static_cast<std::uint8_t*>(object) + offset, &value, sizeof(value));
}

}  // namespace vorelix::bench
