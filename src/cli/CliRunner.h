#pragma once
// Runs one kvtio-cli command over the device engine.

#include <QTextStream>

#include "cli/CliOptions.h"

namespace kvtio::cli {

// Exit statuses.
inline constexpr int ExitOk = 0, ExitDevice = 1, ExitUsage = 2;

// Carries out the command; results go to out, messages to err. Needs a
// QCoreApplication. Returns the exit status.
int RunCli(const CliOptions& options, QTextStream& out, QTextStream& err);

}  // namespace kvtio::cli
