// Reply parsing and validation of the network search, the device collection and
// the device list: no sockets.

#include <gtest/gtest.h>

#include "net/Device.h"
#include "net/MultiOrderParse.h"
#include "net/NetDevList.h"
#include "net/UdpTrx.h"
#include "util/Globals.h"

using namespace kvtio;

namespace {

TUdpBinding binding(const QString& peerIp = QStringLiteral("10.99.1.1"), quint16 peerPort = 48899, int index = 0) {
    TUdpBinding b;
    b.IP = QStringLiteral("10.99.1.2");
    b.Port = 48899;
    b.PeerIP = peerIp;
    b.PeerPort = peerPort;
    b.Index = index;
    return b;
}

// One input text and the exact list of fields SplitReplyFields must return for it, in order.
struct SplitCase {
    const char* text;
    QStringList fields;
};

// An empty text yields no field, but "," yields two empty ones, so a trailing comma always adds
// one empty field. Spaces around a field are kept as they are. Inside a quoted field, a doubled
// quote becomes a single quote.
TEST(ReplyFields, SplitOnlyAtCommasWithQuotedFields) {
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {" a , b ", {" a ", " b "}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"\"", {""}},
        {"\"\"\"\"", {"\""}},
        {"\"ab\"cd,e", {"abcd", "e"}},   // text after the closing quote stays in the field
        {"a\"b,c", {"a\"b", "c"}},       // a quote inside an unquoted field is plain text
        {"\"open,x", {"open,x"}},        // an unclosed quote runs to the end
        {"a,\"b\",", {"a", "b", ""}},
    };
    // Each text is decoded as UTF-8 before splitting, and it is streamed into the failure message
    // so a failing case names itself.
    for (const SplitCase& c : cases) EXPECT_EQ(SplitReplyFields(QString::fromUtf8(c.text)), c.fields) << c.text;
}

TEST(ReplyFields, ANulEndsTheReply) {
    // Three NULs after a full reply, as a fixed-size buffer would leave them, are dropped. A NUL
    // at the very start leaves no field at all, so nothing after the first NUL is split.
    const QString padded = QStringLiteral("10.0.0.1,AABBCCDDEEFF,IO,1") + QString(3, QChar(0));
    EXPECT_EQ(SplitReplyFields(padded), QStringList({"10.0.0.1", "AABBCCDDEEFF", "IO", "1"}));
    EXPECT_EQ(SplitReplyFields(QString(QChar(0)) + QStringLiteral("a,b")), QStringList());
}

// name defaults to empty, so invalid cases can leave it out. The valid case whose name field is
// empty compares against that same default.
struct ReplyCase {
    const char* text;
    bool valid;
    const char* name = "";  // expected DsName when valid
};

// MAC must be exactly twelve hex digits, either case, with no separators. IP must be four dotted
// parts of at most 255 each, so a host name is refused. The device id takes decimal with leading
// spaces and a sign, or hex after $, 0x or x. An id with trailing whitespace, CR LF, a bare prefix
// or eleven digits is refused.
TEST(SearchReply, ValidationOfTheFourFields) {
    const ReplyCase cases[] = {
        {"192.168.1.20,001122334455,IO-MODULE,1", true, "IO-MODULE"},
        {"192.168.1.20,001122334455,\"IO,MODULE\",1", true, "IO,MODULE"},
        {"192.168.1.20,001122334455,\"a \"\"b\"\" c\",1", true, "a \"b\" c"},
        {"192.168.1.20,aabbccddeeff,,1", true, ""},
        {"\"192.168.1.20\",\"001122334455\",N,\"7\"", true, "N"},
        {" 192.168.1.20 ,001122334455, spaced name ,1", true, " spaced name "},
        {"192.168.1.20,001122334455,N,$1F", true, "N"},
        {"192.168.1.20,001122334455,N,0x1F", true, "N"},
        {"192.168.1.20,001122334455,N,x1F", true, "N"},
        {"192.168.1.20,001122334455,N,  +12", true, "N"},
        {"192.168.1.20,001122334455,N,-3", true, "N"},
        {"192.168.1.20,001122334455,模块 1,3", true, "模块 1"},
        // field count
        {"192.168.1.20,001122334455,IO", false},
        {"192.168.1.20,001122334455,IO,1,extra", false},
        {"192.168.1.20,001122334455,IO,1,", false},
        {"192.168.1.20,001122334455,\"IO,1", false},
        {"", false},
        // MAC
        {"192.168.1.20,00112233445,IO,1", false},
        {"192.168.1.20,0011223344556,IO,1", false},
        {"192.168.1.20,00-11-22-33-44-55,IO,1", false},
        {"192.168.1.20,00112233445G,IO,1", false},
        {"192.168.1.20,,IO,1", false},
        // IP
        {"192.168.1.256,001122334455,IO,1", false},
        {"192.168.1,001122334455,IO,1", false},
        {"192.168.1.20.,001122334455,IO,1", false},
        {"192.168..20,001122334455,IO,1", false},
        {"host.example,001122334455,IO,1", false},
        // device id
        {"192.168.1.20,001122334455,IO,V1.0", false},
        {"192.168.1.20,001122334455,IO,", false},
        {"192.168.1.20,001122334455,IO,1 ", false},
        {"192.168.1.20,001122334455,IO,1abc", false},
        {"192.168.1.20,001122334455,IO,0x", false},
        {"192.168.1.20,001122334455,IO,$", false},
        {"192.168.1.20,001122334455,IO,1\r\n", false},
        {"192.168.1.20,001122334455,IO,99999999999", false},
    };
    for (const ReplyCase& c : cases) {
        // A fresh collection and parser per case make the count exactly 1 for every valid reply,
        // so no earlier case can turn a later one into a duplicate.
        TDevices devs;
        TMultiOrderParse parse(QStringLiteral("VAD-AR"));
        // AddNewDev returns the new device or null, and it adds to devs only when it returns one.
        // The two expectations that follow check both together.
        TDevice* d = parse.AddNewDev(devs, QString::fromUtf8(c.text), binding());
        EXPECT_EQ(d != nullptr, c.valid) << c.text;
        EXPECT_EQ(devs.Count(), c.valid ? 1 : 0) << c.text;
        if (d) {
            EXPECT_EQ(d->DsName, QString::fromUtf8(c.name)) << c.text;
        }
    }
}

