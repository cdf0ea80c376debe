// The command line's words about the models come from the model profiles:
// --model, its help, the bash completion and the manual page agree with them,
// and a model added to the profiles is known at once.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "cli/CliOptions.h"
#include "device/ModelProfile.h"

using namespace kvtio;
using namespace kvtio::cli;

namespace {

// Reads a file from the source tree's packaging directory as UTF-8 text; a missing or unreadable
// file gives an empty string, which the manual page test rejects with ASSERT_FALSE before it
// parses anything.
QString packagingFile(const char* name) {
    QFile f(QStringLiteral(KVTIO_SOURCE_DIR "/packaging/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each registered profile's product type as decimal text, in the order ModelProfiles() yields
// them; the completion and manual page checks compare whole lists, so this order must match
// theirs.
QStringList profileCodes() {
    QStringList l;
    for (const TModelProfile* m : ModelProfiles()) l << QString::number(m->ProductType);
    return l;
}
QStringList profileNames() {
    QStringList l;
    for (const TModelProfile* m : ModelProfiles()) l << QLatin1String(m->Name);
    return l;
}

// A fictitious model for as long as the object lives.
struct ZetaModel {
    // Copies the ptBetaNet profile so the test model inherits all its other settings; the report
    // help check below expects 21 to join "13/14", and that rests on this copy.
    ZetaModel() {
        TModelProfile zeta = *ModelProfileFor(ptBetaNet);
        // 21 is one past 20, the top of the built-in range "11..20", so the usage line must grow
        // to "11..21".
        zeta.ProductType = 21;
        zeta.Name = "ZETA-TEST";
        zeta.ListName = "ZETA-TEST";
        registered = RegisterModelProfile(zeta);
    }
    // Unregisters code 21 whether or not registration succeeded, so later tests in the same
    // process see only the built-in profiles.
    ~ZetaModel() { UnregisterModelProfile(21); }
    bool registered = false;
};

}  // namespace

// bash itself completes "--model " with the installed completion and the
// program it asks.
TEST(ModelTables, BashCompletionOffersEveryModel) {
    // Skips instead of failing on hosts where the bash-completion package is absent.
    const QString bashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");
    if (!QFile::exists(bashCompletion))
        GTEST_SKIP() << "bash-completion is not installed (" << bashCompletion.toStdString() << ")";
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Puts the build's binary directory first on PATH, so when the completion function runs
    // kvtio-cli for its choices it finds the freshly built program.
    env.insert(QStringLiteral("PATH"), QStringLiteral(KVTIO_BIN_DIR ":") + env.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(env);
    // Simulates a cursor after "--model ": the fifth word (index 4) is empty and COMP_POINT is the
    // line length. _kvtio_cli then fills COMPREPLY, which is echoed space-joined.
    bash.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("source %1; source %2; "
                        "COMP_WORDS=(kvtio-cli --tcp 127.0.0.1 --model ''); COMP_CWORD=4; "
                        "COMP_LINE='kvtio-cli --tcp 127.0.0.1 --model '; COMP_POINT=${#COMP_LINE}; "
                        "_kvtio_cli; echo \"${COMPREPLY[*]}\"")
             .arg(bashCompletion, QStringLiteral(KVTIO_SOURCE_DIR "/packaging/kvtio-cli.bash-completion"))});
    ASSERT_TRUE(bash.waitForFinished(30000));
    const QString out = QString::fromUtf8(bash.readAllStandardOutput()).trimmed();
    // Expects exactly all codes followed by all names; bash's stderr is attached to the failure
    // message.
    EXPECT_EQ(out.split(QLatin1Char(' ')), profileCodes() + profileNames())
        << QString::fromUtf8(bash.readAllStandardError()).toStdString();
}

TEST(ModelTables, ManualPageNamesEveryModel) {
    const QString text = packagingFile("kvtio.1");
    ASSERT_FALSE(text.isEmpty());
    // Captures the text inside the parentheses after "IO controller modules"; the capture stops at
    // the first ')'.
    const QRegularExpression family(QStringLiteral("IO controller modules \\(([^)]*)\\)"));
    const QRegularExpressionMatch m = family.match(text);
    ASSERT_TRUE(m.hasMatch());
    QString names = m.captured(1);
    // The page may wrap the list over several lines; joining them with spaces lets ", " split it
    // into bare names.
    names.replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_EQ(names.split(QStringLiteral(", ")), profileNames());
    EXPECT_TRUE(text.contains(QStringLiteral("The model of the simulated module: %1 or its name.")
                                  .arg(ModelCodeRange(QStringLiteral(" to ")))));
}

// Pins literal help texts for the ten built-in models, so help built from the profiles keeps this
// exact wording and line wrapping.
TEST(ModelTables, HelpListsTheModelsAsBefore) {
    const QString usage = UsageText();
    EXPECT_TRUE(usage.contains(QStringLiteral("[--model 11..20|NAME]")));
    EXPECT_TRUE(usage.contains(QStringLiteral(
        "  --model M          product type: 11..20 or ALPHA-NET, ALPHA-CELL, BETAT-NET, BETAT-CELL,\n"
        "                     GAMMA-NET, GAMMA-CELL, DELTA-CELL, DELTA-RF, DELTA-RF-C, EPSILON\n"
        "                     (needed by every command")));
    EXPECT_TRUE(usage.contains(QStringLiteral("  factory-reset      factory reset (EPSILON)\n")));
    EXPECT_TRUE(
        CommandHelp(Command::Logic).contains(QStringLiteral("Models 15, 16 and 20 have no instructions")));
    EXPECT_TRUE(
        CommandHelp(Command::Report)
            .contains(QStringLiteral("(channels 1-2 on 13/14, where ch1 switches both, 1-4 on 17/19;")));
    // Code 10 lies below the range, so parsing fails with this message and no options.
    EXPECT_EQ(
        ParseCommandLine({QStringLiteral("--model"), QStringLiteral("10"), QStringLiteral("read")}).error,
        QStringLiteral("--model needs a product type code 11..20 or a model name"));
}

// The model is accepted by name in lower case, and it appears in the usage range, the model list
// and the report help only while zeta lives.
TEST(ModelTables, AnAddedModelIsKnownToTheCommandLine) {
    const ZetaModel zeta;
    ASSERT_TRUE(zeta.registered);
    const auto r =
        ParseCommandLine({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1"), QStringLiteral("--model"),
                          QStringLiteral("zeta-test"), QStringLiteral("read")});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->model, 21);
    EXPECT_EQ(ModelName(21), QStringLiteral("ZETA-TEST"));
    const QString usage = UsageText();
    EXPECT_TRUE(usage.contains(QStringLiteral("[--model 11..21|NAME]")));
    EXPECT_TRUE(usage.contains(QStringLiteral("DELTA-RF-C, EPSILON, ZETA-TEST\n")));
    EXPECT_TRUE(CommandHelp(Command::Report).contains(QStringLiteral("1-2 on 13/14/21,")));
}
