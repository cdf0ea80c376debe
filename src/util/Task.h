#pragma once
// Tasks: code written top to bottom that waits without a nested event loop.
//
// A TTask is a C++20 coroutine. It waits with co_await for a time (Delay), for
// a signal of an object (Signal, SignalWhere: optionally with a time-out and a
// test of the signal's arguments), for a trigger the program fires (TTrigger),
// or for another task. While it waits, control is back in the application's
// own event loop; what ends the wait resumes the task on a later turn of that
// loop, never inside another wait and never inside the emitter of the signal.
// Any number of tasks can wait at once on one thread.
//
//   TTask<int> readOnce(TDeviceSession& s) {
//       if (!s.readAll()) co_return 1;
//       if (!co_await Signal(&s, &TDeviceSession::queueDrained, 5000)) co_return 2;  // timed out
//       co_await Delay(100);
//       co_return 0;
//   }
//
//   TTask<int> job = readOnce(session);  // nothing runs yet
//   job.start([&] { use(job.result()); });  // runs up to its first wait
//
// A task awaited by another (co_await readOnce(s)) runs as part of it.
//
// Lifetime: the handle owns the task. Destroying the handle, or cancel(), ends
// the task where it waits: its frame is destroyed, the destructors of its
// locals run and its waits are disarmed. A task whose awaited signal's sender
// is destroyed before the task goes on is cancelled the same way, so the code
// after a co_await never meets a dead sender. A cancel asked for while the task's own code runs (a
// slot it calls deletes its owner) takes effect when it next waits or ends.
//
// Parameters of a task function outlive the call only when taken by value:
// take references only to objects that outlive the task.

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kvtio {

template <typename T = void>
class TTask;

namespace task {

// What a started task and the tasks it awaits share.
struct TChain {
    std::coroutine_handle<> Root;  // the started task's frame; null once destroyed
    int Running = 0;               // > 0 while code of the chain runs
    bool Owned = true;             // the handle still exists
    bool CancelPending = false;    // a cancel asked for while the chain's code ran
    bool Finished = false;
    bool Cancelled = false;
    std::function<void()> OnEnd;
};

// Runs frame h of chain until it waits again or ends, then carries out a
// cancel or release asked for meanwhile.
void Resume(std::shared_ptr<TChain> chain, std::coroutine_handle<> h);
// Ends the chain where it waits (later, when its code runs now).
void Cancel(const std::shared_ptr<TChain>& chain);
// The handle is gone: the frame goes too (once its code is not running).
void Release(const std::shared_ptr<TChain>& chain);
// The started task reached its end.
void Finish(TChain& chain);
// Runs fn on a later turn of the calling thread's event loop.
void Post(std::function<void()> fn);

// One wait of one task: whom to resume. The awaitable disarms it when it goes.
struct TWake {
    std::weak_ptr<TChain> Chain;
    std::coroutine_handle<> Handle;
    bool Armed = false;   // a task waits
    bool Posted = false;  // its wake-up is on its way
    bool Gone = false;    // what it waits on died: cancel instead of resuming
};
// Wakes the waiting task on a later turn of the event loop (once; nothing when
// the wait is disarmed by then): it goes on, or is cancelled when Gone was set
// in the meantime.
void PostWake(const std::shared_ptr<TWake>& wake);

struct TPromiseBase {
    std::shared_ptr<TChain> Chain;
    std::coroutine_handle<> Continuation;  // the task awaiting this one

    std::suspend_always initial_suspend() const noexcept { return {}; }
    struct TFinal {
        bool await_ready() const noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) const noexcept {
            TPromiseBase& p = h.promise();
            if (p.Continuation) return p.Continuation;
            Finish(*p.Chain);
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    TFinal final_suspend() const noexcept { return {}; }
    // Nothing on the event loop's path throws (warnings, not exceptions).
    void unhandled_exception() const noexcept { std::terminate(); }
};

template <typename T>
struct TPromise : TPromiseBase {
    std::optional<T> Value;
    TTask<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& v) {
        Value.emplace(std::forward<U>(v));
    }
};

template <>
struct TPromise<void> : TPromiseBase {
    TTask<void> get_return_object() noexcept;
    void return_void() const noexcept {}
};

// Ties an awaitable's wake to the task that waits.
template <typename P>
void Arm(TWake& wake, std::coroutine_handle<P> h) {
    static_assert(std::is_base_of_v<TPromiseBase, P>, "only a TTask can wait this way");
    wake.Chain = h.promise().Chain;
    wake.Handle = h;
    wake.Armed = true;
    wake.Posted = false;
}

}  // namespace task

template <typename T>
class [[nodiscard]] TTask {
public:
    using promise_type = task::TPromise<T>;

    TTask() noexcept = default;
    explicit TTask(std::coroutine_handle<promise_type> h) noexcept : h_(h) {}
    TTask(TTask&& other) noexcept : h_(std::exchange(other.h_, {})), chain_(std::move(other.chain_)) {}
    TTask& operator=(TTask&& other) noexcept {
        if (this != &other) {
            release();
            h_ = std::exchange(other.h_, {});
            chain_ = std::move(other.chain_);
        }
        return *this;
    }
    TTask(const TTask&) = delete;
    TTask& operator=(const TTask&) = delete;
    ~TTask() { release(); }

    bool valid() const noexcept { return bool(h_); }
    bool isStarted() const noexcept { return bool(chain_); }
    bool isFinished() const noexcept { return chain_ && chain_->Finished; }
    bool isCancelled() const noexcept { return chain_ && chain_->Cancelled; }
    // Started and neither finished nor cancelled.
    bool isRunning() const noexcept { return chain_ && !chain_->Finished && !chain_->Cancelled; }

    // Runs the task up to its first wait. onEnd runs once when it finishes or
    // is cancelled (not when this handle is destroyed first).
    void start(std::function<void()> onEnd = {}) {
        if (!h_ || chain_) return;
        chain_ = std::make_shared<task::TChain>();
        chain_->Root = h_;
        chain_->OnEnd = std::move(onEnd);
        h_.promise().Chain = chain_;
        task::Resume(chain_, h_);
    }
    void cancel() {
        if (chain_) task::Cancel(chain_);
    }
    // The value of a finished task.
    template <typename U = T>
    std::enable_if_t<!std::is_void_v<U>, U&> result() {
        return *h_.promise().Value;
    }

    // The wait of a task for another: the awaited one runs as part of it.
    struct TAwait {
        std::coroutine_handle<promise_type> Child;
        bool await_ready() const noexcept { return !Child; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) const noexcept {
            static_assert(std::is_base_of_v<task::TPromiseBase, P>, "only a TTask can await a TTask");
            Child.promise().Chain = parent.promise().Chain;
            Child.promise().Continuation = parent;
            return Child;
        }
        T await_resume() const {
            if constexpr (!std::is_void_v<T>) return std::move(*Child.promise().Value);
        }
    };
    // Awaiting a task that was not started runs it as part of the awaiting one.
    TAwait operator co_await() && noexcept {
        return TAwait{chain_ ? std::coroutine_handle<promise_type>() : h_};
    }

private:
    void release() noexcept {
        if (!h_) return;
        if (chain_) {
            // A started task: its frame goes now, or once its code stops.
            chain_->OnEnd = nullptr;
            task::Release(chain_);
            chain_.reset();
        } else {
            // Never started, or awaited by a task whose frame is going: not running.
            h_.destroy();
        }
        h_ = {};
    }

    std::coroutine_handle<promise_type> h_;
    std::shared_ptr<task::TChain> chain_;
};

namespace task {
template <typename T>
TTask<T> TPromise<T>::get_return_object() noexcept {
    return TTask<T>(std::coroutine_handle<TPromise<T>>::from_promise(*this));
}
inline TTask<void> TPromise<void>::get_return_object() noexcept {
    return TTask<void>(std::coroutine_handle<TPromise<void>>::from_promise(*this));
}
}  // namespace task

// co_await Delay(ms): the task goes on after at least ms milliseconds, with
// the event loop running meanwhile; ms <= 0 goes on at once.
class [[nodiscard]] TDelay {
public:
    explicit TDelay(int ms) : ms_(ms) {}
    TDelay(const TDelay&) = delete;
    TDelay& operator=(const TDelay&) = delete;
    ~TDelay() {
        if (wake_) wake_->Armed = false;
    }

    bool await_ready() const noexcept { return ms_ <= 0; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) {
        wake_ = std::make_shared<task::TWake>();
        task::Arm(*wake_, h);
        deadline_ = QDeadlineTimer(ms_, Qt::PreciseTimer);
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { elapsed(); });
        timer_->start(ms_);
    }
    void await_resume() const noexcept {}

private:
    void elapsed();

    int ms_;
    QDeadlineTimer deadline_;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<task::TWake> wake_;
};

