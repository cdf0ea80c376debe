#include "util/Task.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace kvtio {

namespace task {

namespace {

// The frame goes; the chain lives on in whoever still holds it.
void destroyRoot(TChain& chain) {
    if (std::coroutine_handle<> h = std::exchange(chain.Root, {})) h.destroy();
}

void notifyEnd(TChain& chain) {
    if (std::function<void()> f = std::exchange(chain.OnEnd, {})) f();
}

// The object posted calls go to on each thread: it lives as long as the thread.
QObject* dispatcher() {
    thread_local std::unique_ptr<QObject> object;
    if (!object) object = std::make_unique<QObject>();
    return object.get();
}

}  // namespace

void Resume(std::shared_ptr<TChain> chain, std::coroutine_handle<> h) {
    if (!chain->Root) return;
    ++chain->Running;
    h.resume();
    if (--chain->Running > 0) return;
    if (chain->CancelPending) {
        chain->CancelPending = false;
        if (!chain->Finished && chain->Root) {
            chain->Cancelled = true;
            destroyRoot(*chain);
            notifyEnd(*chain);
        }
    }
    if (!chain->Owned) destroyRoot(*chain);
}

void Cancel(const std::shared_ptr<TChain>& chain) {
    if (!chain->Root || chain->Finished || chain->Cancelled) return;
    if (chain->Running > 0) {
        chain->CancelPending = true;
        return;
    }
    chain->Cancelled = true;
    const std::shared_ptr<TChain> keep = chain;
    destroyRoot(*keep);
    notifyEnd(*keep);
}

void Release(const std::shared_ptr<TChain>& chain) {
    chain->Owned = false;
    chain->OnEnd = nullptr;
    if (chain->Running > 0) return;  // Resume destroys it once the code stops
    const std::shared_ptr<TChain> keep = chain;
    destroyRoot(*keep);
}

void Finish(TChain& chain) {
    chain.Finished = true;
    notifyEnd(chain);
}

void Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(dispatcher(), std::move(fn), Qt::QueuedConnection);
}

void PostWake(const std::shared_ptr<TWake>& wake) {
    if (!wake->Armed || wake->Posted) return;
    wake->Posted = true;
    Post([wake] {
        if (!wake->Armed) return;
        wake->Armed = false;
        std::shared_ptr<TChain> chain = wake->Chain.lock();
        if (!chain) return;
        if (wake->Gone)
            Cancel(chain);
        else
            Resume(std::move(chain), wake->Handle);
    });
}

}  // namespace task

void TDelay::elapsed() {
    // A precise timer may still come a little early: wait out the rest.
    if (!deadline_.hasExpired()) {
        timer_->start(int(std::max<qint64>(1, deadline_.remainingTime())));
        return;
    }
    task::PostWake(wake_);
}

}  // namespace kvtio
