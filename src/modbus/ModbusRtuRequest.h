#pragma once
// What travels with a request through the master.

#include <memory>
#include <utility>

namespace kvtio {

// What the submitter of a request keeps with it to route the answer (the grid
// row, the block, the output). The request owns it; the master never looks
// inside. Only the type it was made from gets it back (as<T>), without a
// dynamic cast: the queue is read after every step.
class TRequestIntent {
public:
    TRequestIntent() = default;
    template <class T>
    explicit TRequestIntent(std::unique_ptr<T> p) : p_(p.release()), delete_(&destroy<T>), tag_(&tagOf<T>) {}
    TRequestIntent(TRequestIntent&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), delete_(o.delete_), tag_(std::exchange(o.tag_, nullptr)) {}
    TRequestIntent& operator=(TRequestIntent&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
            delete_ = o.delete_;
            tag_ = std::exchange(o.tag_, nullptr);
        }
        return *this;
    }
    TRequestIntent(const TRequestIntent&) = delete;
    TRequestIntent& operator=(const TRequestIntent&) = delete;
    ~TRequestIntent() { reset(); }

    // What was kept, when it is a T; nullptr otherwise (or when nothing was).
    template <class T>
    T* as() const {
        return tag_ == &tagOf<T> ? static_cast<T*>(p_) : nullptr;
    }
    bool isEmpty() const { return p_ == nullptr; }

private:
    void reset() {
        if (p_) delete_(p_);
        p_ = nullptr;
        tag_ = nullptr;
    }
    template <class T>
    static void destroy(void* p) {
        delete static_cast<T*>(p);
    }
    template <class T>
    static constexpr char tagOf = 0;

    void* p_ = nullptr;
    void (*delete_)(void*) = nullptr;
    const void* tag_ = nullptr;
};

}  // namespace kvtio
