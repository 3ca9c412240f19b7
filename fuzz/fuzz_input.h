// The harnesses' reader of fuzz input bytes.
//
// It takes values exactly as libFuzzer's FuzzedDataProvider does (integers
// from the end of the input, byte runs from the front, the same range
// reduction and the same float construction), so an input kept in a corpus
// means the same frames and set-up records whether the harness runs under
// libFuzzer (clang) or in the suite's replay (any compiler, where that
// header does not exist).  Only the members the harnesses use are here; the
// names are FuzzedDataProvider's, so its documentation applies.
#ifndef EIS_FUZZ_FUZZ_INPUT_H
#define EIS_FUZZ_FUZZ_INPUT_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace eis_fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), remaining_(size) {}

    size_t remaining_bytes() const { return remaining_; }

    // Up to num_bytes from the front; fewer when the input ends first.
    template <class T>
    std::vector<T> ConsumeBytes(size_t num_bytes) {
        static_assert(sizeof(T) == 1, "byte-sized element type required");
        num_bytes = std::min(num_bytes, remaining_);
        std::vector<T> out(num_bytes);
        if (num_bytes != 0) std::memcpy(out.data(), data_, num_bytes);
        data_ += num_bytes;
        remaining_ -= num_bytes;
        return out;
    }

    // A value in [min, max] from as many bytes off the end as the range
    // needs; min once the input is used up.
    template <class T>
    T ConsumeIntegralInRange(T min, T max) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
        if (min > max) std::abort();
        const uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
        uint64_t result = 0;
        size_t offset = 0;
        while (offset < sizeof(T) * CHAR_BIT && (range >> offset) > 0 && remaining_ != 0) {
            --remaining_;
            result = (result << CHAR_BIT) | data_[remaining_];
            offset += CHAR_BIT;
        }
        if (range != std::numeric_limits<uint64_t>::max()) result = result % (range + 1);
        return static_cast<T>(static_cast<uint64_t>(min) + result);
    }

    template <class T>
    T ConsumeIntegral() {
        return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    bool ConsumeBool() { return (ConsumeIntegral<uint8_t>() & 1u) != 0; }

    // Any finite value of T, built as FuzzedDataProvider builds it: a half
    // chosen by one byte when the full range would overflow, then a
    // fraction of it.
    template <class T>
    T ConsumeFloatingPoint() {
        static_assert(std::is_floating_point_v<T>);
        constexpr T min = std::numeric_limits<T>::lowest();
        constexpr T max = std::numeric_limits<T>::max();
        T range = .0;
        T result = min;
        constexpr T zero(.0);
        if (max > zero && min < zero && max > min + std::numeric_limits<T>::max()) {
            // In double, as the original computes it, also for float.
            range = static_cast<T>((max / 2.0) - (min / 2.0));
            if (ConsumeBool()) result += range;
        } else {
            range = max - min;
        }
        return result + range * probability<T>();
    }

private:
    // A fraction in [0, 1] from a 32-bit word (float) or a 64-bit word.
    template <class T>
    T probability() {
        using word_t = std::conditional_t<(sizeof(T) <= sizeof(uint32_t)), uint32_t, uint64_t>;
        T result = static_cast<T>(ConsumeIntegral<word_t>());
        result /= static_cast<T>(std::numeric_limits<word_t>::max());
        return result;
    }

    const uint8_t *data_;
    size_t remaining_;
};

}  // namespace eis_fuzz

#endif  // EIS_FUZZ_FUZZ_INPUT_H
