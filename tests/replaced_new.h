// The test program's own allocation functions, for a test that fails or counts allocations:
// every operator new of the library comes to test_allocate() and every operator delete to
// test_release(), which the including test defines. Include it in one file of a program only.
#pragma once

#include <cstddef>
#include <new>

// Memory of `size` bytes (at least one), or null for an allocation that fails.
void* test_allocate(std::size_t size) noexcept;
// Gives back what test_allocate() gave; null is nothing.
void test_release(void* memory) noexcept;

void* operator new(std::size_t size) {
    if (void* memory = test_allocate(size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return test_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return test_allocate(size);
}
void operator delete(void* memory) noexcept {
    test_release(memory);
}
void operator delete[](void* memory) noexcept {
    test_release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    test_release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    test_release(memory);
}