inline TDelay Delay(int ms) {
    return TDelay(ms);
}

// A one-shot event the program fires and one task awaits:
//
//   TTrigger allDone;
//   ... connect(..., [&] { if (--open == 0) allDone.fire(); });
//   if (open > 0) co_await allDone;
class TTrigger {
public:
    TTrigger() = default;
    TTrigger(const TTrigger&) = delete;
    TTrigger& operator=(const TTrigger&) = delete;
    ~TTrigger() {
        if (wake_) wake_->Armed = false;
    }

    // Wakes the waiting task on a later turn of the event loop (a task that
    // awaits later goes on at once).
    void fire() {
        if (fired_) return;
        fired_ = true;
        if (wake_) task::PostWake(wake_);
    }
    bool fired() const noexcept { return fired_; }

    bool await_ready() const noexcept { return fired_; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) {
        wake_ = std::make_shared<task::TWake>();
        task::Arm(*wake_, h);
    }
    void await_resume() const noexcept {}

private:
    bool fired_ = false;
    std::shared_ptr<task::TWake> wake_;
};

// A wait for one emission of a signal, armed from its creation: an emission
// between the creation and the co_await is kept, so that a wait can be made
// before the call that may emit at once.
//
//   auto up = Signal(&session, &TDeviceSession::connectFinished);
//   session.connectTcp(host, port);      // may emit at once
//   if (co_await up) use(std::get<0>(*up.arguments()));
//
// co_await gives true for an emission, false when the time-out (counted from
// the co_await, 0: none) ran out first. The sender's destruction before the
// task goes on cancels the task instead, so the code after the co_await always
// finds the sender alive.
template <typename... Args>
class [[nodiscard]] TSignalWait {
public:
    using TArgs = std::tuple<std::decay_t<Args>...>;
    using TAccept = std::function<bool(const std::decay_t<Args>&...)>;

