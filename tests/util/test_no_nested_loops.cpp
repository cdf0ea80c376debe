// The application's own event loop is the only one: no source under src/
// (main.cpp files apart) spins a nested QEventLoop, processes events in place,
// or calls exec() on anything but a dialog, a message box, a menu or the
// application. Waiting is done by tasks (util/Task.h) that return to the loop.
//
// The scan blanks comments and string literals first. Which class an exec()
// is called on is read from the declaration of its receiver in the same file
// (or the header of the same name); whether that class is a dialog, a message
// box, a menu or an application follows the base classes the sources declare.
// A receiver whose class cannot be told counts as an offence.
//
// KVTIO_LOOP_SCAN_ROOT=/some/checkout runs the scan over another tree.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// The text with every comment and every string or character literal replaced
// by spaces (line breaks kept, so that line numbers stay right).
QString blankCommentsAndStrings(const QString& src) {
    QString out = src;
    const qsizetype n = src.size();
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != QLatin1Char('\n')) out[k] = QLatin1Char(' ');
    };
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = src[i];
        const QChar next = i + 1 < n ? src[i + 1] : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            qsizetype end = src.indexOf(QLatin1Char('\n'), i);
            if (end < 0) end = n;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            qsizetype end = src.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('R') && next == QLatin1Char('"') && (i == 0 || !wordChar(src[i - 1]))) {
            // R"delim( ... )delim"
            const qsizetype open = src.indexOf(QLatin1Char('('), i + 2);
            if (open < 0) break;
            const QString closing = QLatin1Char(')') + src.mid(i + 2, open - i - 2) + QLatin1Char('"');
            qsizetype end = src.indexOf(closing, open + 1);
            end = end < 0 ? n : end + closing.size();
            blank(i + 1, end);
            i = end;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A digit separator (1'000) is no character literal.
            if (c == QLatin1Char('\'') && i > 0 && src[i - 1].isLetterOrNumber()) {
                ++i;
                continue;
            }
            qsizetype k = i + 1;
            while (k < n && src[k] != c && src[k] != QLatin1Char('\n'))
                k += src[k] == QLatin1Char('\\') ? 2 : 1;
            blank(i, std::min(k + 1, n));
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The classes whose exec() is their own modal loop or the application's.
const QSet<QString> kModalRoots = {
    QStringLiteral("QDialog"),         QStringLiteral("QMessageBox"),  QStringLiteral("QMenu"),
    QStringLiteral("QFileDialog"),     QStringLiteral("QInputDialog"), QStringLiteral("QProgressDialog"),
    QStringLiteral("QColorDialog"),    QStringLiteral("QFontDialog"),  QStringLiteral("QErrorMessage"),
    QStringLiteral("QWizard"),         QStringLiteral("QPrintDialog"), QStringLiteral("QCoreApplication"),
    QStringLiteral("QGuiApplication"), QStringLiteral("QApplication"),
};

// One source file: its path (for messages) and its text.
struct TSource {
    QString path;
    QString text;
};

// The base classes every class of the sources names.
QHash<QString, QStringList> baseClasses(const QList<TSource>& sources) {
    static const QRegularExpression decl(
        QStringLiteral("\\b(?:class|struct)\\s+(?:\\w+\\s+)*?(\\w+)\\s*(?:final\\s*)?:\\s*([^{;]+)\\{"));
    static const QRegularExpression access(QStringLiteral("\\b(?:public|protected|private|virtual)\\b"));
    QHash<QString, QStringList> bases;
    for (const TSource& s : sources) {
        const QString code = blankCommentsAndStrings(s.text);
        for (auto it = decl.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (QString b : m.captured(2).split(QLatin1Char(','))) {
                b.remove(access);
                b = b.section(QLatin1Char('<'), 0, 0).trimmed().section(QStringLiteral("::"), -1);
                if (!b.isEmpty()) bases[m.captured(1)] << b;
            }
        }
    }
    return bases;
}

bool isModal(const QString& type, const QHash<QString, QStringList>& bases, QSet<QString> seen = {}) {
    if (kModalRoots.contains(type)) return true;
    if (seen.contains(type)) return false;
    seen.insert(type);
    for (const QString& b : bases.value(type))
        if (isModal(b, bases, seen)) return true;
    return false;
}

// The class a variable named name is declared with in code (empty when no
// declaration is found; the last one wins).
QString declaredType(const QString& code, const QString& name) {
    if (name == QLatin1String("qApp")) return QStringLiteral("QCoreApplication");
    const QString n = QRegularExpression::escape(name);
    const QList<QRegularExpression> patterns = {
        // QPointer<T> name, std::unique_ptr<T> name ...
        QRegularExpression(
            QStringLiteral("\\b[A-Za-z_][\\w:]*\\s*<\\s*([A-Za-z_][\\w:]*)\\s*>\\s*[*&]?\\s*\\b") + n +
            QStringLiteral("\\b\\s*[({=;,)]")),
        // auto* name = new T / qobject_cast<T*>(...)
        QRegularExpression(
            QStringLiteral("\\bauto\\s*[*&]?\\s*\\b") + n +
            QStringLiteral("\\s*=\\s*(?:new\\s+([A-Za-z_][\\w:]*)|\\w+_cast\\s*<\\s*([A-Za-z_][\\w:]*))")),
        // T name(...), T* name = ..., T& name;
        QRegularExpression(QStringLiteral("\\b([A-Z][\\w:]*)\\s*[*&]?\\s*\\b") + n +
                           QStringLiteral("\\b\\s*[({=;,)]")),
    };
    qsizetype best = -1;
    QString type;
    for (const QRegularExpression& rx : patterns) {
        for (auto it = rx.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() < best) continue;
            best = m.capturedStart();
            type = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        }
    }
    return type.section(QStringLiteral("::"), -1);
}

// The class of receiver name at position pos of code: its nearest declaration
// before pos, else one in the header of the same name, else one later in code.
QString receiverType(const QString& code, qsizetype pos, const QString& header, const QString& name) {
    QString type = declaredType(code.left(pos), name);
    if (type.isEmpty()) type = declaredType(header, name);
    if (type.isEmpty()) type = declaredType(code, name);
    return type;
}

// Whether a callable variable named exec is declared before pos ("auto exec =
// ...", "std::function<...> exec = ..."): calling it runs no loop.
bool execIsAVariable(const QString& code, qsizetype pos) {
    static const QRegularExpression variable(QStringLiteral("\\bexec\\s*=[^=]"));
    return variable.match(code.left(pos)).hasMatch();
}

// The class whose member function holds position pos: the class named in the
// last out-of-line definition "T::f(" that starts a line (function bodies are
// indented) before it, else the last class opened.
QString enclosingClass(const QString& code, qsizetype pos) {
    static const QRegularExpression definition(
        QStringLiteral("^[A-Za-z_][\\w:<>,*& \\t]*?\\b(\\w+)::~?\\w+\\s*\\("),
        QRegularExpression::MultilineOption);
    static const QRegularExpression classOpen(QStringLiteral("\\b(?:class|struct)\\s+(\\w+)[^;{]*\\{"));
    const QString before = code.left(pos);
    QString cls;
    for (auto it = definition.globalMatch(before); it.hasNext();) cls = it.next().captured(1);
    if (!cls.isEmpty()) return cls;
    for (auto it = classOpen.globalMatch(before); it.hasNext();) cls = it.next().captured(1);
    return cls;
}

// The offences of one file ("path:line: what: code"). header: the text of the
// header of the same name (declarations of members), may be empty.
QStringList offences(const TSource& file, const QString& header, const QHash<QString, QStringList>& bases) {
    QStringList found;
    const QString code = blankCommentsAndStrings(file.text);
    const QString headerCode = blankCommentsAndStrings(header);
    const QStringList original = file.text.split(QLatin1Char('\n'));
    auto report = [&](qsizetype pos, const QString& what) {
        const int line = int(code.left(pos).count(QLatin1Char('\n')));
        found << QStringLiteral("%1:%2: %3: %4")
                     .arg(file.path)
                     .arg(line + 1)
                     .arg(what, original.value(line).trimmed());
    };
    static const QRegularExpression loop(QStringLiteral("\\bQEventLoop\\b"));
    for (auto it = loop.globalMatch(code); it.hasNext();)
        report(it.next().capturedStart(), QStringLiteral("QEventLoop"));
    static const QRegularExpression process(QStringLiteral("\\bprocessEvents\\b"));
    for (auto it = process.globalMatch(code); it.hasNext();)
        report(it.next().capturedStart(), QStringLiteral("processEvents"));

    // exec( and what stands before it: "recv.", "recv->", "Class::" or nothing.
    static const QRegularExpression exec(QStringLiteral("\\bexec\\s*\\("));
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (auto it = exec.globalMatch(code); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        qsizetype k = at - 1;
        while (k >= 0 && code[k].isSpace()) --k;
        QString op;
        if (k >= 0 && code[k] == QLatin1Char('.')) {
            op = QStringLiteral(".");
            k -= 1;
        } else if (k >= 1 && code.mid(k - 1, 2) == QLatin1String("->")) {
            op = QStringLiteral("->");
            k -= 2;
        } else if (k >= 1 && code.mid(k - 1, 2) == QLatin1String("::")) {
            op = QStringLiteral("::");
            k -= 2;
        }
        QString type;
        if (op.isEmpty()) {
            if (execIsAVariable(code, at)) continue;
            type = enclosingClass(code, at);
        } else {
            while (k >= 0 && code[k].isSpace()) --k;
            const qsizetype end = k + 1;
            while (k >= 0 && wordChar(code[k])) --k;
            const QString receiver = code.mid(k + 1, end - k - 1);
            if (receiver == QLatin1String("this"))
                type = enclosingClass(code, at);
            else if (op == QLatin1String("::"))
                type = receiver;
            else if (!receiver.isEmpty())
                type = receiverType(code, at, headerCode, receiver);
        }
        if (type.isEmpty() || !isModal(type, bases))
            report(at, QStringLiteral("exec() on %1")
                           .arg(type.isEmpty() ? QStringLiteral("an unknown class") : type));
    }
    return found;
}

// Every .h and .cpp file under root/src, main.cpp files left out by the caller.
QList<TSource> readTree(const QString& root) {
    QList<TSource> sources;
    QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        sources.append({path.mid(root.size() + 1), QString::fromUtf8(f.readAll())});
    }
    return sources;
}

