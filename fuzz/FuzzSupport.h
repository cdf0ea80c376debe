#pragma once
// Shared pieces of the fuzz targets: a reader that takes sizes, choices and
// bytes from the input, and an invariant check that stops the run loudly so
// that libFuzzer (and the replay driver under ctest) report the input.

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kvtio::fuzz {

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define KVTIO_FUZZ_CHECK(cond)                                                      \
    do {                                                                            \
        if (!(cond)) ::kvtio::fuzz::CheckFailed(#cond, __FILE__, __LINE__);         \
    } while (0)

// Consumes the input from the front. Once the input is used up every call
// gives zeros and empty arrays, so targets never read past the end.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    bool empty() const { return left_ == 0; }
    size_t remaining() const { return left_; }

    uint8_t byte() {
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }
    uint16_t u16() {
        const uint16_t hi = byte();
        return uint16_t(hi << 8 | byte());
    }
    // Up to n bytes (fewer at the end of the input).
    QByteArray bytes(size_t n) {
        n = std::min(n, left_);
        QByteArray out(reinterpret_cast<const char*>(p_), qsizetype(n));
        p_ += n;
        left_ -= n;
        return out;
    }
    QByteArray rest() { return bytes(left_); }

private:
    const uint8_t* p_;
    size_t left_;
};

}  // namespace kvtio::fuzz
