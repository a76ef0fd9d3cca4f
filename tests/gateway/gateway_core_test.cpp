// The gateway's Qt-free parts: the configuration's rules, the retry rule, and the outbox on
// a real journal with a broker played by the test.
#include "gateway/backoff.h"
#include "gateway/config.h"
#include "gateway/outbox.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace g = brevast::gateway;
namespace j = brevast::journal;
namespace fs = std::filesystem;

namespace {

// A configuration as a site would write it, only parsed: this test connects to nothing.
const std::string kGood = R"ini(; a site
[gateway]
site = jardins                      ; topic segment
journal = /var/lib/brevast/eventos.sqlite

[mqtt]
host = broker.local
port = 8883
username = brevast                  ; optional
password_file = /etc/brevast/mqtt#senha   ; a "#" inside a value is no comment
cafile = /etc/ssl/certs/ca.pem
topic_prefix = empresa/brevast
homeassistant = true

# the centrals
[central portaria]
host = 192.168.0.10

[ central garagem-2 ]
host = 192.168.0.11
port = 9001
)ini";

TEST(GatewayConfig, AGoodFileIsReadWhole)
{
    // The three bytes are the UTF-8 byte order mark that some editors put at the start of a file.
    // The parse has to get past them before it meets the opening comment line.
    const auto read = g::parseConfig("\xEF\xBB\xBF" + kGood);
    // The streamed text is evaluated only when the assertion fails, which is when the variant
    // holds a ConfigError and std::get can take it out.
    ASSERT_TRUE(std::holds_alternative<g::Config>(read)) << std::get<g::ConfigError>(read).text();
    const g::Config& c = std::get<g::Config>(read);
    EXPECT_EQ(c.site, "jardins");
    EXPECT_EQ(c.journal, "/var/lib/brevast/eventos.sqlite");
    EXPECT_EQ(c.mqttHost, "broker.local");
    EXPECT_EQ(c.mqttPort, 8883);
    EXPECT_EQ(c.username, std::optional<std::string>("brevast"));
    // The " ; ..." tail is cut off with the blanks before it, while the "#" between "mqtt" and
    // "senha" stays part of the path.
    EXPECT_EQ(c.passwordFile, std::optional<std::string>("/etc/brevast/mqtt#senha"));
    EXPECT_EQ(c.cafile, std::optional<std::string>("/etc/ssl/certs/ca.pem"));
    // The topic is the prefix, a slash and the site: "empresa/brevast" and "jardins" here. Without
    // a topic_prefix the prefix is "brevast", hence "brevast/s" below.
    EXPECT_EQ(c.siteTopic(), "empresa/brevast/jardins");
    EXPECT_TRUE(c.homeAssistant);
    ASSERT_EQ(c.centrals.size(), 2u);
    EXPECT_EQ(c.centrals[0].name, "portaria");
    // The section "portaria" gives no port, so 9000 comes from the default; "garagem-2" sets its
    // own 9001.
    EXPECT_EQ(c.centrals[0].address(), "192.168.0.10:9000");
    EXPECT_EQ(c.centrals[1].name, "garagem-2");
    EXPECT_EQ(c.centrals[1].address(), "192.168.0.11:9001");

    // The least there may be, with CR LF: every default.
    const auto least =
        g::parseConfig("[gateway]\r\nsite=s\r\n[mqtt]\r\nhost=127.0.0.1\r\n[central a]\r\nhost="
                       "127.0.0.1\r\n");
    ASSERT_TRUE(std::holds_alternative<g::Config>(least));
    const g::Config& d = std::get<g::Config>(least);
    EXPECT_EQ(d.mqttPort, 1883);
    EXPECT_EQ(d.centrals[0].port, 9000);
    EXPECT_EQ(d.siteTopic(), "brevast/s");
    EXPECT_EQ(d.journal, "/var/lib/brevast/eventos.sqlite");
    EXPECT_FALSE(d.homeAssistant);
    EXPECT_FALSE(d.cafile || d.username || d.passwordFile);
}

