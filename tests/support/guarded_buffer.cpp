/*
 * Places the buffer against the end of an anonymous mapping whose last page is made inaccessible,
 * and unmaps the whole on destruction.
 */
#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace eis_test {

GuardedBuffer::GuardedBuffer(size_t bytes, uint8_t fill_value) : size_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. With 4096-byte pages, 5000 bytes take 2 data pages, the guard
    // starts at offset 8192 and data_ at 3192.
    const size_t data_pages = (bytes + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    mapping_ =
        mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    char *guard = static_cast<char *>(mapping_) + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = guard - bytes;
    fill(fill_value);
}

GuardedBuffer::~GuardedBuffer() {
    if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
}

void GuardedBuffer::fill(uint8_t value) { std::memset(data_, value, size_); }

}  // namespace eis_test
