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

// Makes the language of lang ("zh", "en", or empty for the locale
// environment) current for captions, labels and messages.
void UseLanguage(const QString& lang);

// "write --help" for a model: the grid rows it writes, with their editors and
// what each accepts.
QString WriteHelp(int model, const QString& sensorLetters);

}  // namespace kvtio::cli