TEST(SearchReply, DeviceCarriesTheFieldsAndTheReceivingBinding) {
    TDevices devs;
    TMultiOrderParse parse;
    // The parser uses its default constructor here. The device keeps the four fields as written
    // and takes its Bind fields from the binding the reply came on: the local IP and port from the
    // binding's own side, and the peer IP, peer port and index from the peer side.
    TDevice* d = parse.AddNewDev(devs, QStringLiteral("192.168.1.20,001122334455,IO-MODULE,$1F"),
                                 binding(QStringLiteral("192.168.1.20"), 40001, 2));
    ASSERT_TRUE(d);
    // A device made from a reply starts unchecked and marked as having answered.
    EXPECT_FALSE(d->DbChecked);
    EXPECT_TRUE(d->PingReply);
    EXPECT_EQ(d->DsIp, "192.168.1.20");
    EXPECT_EQ(d->DsMac, "001122334455");
    EXPECT_EQ(d->DsName, "IO-MODULE");
    EXPECT_EQ(d->DsVer, "$1F");  // kept as written; read as a number where it is used
    EXPECT_EQ(d->BindIP, "10.99.1.2");
    EXPECT_EQ(d->BindPort, 48899);
    EXPECT_EQ(d->BindPeerIP, "192.168.1.20");
    EXPECT_EQ(d->BindPeerPort, 40001);
    EXPECT_EQ(d->BindIndex, 2);
}

TEST(Devices, PeerLookupAndSelection) {
    TDevices devs;
    TDevice* a = devs.AddEx("10.0.0.1", "AABBCCDDEE01", "A", "1", binding("10.0.0.1", 48899));
    TDevice* b = devs.AddEx("10.0.0.1", "AABBCCDDEE02", "B", "2", binding("10.0.0.1", 48900));
    TDevice* c = devs.AddEx("10.0.0.3", "AABBCCDDEE03", "C", "3", binding("10.0.0.3", 48899));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(devs.GetDevByPeer(binding("10.0.0.1", 48900)), b);
    EXPECT_EQ(devs.GetDevByPeer(binding("10.0.0.3", 48899)), c);
    EXPECT_EQ(devs.GetDevByPeer(binding("10.0.0.3", 48900)), nullptr);
    EXPECT_EQ(devs.GetDevByPeer(binding("10.0.0.2", 48899)), nullptr);

    TUdpTrx trx;
    // A transceiver with no checked device gives an empty caption.
    EXPECT_EQ(trx.GetDevsRowCaption(), "");
    EXPECT_EQ(devs.SelectedCount(), 0);
    // GetSelectedItem(i) counts only checked devices, in the order they were added. With only c
    // checked, index 0 is c. Checking a moves c to index 1, because a was added first. Any index
    // out of range, including a negative one, gives null.
    EXPECT_EQ(devs.GetSelectedItem(0), nullptr);
    c->DbChecked = true;
    EXPECT_EQ(devs.SelectedCount(), 1);
    EXPECT_EQ(devs.GetSelectedItem(0), c);
    EXPECT_EQ(devs.GetSelectedItem(1), nullptr);
    EXPECT_EQ(devs.GetSelectedItem(-1), nullptr);
    a->DbChecked = true;
    EXPECT_EQ(devs.GetSelectedItem(0), a);
    EXPECT_EQ(devs.GetSelectedItem(1), c);

    // The caption over the transceiver's own collection.
    TDevices& own = trx.GetDevices();
    own.AddEx("10.0.0.1", "AABBCCDDEE01", "A", "1", binding("10.0.0.1"))->DbChecked = true;
    // One checked device gives its MAC in brackets. Two checked give the first and last checked
    // MACs joined by " .. ", and B, which is unchecked, does not appear between them.
    EXPECT_EQ(trx.GetDevsRowCaption(), " [ AABBCCDDEE01 ]");
    own.AddEx("10.0.0.2", "AABBCCDDEE02", "B", "1", binding("10.0.0.2"));
    own.AddEx("10.0.0.3", "AABBCCDDEE03", "C", "1", binding("10.0.0.3"))->DbChecked = true;
    EXPECT_EQ(trx.GetDevsRowCaption(), " [ AABBCCDDEE01 .. AABBCCDDEE03 ]");
}

