#pragma once
// A log pane held in memory, optionally echoing each line to a stream (the
// command-line front end's -v). Thread-safe.

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdio>
#include <mutex>

#include "log/LogPane.h"

namespace kvtio {

class MemoryLogPane : public ILogPane {
public:
    struct Line {
        QString text;
        LogLineStyle style;
    };
    explicit MemoryLogPane(FILE* echo = nullptr) : echo_(echo) {}

    int lineCount() const override;
    void clear() override;
    void appendLine(const QString& text, const LogLineStyle& style) override;
    QStringList lines() const override;
    QString html() const override;

    QVector<Line> entries() const;
    // Keep only the newest lines in memory (0: keep all).
    void setKeepLines(int n) { keep_ = n; }

private:
    mutable std::mutex m_;
    QVector<Line> lines_;
    int count_ = 0;  // lines appended since the last clear, counting each text line
    FILE* echo_;
    int keep_ = 0;
};

}  // namespace kvtio
