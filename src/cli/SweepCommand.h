#pragma once
// kvtio-cli sweep and set-address: commissioning modules whose line settings
// or address were forgotten.

#include <QString>
#include <QTextStream>

#include "cli/CliOptions.h"
#include "util/Task.h"

namespace kvtio::cli {

// Runs the sweep or set-address command of options; the exit status.
TTask<int> RunSweepCommand(const CliOptions& options, QTextStream& out, QTextStream& err);
// The help of the sweep or set-address command.
QString SweepCommandHelp(Command c);

}  // namespace kvtio::cli
