// A buffer that ends exactly at a page boundary, followed by an inaccessible
// page, so any write past its end faults at once.
#ifndef EIS_TESTS_GUARDED_BUFFER_H
#define EIS_TESTS_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace eis_test {

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes, uint8_t fill = 0xA5);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    void *data() const { return data_; }
    int16_t *as_i16() const { return static_cast<int16_t *>(data_); }
    size_t size() const { return size_; }
    void fill(uint8_t value);

private:
    void *mapping_ = nullptr;
    size_t mapping_size_ = 0;
    void *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace eis_test

#endif
