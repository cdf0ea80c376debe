// The sweep's rules that need no line: how garbled ids are read, the lists it
// takes, the wait of a probe.

#include <gtest/gtest.h>

#include "jobs/Sweep.h"

using namespace kvtio;

namespace {

// Counts of ids per outcome at one line setting, and the verdict ReadGarbledIds must reach for
// them.
struct GarbledCase {
    const char* what;
    int garbled, silent, answered;
    TGarbledVerdict verdict;
};

// Per these rows, garbled ids count as duplicates only when enough clean silence stands against
// them: 8 of 10 garbled calls the line garbled, while 3 of 6 or 2 of 3 does not.
const GarbledCase kGarbledCases[] = {
    {"nothing garbled", 0, 10, 1, TGarbledVerdict::None},
    {"one id garbled among silent ones", 1, 10, 0, TGarbledVerdict::Duplicates},
    {"two ids garbled, a module answering, the rest silent", 2, 8, 1, TGarbledVerdict::Duplicates},
    {"garbled at every id asked", 11, 0, 0, TGarbledVerdict::GarbledLine},
    {"garbled everywhere but where a module answered", 10, 0, 1, TGarbledVerdict::GarbledLine},
    {"one garbled id and nothing silent to hold it against", 1, 0, 0, TGarbledVerdict::GarbledLine},
    {"most ids garbled, a few silent", 8, 2, 0, TGarbledVerdict::GarbledLine},
    {"half garbled is not most", 3, 3, 0, TGarbledVerdict::Duplicates},
    {"two of three garbled: too few to call the line", 2, 1, 0, TGarbledVerdict::Duplicates},
};

TEST(SweepRules, GarbledIdsAreDuplicatesOnlyAgainstCleanSilence) {
    for (const GarbledCase& c : kGarbledCases)
        EXPECT_EQ(ReadGarbledIds(c.garbled, c.silent, c.answered), c.verdict) << c.what;
}

// Repeated entries are dropped and first-seen order is kept; 299 and 4000001 fall outside the
// accepted bauds. Parity names ignore case and accept the single letter "o".
TEST(SweepRules, BaudAndParityLists) {
    EXPECT_EQ(ParseBaudList(QStringLiteral("19200,4800,19200")), (QList<quint32>{19200, 4800}));
    EXPECT_EQ(ParseBaudList(QStringLiteral("115200")), (QList<quint32>{115200}));
    for (const char* bad : {"", "9600,", "abc", "299", "4000001", "9600;19200"})
        EXPECT_FALSE(ParseBaudList(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(ParseParityList(QStringLiteral("Even,none,o,even")),
              (QList<TParity>{TParity::Even, TParity::None, TParity::Odd}));
    for (const char* bad : {"", "even,", "parity", "x"}) EXPECT_FALSE(ParseParityList(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(DefaultSweepBauds(), (QList<quint32>{9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200}));
    EXPECT_EQ(DefaultSweepParities(), (QList<TParity>{TParity::None, TParity::Even, TParity::Odd}));
}

TEST(SweepRules, ProbeWaitCoversTheReplyOnTheWire) {
    // The name reply (37 bytes) and the request (8) at 11 bits a byte must fit
    // in the wait, with the burst's end after it.
    for (quint32 baud : {1200u, 2400u, 4800u, 9600u, 19200u, 115200u}) {
        // E.g. at 9600: (8 + 37) × 11 × 1000 / 9600 = 51 ms after integer division; at 1200 it is
        // 412 ms. The wait must also exceed the read interval added on top.
        const int wire = int((8 + 37) * 11 * 1000 / baud);
        EXPECT_GT(SweepProbeWaitMs(baud), wire + ReadIntervalForBaud(baud)) << baud;
    }
    EXPECT_GT(SweepProbeWaitMs(1200), SweepProbeWaitMs(9600));
}

// Only 1 to 253 may be assigned, the same range that set-address enforces.
TEST(SweepRules, AddressesThatMayBeGiven) {
    for (int id : {1, 42, 253}) EXPECT_TRUE(IsAssignableAddress(id)) << id;
    for (int id : {0, 254, 255, -1}) EXPECT_FALSE(IsAssignableAddress(id)) << id;
}

}  // namespace