    template <typename Sender, typename Class>
    TSignalWait(const Sender* sender, void (Class::*signal)(Args...), TAccept accept, int timeoutMs)
        : accept_(std::move(accept)), timeoutMs_(timeoutMs), wake_(std::make_shared<task::TWake>()) {
        if (!sender) {
            wake_->Gone = true;
            return;
        }
        emitted_ =
            QObject::connect(sender, signal, [this](const std::decay_t<Args>&... a) { emitted(a...); });
        died_ = QObject::connect(sender, &QObject::destroyed, [this] { senderDied(); });
    }
    TSignalWait(const TSignalWait&) = delete;
    TSignalWait& operator=(const TSignalWait&) = delete;
    ~TSignalWait() {
        wake_->Armed = false;
        stopListening();
        QObject::disconnect(died_);
    }

    bool fired() const noexcept { return bool(args_); }
    // The arguments of the emission that ended the wait.
    const std::optional<TArgs>& arguments() const noexcept { return args_; }

    bool await_ready() const noexcept { return fired() && !wake_->Gone; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) {
        task::Arm(*wake_, h);
        if (wake_->Gone) {
            task::PostWake(wake_);
            return;
        }
        if (timeoutMs_ > 0) {
            timer_ = std::make_unique<QTimer>();
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_.get(), &QTimer::timeout, [this] {
                stopListening();
                task::PostWake(wake_);
            });
            timer_->start(timeoutMs_);
        }
    }
    bool await_resume() const noexcept { return fired(); }

private:
    void emitted(const std::decay_t<Args>&... a) {
        if (args_ || (accept_ && !accept_(a...))) return;
        args_.emplace(a...);
        stopListening();
        task::PostWake(wake_);
    }
    // Watched until the wait is over: a wake-up on its way turns into a cancel.
    void senderDied() {
        wake_->Gone = true;
        stopListening();
        task::PostWake(wake_);
    }
    // No more emissions, no time-out (the timer object itself goes with the
    // wait: this may run inside its own time-out).
    void stopListening() {
        QObject::disconnect(emitted_);
        if (timer_) timer_->stop();
    }

    TAccept accept_;
    int timeoutMs_;
    std::optional<TArgs> args_;
    QMetaObject::Connection emitted_;
    QMetaObject::Connection died_;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<task::TWake> wake_;
};

// co_await Signal(sender, &Class::signal[, timeoutMs]): the next emission.
template <typename Sender, typename Class, typename... Args>
TSignalWait<Args...> Signal(const Sender* sender, void (Class::*signal)(Args...), int timeoutMs = 0) {
    return TSignalWait<Args...>(sender, signal, {}, timeoutMs);
}

// co_await SignalWhere(sender, &Class::signal, accept[, timeoutMs]): the next
// emission accept(arguments...) says yes to. accept runs at each emission,
// inside the emitter: it may note what it sees, and must not wait.
template <typename Sender, typename Class, typename... Args, typename Accept>
TSignalWait<Args...> SignalWhere(const Sender* sender, void (Class::*signal)(Args...), Accept accept,
                                 int timeoutMs = 0) {
    return TSignalWait<Args...>(sender, signal, std::move(accept), timeoutMs);
}

}  // namespace kvtio
