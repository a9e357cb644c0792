// PAGEALLOC<T>: a standard allocator for large arrays that live a short while. An array of
// PAGEALLOC_MIN bytes or more takes pages of its own, given back to the system when it is
// freed, so it leaves no hole in the heap where long-lived data lies; a smaller one comes
// from malloc. Throws std::bad_alloc as the standard allocator does.
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdlib.h>
#include <new>

enum { PAGEALLOC_MIN = 65536 };

template <class T>
struct PAGEALLOC
{
    typedef T value_type;

    PAGEALLOC() = default;
    template <class U>
    PAGEALLOC(const PAGEALLOC<U>&)
    {
    }

    T* allocate(size_t n)
    {
        if (n > (size_t)-1 / sizeof(T))
            throw std::bad_alloc();
        size_t bytes = n * sizeof(T);
        void* p = bytes >= PAGEALLOC_MIN
                      ? VirtualAlloc(NULL, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                      : malloc(bytes ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
        return (T*)p;
    }

    void deallocate(T* p, size_t n)
    {
        if (n * sizeof(T) >= PAGEALLOC_MIN)
            VirtualFree(p, 0, MEM_RELEASE);
        else
            free(p);
    }
};

template <class T, class U>
bool operator==(const PAGEALLOC<T>&, const PAGEALLOC<U>&)
{
    return true;
}

template <class T, class U>
bool operator!=(const PAGEALLOC<T>&, const PAGEALLOC<U>&)
{
    return false;
}