// A fresh transceiver searches for "VAD-AR" on port 48899, is inactive and has no current device.
TEST(Transceiver, ParametersAndNewDeviceEvent) {
    TUdpTrx trx;
    EXPECT_EQ(trx.sSearchWord(), "VAD-AR");
    EXPECT_EQ(trx.iSearchPort(), 48899);
    EXPECT_FALSE(trx.GetIsActive());
    EXPECT_EQ(trx.GetCurrentDev(), nullptr);

    // A null parameter pointer leaves the search word and port unchanged.
    trx.SetTrxParam(nullptr);
    EXPECT_EQ(trx.sSearchWord(), "VAD-AR");
    TrUdpTrxParam p{QStringLiteral("io.example.com"), 40000, 40000};
    trx.SetTrxParam(&p);
    EXPECT_EQ(trx.sSearchWord(), "io.example.com");
    EXPECT_EQ(trx.iSearchPort(), 40000);

    QStringList seen;
    trx.RegisterOnNewDev([&](TDevice* d) { seen << d->DsIp; });
    trx.PerformParseSearch("10.0.0.1,AABBCCDDEEFF,A,1", binding());
    trx.PerformParseSearch("10.0.0.2,AABBCCDDEEFF,A,V1", binding());
    QStringList replaced;
    trx.RegisterOnNewDev([&](TDevice* d) { replaced << d->DsIp; });
    trx.PerformParseSearch("10.0.0.3,AABBCCDDEEFF,A,1", binding());
    EXPECT_EQ(seen, QStringList({"10.0.0.1"}));
    EXPECT_EQ(replaced, QStringList({"10.0.0.3"}));
    EXPECT_EQ(trx.GetDevices().Count(), 2);

    trx.SetCurrentDev(trx.GetDevices().Item(1));
    // Clearing also resets the current device, so it never points into the emptied collection.
    trx.ClearDevices();
    EXPECT_EQ(trx.GetDevices().Count(), 0);
    EXPECT_EQ(trx.GetCurrentDev(), nullptr);
}

// AddDev returns the new row count, and row names are cut to their first twenty characters.
// DevIdOf reads "$1F" as hex, giving 31, and gives 0 for an unknown IP. Select fails on an unknown
// IP and leaves ctx untouched. On success it copies the id, here 3, and the IP into ctx.
TEST(NetDevList, RowsCutTo20AndSelectionSetsTheCurrentDevice) {
    TSessionContext ctx;
    TDevices devs;
    TNetDevList list;
    TDevice* a = devs.AddEx("192.168.1.20", "001122334455", "A name longer than twenty", "3", binding());
    TDevice* b = devs.AddEx("192.168.1.21", "001122334466", "B", "$1F", binding());
    EXPECT_EQ(list.AddDev(*a), 1);
    EXPECT_EQ(list.AddDev(*b), 2);
    EXPECT_EQ(list.Row(0).DevName, "A name longer than t");
    EXPECT_EQ(list.Row(1).DevID, "$1F");
    EXPECT_EQ(list.FindByIp("192.168.1.21"), 1);
    EXPECT_EQ(list.DevIdOf("192.168.1.21"), 31);
    EXPECT_EQ(list.DevIdOf("192.168.1.99"), 0);

    EXPECT_FALSE(list.Select("192.168.1.99", ctx));
    EXPECT_EQ(ctx.DevId, 0);
    EXPECT_TRUE(list.Select("192.168.1.20", ctx));
    EXPECT_EQ(ctx.DevId, 3);
    EXPECT_EQ(ctx.DevIp, "192.168.1.20");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Decimal text, with leading spaces allowed, or $-hex within 1..65535 is taken as the port, so
// "$BEEF" gives 48879. Letters, empty text, 0, negatives and anything above 65535 fall back to
// 48899.
TEST(SearchPort, BoxTextToPort) {
    const std::pair<const char*, int> cases[] = {{"48899", 48899}, {"1234", 1234}, {" 1234", 1234}, {"$BEEF", 0xBEEF},
                                                 {"abc", 48899},   {"", 48899},     {"12ab", 48899}, {"0", 48899},
                                                 {"65536", 48899}, {"70000", 48899}, {"-1", 48899},  {"65535", 65535}};
    for (const auto& [text, port] : cases) EXPECT_EQ(SearchPortFromText(text), port) << text;
}

}  // namespace
