// Memory helpers of the C API. An allocation failure ends the process with a message: the
// plug-ins use what these return without a check, so handing them NULL would only move the crash.
#include <kaleon/kaleon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void out_of_memory(size_t nbytes)
{
    std::fprintf(stderr, "kaleon: out of memory allocating %zu bytes\n", nbytes);
    std::abort();
}

} // namespace

extern "C" {

void* kal_mem_malloc(size_t nbytes)
{
    void* p = std::malloc(nbytes ? nbytes : 1);
    if (!p)
        out_of_memory(nbytes);
    return p;
}

void* kal_mem_malloc0(size_t nbytes)
{
    void* p = std::calloc(1, nbytes ? nbytes : 1);
    if (!p)
        out_of_memory(nbytes);
    return p;
}

void* kal_mem_realloc(void* ptr, size_t nbytes)
{
    void* p = std::realloc(ptr, nbytes ? nbytes : 1);
    if (!p)
        out_of_memory(nbytes);
    return p;
}

void kal_mem_free(void* ptr)
{
    std::free(ptr);
}

char* kal_strdup(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    return static_cast<char*>(std::memcpy(kal_mem_malloc(n), text, n));
}

void* kal_mem_copy(void* dest, const void* src, size_t nbytes)
{
    if (nbytes == 0)
        return dest;
    return std::memmove(dest, src, nbytes);
}

void* kal_mem_set(void* dest, int byte, size_t nbytes)
{
    if (nbytes == 0)
        return dest;
    return std::memset(dest, byte, nbytes);
}

} // extern "C"
