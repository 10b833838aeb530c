/*
 * Keeps a raw memory block behind a reference count, with a flag that tells whether the block is
 * freed along with the object. The C functions forward to the C++ methods and tolerate a null
 * buffer; the constructors among them release the smart pointer, so a C caller holds a raw pointer
 * and gives it back through kal_buffer_unref.
 */
#include <kaleon/kaleon.hpp>

#include <cstring>

namespace KN {

BufferPtr Buffer::create()
{
    return BufferPtr::adopt(new Buffer());
}

BufferPtr Buffer::wrap(void* data, std::size_t size, bool own)
{
    auto* b = new Buffer();
    b->m_data = data;
    b->m_size = data ? size : 0;
    // An owned block ends in kal_mem_free, so it must come from the malloc family.
    b->m_own = own && data;
    return BufferPtr::adopt(b);
}

BufferPtr Buffer::allocate(std::size_t size)
{
    return wrap(kal_mem_malloc0(size), size, true);
}

Buffer::~Buffer()
{
    if (m_own)
        kal_mem_free(m_data);
}

void Buffer::set(void* data, std::size_t size)
{
    // Passing the block already held must not free it, or m_data would dangle.
    if (m_own && m_data != data)
        kal_mem_free(m_data);
    m_data = data;
    m_size = data ? size : 0;
    // A block set here is never freed by the buffer, so the caller must keep it alive.
    m_own = false;
}

void* Buffer::get_data() const
{
    return m_data;
}

std::size_t Buffer::get_size() const
{
    return m_size;
}

void Buffer::ref()
{
    ++m_refcount;
}

void Buffer::unref()
{
    if (--m_refcount == 0)
        delete this;
}

} // namespace KN

extern "C" {

KalBuffer* kal_buffer_new(void)
{
    return KN::Buffer::create().release();
}

KalBuffer* kal_buffer_new_wrap_data(void* data, size_t nbytes, int own)
{
    return KN::Buffer::wrap(data, nbytes, own != 0).release();
}

KalBuffer* kal_buffer_new_allocate(size_t nbytes)
{
    return KN::Buffer::allocate(nbytes).release();
}

void* kal_buffer_get_data(KalBuffer* buffer)
{
    return buffer ? buffer->get_data() : nullptr;
}

size_t kal_buffer_get_size(const KalBuffer* buffer)
{
    return buffer ? buffer->get_size() : 0;
}

void kal_buffer_set_data(KalBuffer* buffer, void* data, size_t nbytes)
{
    if (buffer)
        buffer->set(data, nbytes);
}

void kal_buffer_ref(KalBuffer* buffer)
{
    if (buffer)
        buffer->ref();
}

void kal_buffer_unref(KalBuffer* buffer)
{
    if (buffer)
        buffer->unref();
}

} // extern "C"