// Each bad file is refused with the key named; a value that may be a secret is never echoed.
TEST(GatewayConfig, EachBadFileNamesItsKey)
{
    // Exactly four lines, ending inside [mqtt]. A key added right after it therefore belongs to
    // mqtt ("mqtt.color"), and a malformed line added there is reported as "linha 5".
    const std::string base = "[gateway]\nsite = s\n[mqtt]\nhost = 127.0.0.1\n";
    // Together with base this makes an acceptable file, so a case that adds one line to the pair
    // is refused for that line alone. A key added after it belongs to "central a".
    const std::string central = "[central a]\nhost = 127.0.0.1\n";
    const struct {
        std::string text;
        // The key takes one of three shapes: a section ("central b c"), a section and key joined
        // by a dot ("central a.port"), or "linha N" where a line fits no section or cannot be
        // read. A [central] without a name gives "central " with the blank kept.
        std::string key;
    } cases[] = {
        {base + central + "[extra]\n", "extra"},
        {base + central + "[central]\nhost = 127.0.0.1\n", "central "},
        {base + central + "[central b c]\nhost = 127.0.0.1\n", "central b c"},
        {base + central + "[central gateway]\nhost = 127.0.0.1\n", "central gateway"},
        {base + central + "[central a]\nport = 1\n", "central a"},
        {base + central + "[mqtt]\n", "mqtt"},
        {base + "color = azul\n" + central, "mqtt.color"},
        {base + "password = segredo-nao-mostrar\n" + central, "mqtt.password"},
        {base + "host = 127.0.0.2\n" + central, "mqtt.host"},
        {base + central + "port = 1\nport = 2\n", "central a.port"},
        {"[gateway]\nsite = jardins/norte\n[mqtt]\nhost = h\n" + central, "gateway.site"},
        {"[gateway]\nsite = jardim botânico\n[mqtt]\nhost = h\n" + central, "gateway.site"},
        {"[gateway]\n[mqtt]\nhost = h\n" + central, "gateway.site"},
        {"[gateway]\nsite = s\n[mqtt]\n" + central, "mqtt.host"},
        {base, "central"},
        {base + "[central a]\nport = 9000\n", "central a.host"},
        {base + "[central a]\nhost = 192.168.0.256\n", "central a.host"},
        {base + "[central a]\nhost = central.local\n", "central a.host"},
        {base + "[central a]\nhost = 127.0.0.1\nport = 0\n", "central a.port"},
        {base + "[central a]\nhost = 127.0.0.1\nport = 65536\n", "central a.port"},
        {base + "port = 18x3\n" + central, "mqtt.port"},
        {base + "homeassistant = yes\n" + central, "mqtt.homeassistant"},
        {base + "homeassistant = True\n" + central, "mqtt.homeassistant"},
        {base + "topic_prefix = a/+/b\n" + central, "mqtt.topic_prefix"},
        {base + "topic_prefix = /a\n" + central, "mqtt.topic_prefix"},
        {base + "password_file = /etc/senha\n" + central, "mqtt.password_file"},
        {base + "username =\n" + central, "mqtt.username"},
        {"site = s\n" + base + central, "linha 1"},
        {base + "isto não é nada\n" + central, "linha 5"},
        {base + "[central a\n", "linha 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = g::parseConfig(c.text);
        ASSERT_TRUE(std::holds_alternative<g::ConfigError>(read));
        const g::ConfigError& error = std::get<g::ConfigError>(read);
        EXPECT_EQ(error.key, c.key) << error.text();
        EXPECT_FALSE(error.reason.empty());
        // The word occurs in the value of the mqtt.password case, so there this proves that the
        // message names the key and leaves the value out.
        EXPECT_EQ(error.text().find("segredo"), std::string::npos) << error.text();
    }
}

// What parts the accepted modes from the refused ones here is the read bit for others: 0640 passes
// with the group reading, while 0604 fails although the group has no access.
TEST(GatewayConfig, APasswordFileOthersMayReadIsRefused)
{
    const fs::path folder = fs::temp_directory_path() / ("brevast-gw-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "senha").string();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the first read. The second line is there to show that the password is the first line alone,
    // without its line break.
    std::ofstream(file) << "s3nh@-de-teste\nsegunda linha\n";
    g::Config config;
    // The parser refuses a password_file that has no username, so this hand-built configuration
    // sets both, as a parsed one would.
    config.username = "brevast";
    config.passwordFile = file;
    const struct {
        mode_t mode;
        bool accepted;
    } modes[] = {{0600, true}, {0640, true}, {0644, false}, {0604, false}, {0666, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // chmod sets the mode exactly, whereas the mode given at creation depends on the umask of
        // whoever runs the test.
        ASSERT_EQ(chmod(file.c_str(), m.mode), 0);
        const auto read = g::readFiles(config);
        if (m.accepted) {
            ASSERT_TRUE(std::holds_alternative<g::Credentials>(read));
            EXPECT_EQ(std::get<g::Credentials>(read).password,
                      std::optional<std::string>("s3nh@-de-teste"));
        } else {
            ASSERT_TRUE(std::holds_alternative<g::ConfigError>(read));
            const g::ConfigError& error = std::get<g::ConfigError>(read);
            EXPECT_EQ(error.key, "mqtt.password_file");
            EXPECT_EQ(error.text().find("s3nh"), std::string::npos);
        }
    }
    config.passwordFile = (folder / "nenhum").string();
    // If the missing file were accepted, std::get would throw and the test would fail, so no
    // separate check of the variant is needed.
    EXPECT_EQ(std::get<g::ConfigError>(g::readFiles(config)).key, "mqtt.password_file");
    // Cleared so that the missing password file cannot be the error reported in place of the
    // missing CA file.
    config.passwordFile.reset();
    config.cafile = (folder / "ca.pem").string();
    EXPECT_EQ(std::get<g::ConfigError>(g::readFiles(config)).key, "mqtt.cafile");
    fs::remove_all(folder);
}

TEST(GatewayBackoff, WaitsDoubleToAMinuteWithJitterAndStartOverAfterAMinuteOpen)
{
    using std::chrono::milliseconds;
    // The time and the jitter are both arguments, so the test moves a plain variable forward and
    // never sleeps.
    g::Backoff backoff;
    milliseconds now{0};
    // Each wait doubles the one before: 32000 would lead to 64000, which the cap turns into 60000,
    // and further failures stay there.
    const long long expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (const long long base : expected)
        EXPECT_EQ(backoff.failed(now, 0.0).count(), base);
    // Jitter adds up to a fifth of the base wait, on top of the cap: 60000 + 60000 * 0.2 * 0.5 =
    // 66000, and with 0.999 it is 71988.
    EXPECT_EQ(backoff.failed(now, 0.5).count(), 66000);
    EXPECT_EQ(backoff.failed(now, 0.999).count(), 71988);
    // Open for less than a minute: the count goes on.
    backoff.opened(now);
    now += milliseconds(59999);
    EXPECT_EQ(backoff.failed(now, 0.0).count(), 60000);
    // A minute open: it starts over.
    backoff.opened(now);
    now += milliseconds(60000);
    EXPECT_EQ(backoff.failed(now, 0.0).count(), 1000);
    // The second failure since the restart: base 2000, plus the full fifth of 400.
    EXPECT_EQ(backoff.failed(now, 1.0).count(), 2400);
    EXPECT_EQ(backoff.failures(), 2);
}

// The broker, as the outbox sees it: what was handed over, with ids the test acknowledges.
struct Broker {
    bool up = true;
    // Not reset between connections, so an id from a lost connection never matches a later
    // message.
    int nextId = 1;
    std::vector<std::pair<int, std::string>> sent; // id, topic + " " + payload

    g::Outbox::Send send()
    {
        // The lambda keeps the address of this Broker, which must therefore stay in place for as
        // long as an outbox may call it. An empty result means the message was not taken: nothing
        // is recorded and no id is used up.
        return [this](const std::string& topic, const std::string& payload) -> std::optional<int> {
            if (!up)
                return std::nullopt;
            sent.emplace_back(nextId, topic + " " + payload);
            return nextId++;
        };
    }
};

// A report's payload is its id and central: enough to follow the order.
class IdFormatter : public g::Formatter {
public:
    std::string event(const j::Entry& e) const override
    {
        return "e" + std::to_string(e.id) + "@" + e.centralName;
    }
    std::string presented(const j::Presented& e) const override
    {
        return "p" + std::to_string(e.id) + "@" + e.centralName;
    }
};

// Each test gets a new journal file and builds its own outbox on it. The outbox is given the
// journal by dereferencing the pointer held here, so a test that calls reopen() must drop its
// outbox first.
class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time from sharing a
        // file.
        m_file = (fs::temp_directory_path() /
                  ("brevast-outbox-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite"))
                     .string();
        removeFiles();
        reopen();
    }
    void TearDown() override
    {
        // The database is closed before its files are removed.
        journal.reset();
        removeFiles();
    }
    void removeFiles()
    {
        // SQLite in write-ahead mode keeps these two files beside the database, and they have to
        // go with it. fs::remove just returns false for a file that is not there.
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(m_file + suffix);
    }
    void reopen()
    {
        // Closes the old journal before the file is opened again; the assignment below alone would
        // leave both open for a moment.
        journal.reset();
        auto opened = j::Journal::openForWriting(m_file);
        ASSERT_TRUE(opened.journal) << opened.reason;
        journal = std::move(opened.journal);
    }
    void storeEvents(const std::string& central, int count)
    {
        std::vector<j::Entry> entries(static_cast<std::size_t>(count));
        for (j::Entry& e : entries) {
            // The same address for every central, so the topics can differ only by centralName.
            e.central = "127.0.0.1:9000";
            e.centralName = central;
            e.frame = {0x00, 0x04};
        }
        // The ids come from the journal in the order of appending, starting at 1 in a new file,
        // and the expected payloads rely on that.
        ASSERT_EQ(journal->append(entries), std::nullopt);
    }
    void storePresented(const std::string& central)
    {
        j::Presented p;
        p.central = "127.0.0.1:9000";
        p.centralName = central;
        p.frame = {0x00, 0x2A};
        p.device = {0, "123", std::string("0001")};
        ASSERT_EQ(journal->append(std::vector<j::Presented>{p}), std::nullopt);
    }
    std::unique_ptr<g::Outbox> outbox(Broker& broker)
    {
        return std::make_unique<g::Outbox>(*journal, std::vector<std::string>{"a", "b"}, "P/S",
                                           formatter, broker.send());
    }
    // The payloads sent on one topic, in order.
    static std::vector<std::string> on(const Broker& broker, const std::string& topic)
    {
        std::vector<std::string> found;
        for (const auto& [id, text] : broker.sent) {
            // The blank after the topic keeps a longer topic with the same beginning from
            // matching. For "P/S/a/evento e1@a" the topic has 12 characters and the payload starts
            // at 13.
            if (text.starts_with(topic + " "))
                found.push_back(text.substr(topic.size() + 1));
        }
        return found;
    }

    std::string m_file;
    std::unique_ptr<j::Journal> journal;
    IdFormatter formatter;
};

TEST_F(OutboxTest, OnlyStoredReportsGoAndEachCentralKeepsItsOrder)
{
    Broker broker;
    auto box = outbox(broker);
    storeEvents("a", 2);
    storeEvents("b", 1);
    storeEvents("a", 1);
    storePresented("a");
    // It still takes event id 5, which is why the next event for "b" is e6.
    storeEvents("outra", 1); // a central of no section of this configuration
    EXPECT_TRUE(broker.sent.empty()) << "nothing before the broker is there";
    box->connected();
    // Event ids are shared by all centrals, so "a" skips 3, which went to "b". Presented entries
    // count separately and start at p1.
    EXPECT_EQ(on(broker, "P/S/a/evento"), (std::vector<std::string>{"e1@a", "e2@a", "e4@a"}));
    EXPECT_EQ(on(broker, "P/S/b/evento"), (std::vector<std::string>{"e3@b"}));
    EXPECT_EQ(on(broker, "P/S/a/apresentado"), (std::vector<std::string>{"p1@a"}));
    EXPECT_EQ(broker.sent.size(), 5u);
    EXPECT_EQ(box->inFlight(), 5u);
    // What is in flight still counts as waiting until it is acknowledged; the report of "outra"
    // does not count.
    EXPECT_EQ(box->waiting(), 5);

    storeEvents("b", 1);
    box->stored("b", j::Kind::Event);
    EXPECT_EQ(on(broker, "P/S/b/evento"), (std::vector<std::string>{"e3@b", "e6@b"}));
}

// The cursor moves only over what the broker acknowledged without a gap; whatever was not
// acknowledged goes again, in order, on the next connection, and after a restart.
TEST_F(OutboxTest, WhatWasNotAcknowledgedGoesAgainInOrder)
{
    Broker broker;
    auto box = outbox(broker);
    storeEvents("a", 5);
    box->connected();
    ASSERT_EQ(broker.sent.size(), 5u);
    // Acknowledged: 1, 2 and 4; 3 and 5 are not.
    box->acknowledged(broker.sent[3].first);
    // Report 4 is acknowledged but 1 to 3 are not, so the cursor cannot move yet.
    EXPECT_EQ(box->acknowledgedUpTo("a", j::Kind::Event), 0);
    box->acknowledged(broker.sent[0].first);
    box->acknowledged(broker.sent[1].first);
    EXPECT_EQ(box->acknowledgedUpTo("a", j::Kind::Event), 2);
    box->acknowledged(999); // nobody's
    // Counted from the cursor at 2: reports 3, 4 and 5, although 4 has been acknowledged.
    EXPECT_EQ(box->waiting(), 3);

    box->disconnected();
    broker.sent.clear();
    box->acknowledged(1); // of the lost connection: it counts for nothing
    box->connected();
    // Report 4 goes a second time because the cursor stopped before the gap at 3. A receiver must
    // therefore be ready for duplicates.
    EXPECT_EQ(on(broker, "P/S/a/evento"), (std::vector<std::string>{"e3@a", "e4@a", "e5@a"}));
    // All three outstanding reports are already in sent, so acknowledging hands over nothing new
    // and the vector does not grow under this loop.
    for (const auto& [id, text] : broker.sent)
        box->acknowledged(id);
    EXPECT_EQ(box->acknowledgedUpTo("a", j::Kind::Event), 5);
    EXPECT_EQ(box->waiting(), 0);

    // Kept in the journal, the cursor holds across a restart.
    storeEvents("a", 2);
    // The cursor has to be written before the outbox is dropped, since the next one starts from
    // what the journal holds.
    ASSERT_EQ(box->saveCursors(), std::nullopt);
    box.reset();
    reopen();
    Broker again;
    box = outbox(again);
    // Seven events stored and the cursor at 5, known before any connection.
    EXPECT_EQ(box->waiting(), 2);
    box->connected();
    EXPECT_EQ(on(again, "P/S/a/evento"), (std::vector<std::string>{"e6@a", "e7@a"}));
}

// Never more than the window in flight: the rest follows as acknowledgements come, across
// pages of the journal, in order.
TEST_F(OutboxTest, TheWindowBoundsWhatIsInFlight)
{
    Broker broker;
    auto box = outbox(broker);
    // Two full windows and a remainder, so the backlog cannot go out without acknowledgements
    // making room more than once.
    const int total = int(g::Outbox::kWindow) * 2 + 7;
    storeEvents("a", total);
    box->connected();
    EXPECT_EQ(broker.sent.size(), g::Outbox::kWindow);
    // By index, with the size read again each time: an acknowledgement makes the outbox send more,
    // which appends to this vector and would invalidate iterators.
    for (std::size_t i = 0; i < broker.sent.size(); ++i)
        box->acknowledged(broker.sent[i].first);
    ASSERT_EQ(broker.sent.size(), std::size_t(total));
    for (int i = 0; i < total; ++i)
        EXPECT_EQ(broker.sent[std::size_t(i)].second,
                  "P/S/a/evento e" + std::to_string(i + 1) + "@a");
    EXPECT_EQ(box->acknowledgedUpTo("a", j::Kind::Event), total);

    // A connection that will not take a message stops the handing over, losing nothing.
    storeEvents("a", 3);
    broker.up = false;
    box->stored("a", j::Kind::Event);
    // A message the broker refused is not counted as in flight; it stays in the journal for the
    // next connection.
    EXPECT_EQ(box->inFlight(), 0u);
    box->disconnected();
    broker.up = true;
    box->connected();
    EXPECT_EQ(broker.sent.back().second, "P/S/a/evento e" + std::to_string(total + 3) + "@a");
    EXPECT_EQ(box->inFlight(), 3u);
}

} // namespace
