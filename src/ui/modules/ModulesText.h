#pragma once
// The captions of the Modules page in the window's language: English, or
// Chinese when Chinese is the current language (as the configuration-file
// dialogs do). Looked up by key, so that a test can name them.

#include <QString>

#include "jobs/JobReport.h"

namespace kvtio {

// The caption of key ("modules.read-versions"); the key itself when unknown.
QString ModulesText(const char* key);
// The outcome as the page shows it ("ok" / "成功").
QString ModulesOutcomeText(TJobOutcome outcome);
// "3 ok, 1 failed, 1 unreachable, 0 refused, 0 skipped" in the window's language.
QString ModulesSummaryText(const TJobReport& report);

}  // namespace kvtio
