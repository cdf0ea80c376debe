// Replay driver for the fuzz targets in the normal (gcc) build: runs the target
// over every file of the given corpus folders (or single files), then over a
// fixed number of deterministic mutations of each seed, so that the seeds and
// every reproducer kept with them stay regression tests and a small share of
// fuzzing happens on every test run.
//
//   fuzz_replay_<target> [--mutations N] <folder or file>...
//
// An input that breaks an invariant aborts the run; its bytes are printed in
// hexadecimal first, so that it can be added to the corpus once fixed.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

// The input under test, for the crash report.
const Bytes* g_current = nullptr;
const char* g_origin = "";

void writeAll(const char* s, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(2, s, n);
        if (w <= 0) return;
        s += w;
        n -= size_t(w);
    }
}

void onFatalSignal(int sig) {
    // Only async-signal-safe calls here.
    static const char digits[] = "0123456789abcdef";
    writeAll("\nfuzz replay: input that failed (", 33);
    writeAll(g_origin, std::strlen(g_origin));
    writeAll("), hex:\n", 8);
    if (g_current) {
        char pair[2];
        for (uint8_t b : *g_current) {
            pair[0] = digits[b >> 4];
            pair[1] = digits[b & 15];
            writeAll(pair, 2);
        }
    }
    writeAll("\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool readFile(const std::filesystem::path& p, Bytes& out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void run(const Bytes& input, const char* origin) {
    g_current = &input;
    g_origin = origin;
    // A copy of exactly the input's size, so that a read past its end is caught
    // by the sanitizers the way libFuzzer catches it.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
    if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
    g_current = nullptr;
}

Bytes mutate(const Bytes& seed, const std::vector<Bytes>& all, std::mt19937& rng) {
    Bytes b = seed;
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        const size_t n = b.size();
        switch (rng() % 7) {
            case 0:  // flip one bit
                if (n) b[rng() % n] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:  // set one byte, often to a boundary value
                if (n) {
                    static const uint8_t special[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '\n', '=', '[', ' ', '%'};
                    b[rng() % n] = (rng() & 1) ? uint8_t(rng()) : special[rng() % sizeof special];
                }
                break;
            case 2:  // insert a byte
                b.insert(b.begin() + std::ptrdiff_t(n ? rng() % (n + 1) : 0), uint8_t(rng()));
                break;
            case 3:  // delete a run
                if (n) {
                    const size_t at = rng() % n;
                    const size_t len = 1 + rng() % std::min<size_t>(8, n - at);
                    b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + len));
                }
                break;
            case 4:  // duplicate a run
                if (n) {
                    const size_t at = rng() % n;
                    const size_t len = 1 + rng() % std::min<size_t>(32, n - at);
                    const Bytes run(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + len));
                    b.insert(b.begin() + std::ptrdiff_t(rng() % (n + 1)), run.begin(), run.end());
                }
                break;
            case 5:  // cut the end
                if (n) b.resize(rng() % n);
                break;
            default: {  // splice in the tail of another seed
                const Bytes& other = all[rng() % all.size()];
                const size_t at = n ? rng() % n : 0;
                b.resize(at);
                const size_t from = other.empty() ? 0 : rng() % other.size();
                b.insert(b.end(), other.begin() + std::ptrdiff_t(from), other.end());
                break;
            }
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, onFatalSignal);
    std::signal(SIGSEGV, onFatalSignal);
    std::signal(SIGBUS, onFatalSignal);
    std::signal(SIGFPE, onFatalSignal);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    int mutations = 0;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mutations" && i + 1 < argc) {
            mutations = std::atoi(argv[++i]);
            continue;
        }
        std::error_code ec;
        if (std::filesystem::is_directory(a, ec)) {
            for (const auto& e : std::filesystem::directory_iterator(a, ec))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(a, ec)) {
            files.push_back(a);
        } else {
            std::fprintf(stderr, "fuzz replay: no such file or folder: %s\n", a.c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs given\n");
        return 2;
    }

    std::vector<Bytes> seeds;
    for (const auto& p : files) {
        Bytes b;
        if (!readFile(p, b)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", p.c_str());
            return 2;
        }
        run(b, p.c_str());
        seeds.push_back(std::move(b));
    }

    std::mt19937 rng(20240607u);
    size_t runs = seeds.size();
    for (size_t s = 0; s < seeds.size(); ++s) {
        const std::string origin = "mutation of " + files[s].string();
        for (int m = 0; m < mutations; ++m) {
            run(mutate(seeds[s], seeds, rng), origin.c_str());
            ++runs;
        }
    }
    std::printf("fuzz replay: %zu seed(s), %zu run(s), all passed\n", seeds.size(), runs);
    return 0;
}
