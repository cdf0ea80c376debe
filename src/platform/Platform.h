#pragma once
// What the program asks of the operating system beyond what Qt wraps. Linux
// implementation in PlatformLinux.cpp; another system adds its own file.

#include <QList>
#include <QString>

namespace kvtio {

// Full path of the running executable (also without an application object).
QString CurrentExecutablePath();

struct ProcessEntry {
    qint64 pid = 0;
    // The executable's full path; when it cannot be read (another user's
    // process), the first word of the process's command line.
    QString exeName;
};

// Every running process of the system that has an executable or a command
// line (kernel threads and zombies have neither and are left out). Returns
// false, with list empty, when the process table cannot be read.
bool ProcessSnapshot(QList<ProcessEntry>& list);

// True when this process may create files in folder (the folder must exist).
bool IsFolderWritable(const QString& folder);

}  // namespace kvtio
