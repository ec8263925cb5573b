#pragma once
// The engine's own growable list and string, as the game lays them out and as the system and the
// simulated server share them. Their storage belongs to the engine's allocator, which the
// plug-in's operator new reaches: both sides allocate it with ::operator new and release it with
// ::operator delete, only through the routines below.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace vorelix::sdk {

// A growable array: `count` elements in use out of `capacity` at `elements`.
template <class T>
struct EngineList {
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    T* elements = nullptr;
};
static_assert(sizeof(EngineList<void*>) == 16);
static_assert(offsetof(EngineList<void*>, count) == 0);
static_assert(offsetof(EngineList<void*>, capacity) == 4);
static_assert(offsetof(EngineList<void*>, elements) == 8);

// Makes room for at least `wanted` elements (doubling, at least 4); false when out of memory or
// the list is damaged, the list unchanged. Elements must be trivially copyable.
template <class T>
bool EngineListReserve(EngineList<T>& list, std::int32_t wanted) noexcept {
    if (wanted <= list.capacity) {
        return true;
    }
    if (list.count < 0 || list.count > list.capacity || wanted < 0) {
        return false;
    }
    std::int64_t grown = list.capacity < 4 ? 4 : std::int64_t{list.capacity} * 2;
    if (grown < wanted) {
        grown = wanted;
    }
    if (grown > 0x7fffffff) {
        return false;
    }
    auto* storage =
        static_cast<T*>(::operator new(static_cast<std::size_t>(grown) * sizeof(T), std::nothrow));
    if (storage == nullptr) {
        return false;
    }
    if (list.count > 0) {
        std::memcpy(storage, list.elements, static_cast<std::size_t>(list.count) * sizeof(T));
    }
    ::operator delete(list.elements);
    list.elements = storage;
    list.capacity = static_cast<std::int32_t>(grown);
    return true;
}

template <class T>
bool EngineListAppend(EngineList<T>& list, const T& value) noexcept {
    if (list.count == 0x7fffffff || !EngineListReserve(list, list.count + 1)) {
        return false;
    }
    list.elements[list.count++] = value;
    return true;
}

template <class T>
void EngineListRelease(EngineList<T>& list) noexcept {
    ::operator delete(list.elements);
    list = EngineList<T>{};
}

// A NUL-terminated text; null is the empty text.
struct EngineString {
    char* text = nullptr;
};
static_assert(sizeof(EngineString) == 8);

inline bool EngineStringAssign(EngineString& string, std::string_view value) noexcept {
    auto* storage = static_cast<char*>(::operator new(value.size() + 1, std::nothrow));
    if (storage == nullptr) {
        return false;
    }
    if (!value.empty()) {
        std::memcpy(storage, value.data(), value.size());
    }
    storage[value.size()] = '\0';
    ::operator delete(string.text);
    string.text = storage;
    return true;
}

inline void EngineStringRelease(EngineString& string) noexcept {
    ::operator delete(string.text);
    string.text = nullptr;
}

}  // namespace vorelix::sdk