QStringList scan(const QList<TSource>& sources) {
    const QHash<QString, QStringList> bases = baseClasses(sources);
    QHash<QString, QString> byPath;
    for (const TSource& s : sources) byPath.insert(s.path, s.text);
    QStringList found;
    for (const TSource& s : sources) {
        if (QFileInfo(s.path).fileName() == QLatin1String("main.cpp")) continue;
        QString header;
        if (s.path.endsWith(QLatin1String(".cpp")))
            header = byPath.value(s.path.chopped(4) + QStringLiteral(".h"));
        found << offences(s, header, bases);
    }
    return found;
}

}  // namespace

// The scan itself, on small sources that show each rule and each way out.
TEST(NoNestedLoops, TheScanTellsLoopsFromModalDialogs) {
    const TSource dialogs{QStringLiteral("src/ui/Dialogs.h"), QStringLiteral(R"(
class TAsk : public QDialog { int x; };
class TAskMore final : public TAsk {};
class TWorker : public QObject {};
class TThread : public QThread {};
)")};
    const struct {
        const char* name;
        const char* code;
        int offences;
    } cases[] = {
        {"a nested loop", "void f() { QEventLoop loop; loop.exec(); }", 2},
        {"a pointer to a loop", "void f(QEventLoop* l) { l->exec(); }", 2},
        {"events processed in place", "void f() { QCoreApplication::processEvents(); }", 1},
        {"processEvents as a member", "void f() { qApp->processEvents(QEventLoop::AllEvents); }", 2},
        {"only in comments and strings",
         "// QEventLoop loop; loop.exec();\n/* processEvents() */ const char* s = \"QEventLoop\"; auto r = "
         "R\"x(processEvents() exec())x\";",
         0},
        {"a message box", "void f() { QMessageBox box; box.exec(); }", 0},
        {"a dialog behind a pointer", "void f() { auto* d = new TAskMore(nullptr); d->exec(); }", 0},
        {"a dialog guarded", "void f() { QPointer<TAsk> w = new TAsk; if (w) w->exec(); }", 0},
        {"a menu", "void f(QMenu& m) { m.exec(QCursor::pos()); }", 0},
        {"the application", "int g(int c, char** v) { QApplication app(c, v); return app.exec(); }", 0},
        {"the application's static", "int g() { return QCoreApplication::exec(); }", 0},
        {"a dialog's own exec", "int TAsk::run() { return exec(); }", 0},
        {"a dialog's base exec", "int TAskMore::exec() { return QDialog::exec(); }", 0},
        {"a drag", "void f(QDrag* drag) { drag->exec(Qt::CopyAction); }", 1},
        {"a thread's loop", "void TThread::run() { exec(); }", 1},
        {"a plain object", "void f(TWorker* w) { w->exec(); }", 1},
        {"a receiver that cannot be told", "void f() { make()->exec(); }", 1},
        {"an unknown name", "void f() { thing.exec(); }", 1},
        {"a name that only contains exec", "void f() { execute(); p.executeNow(); QProcess::execute(x); }",
         0},
        {"a callable named exec", "void f(F run) { const auto exec = run; exec(1); }", 0},
        {"a comparison is no callable", "void f() { if (exec == 0) exec(); }", 1},
        {"the nearest declaration counts",
         "QComboBox* box(int k);\nvoid f() { QMessageBox box(x); box.exec(); }\nvoid g() { QEventLoop box; "
         "box.exec(); }",
         2},
        {"members declared in the header", "void THost::run() { dialog_->exec(); pending_->exec(); }", 1},
    };
    const TSource header{
        QStringLiteral("src/x/File.h"),
        QStringLiteral("class THost {\n    QPointer<TAsk> dialog_;\n    TWorker* pending_;\n};")};
    for (const auto& c : cases) {
        const TSource file{QStringLiteral("src/x/File.cpp"), QString::fromUtf8(c.code)};
        const QStringList found = scan({dialogs, header, file});
        EXPECT_EQ(found.size(), c.offences) << c.name << "\n" << found.join(QLatin1Char('\n')).toStdString();
    }
    // Line numbers count from 1 and survive blanked multi-line comments.
    const QStringList found =
        scan({TSource{QStringLiteral("src/x/A.cpp"),
                      QStringLiteral("/*\n QEventLoop\n*/\nvoid f() {\n  QEventLoop l;\n}")}});
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].startsWith(QLatin1String("src/x/A.cpp:5: QEventLoop: QEventLoop l;")))
        << found[0].toStdString();
    // A program's main.cpp runs the application's loop and is not scanned.
    EXPECT_TRUE(scan({TSource{QStringLiteral("src/cli/main.cpp"), QStringLiteral("QEventLoop l; l.exec();")}})
                    .isEmpty());
}

TEST(NoNestedLoops, NoSourceSpinsALoopOfItsOwn) {
    QString root = qEnvironmentVariable("KVTIO_LOOP_SCAN_ROOT");
    if (root.isEmpty()) root = QStringLiteral(KVTIO_SOURCE_DIR);
    const QList<TSource> sources = readTree(root);
    ASSERT_GT(sources.size(), 50) << "no sources under " << root.toStdString();
    const QStringList found = scan(sources);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " offence(s):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}
