/*
 * Waits until the session allows a write before building it, then queues it with the device id
 * current at that moment.
 */
#include "ui/params/ConfigWrite.h"

#include <QPointer>

#include "config/SessionWrites.h"
#include "device/DeviceSession.h"

namespace kvtio {

bool QueueConfigWrite(TDeviceSession* session, std::function<TEncoded(uint8_t devId)> make) {
    if (!session) return false;
    QPointer<TDeviceSession> guard(session);
    return session->whenWritable([guard, make = std::move(make)] {
        // The session may be gone by then; the guard turns the late call into nothing.
        if (!guard) return;
        const TEncoded e = make(uint8_t(guard->link()->curDevId()));
        if (e.Status == TEncodeStatus::Refused) {
            if (!e.Warning.isEmpty()) guard->warn(e.Warning);
            return;
        }
        if (!e.ok()) return;
        QueueWrite(*guard, e.Request);
    });
}

}  // namespace kvtio
