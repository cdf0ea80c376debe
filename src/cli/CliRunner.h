#pragma once
// Runs one kvtio-cli command over the device engine.

#include <QTextStream>

#include "cli/CliOptions.h"
#include "util/Task.h"

namespace kvtio::cli {

// Exit statuses.
inline constexpr int ExitOk = 0, ExitDevice = 1, ExitUsage = 2;

// Carries out the command; results go to out, messages to err. A task that
// ends with the exit status; the application's event loop runs it (out and
// err must outlive it).
TTask<int> RunCli(CliOptions options, QTextStream& out, QTextStream& err);

// Makes the language of lang ("zh", "en", or empty for the locale
// environment) current for captions, labels and messages.
void UseLanguage(const QString& lang);

// "write --help" for a model: the grid rows it writes, with their editors and
// what each accepts.
QString WriteHelp(int model, const QString& sensorLetters);

}  // namespace kvtio::cli
