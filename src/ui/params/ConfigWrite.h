#pragma once
// The report and logic controls send their writes through the session: the
// session decides when a write may go (link open, device chosen, a network
// connection made first), and the frame is built then, with the device id of
// that moment.

#include <functional>

#include "config/ConfigText.h"

namespace kvtio {

class TDeviceSession;

// Builds the write with make(current device id) once the session allows a
// write, and queues it behind whatever waits (sent at once when the line is
// idle). A refusal with a warning goes to the session's log; nothing is sent.
// False when the session refused at once (its own warning is in the log).
bool QueueConfigWrite(TDeviceSession* session, std::function<TEncoded(uint8_t devId)> make);

}  // namespace kvtio
