#pragma once
// Starting the program's own executable again (re-selection of the model).

#include <QStringList>

namespace kvtio {

// Starts this program's executable again, detached, with args, in the current
// working folder. False when it could not be started.
bool StartOwnExecutable(const QStringList& args);

}  // namespace kvtio
