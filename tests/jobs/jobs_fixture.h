#pragma once

#include "connection/fakes.h"
#include "jobs/job.h"

#include <cstdio>
#include <string>
#include <vector>

// A connected session on fake ports for the jobs, with the central's answers by hand.
namespace brevast::jobs::testing {

using connection::testing::bytes;
using connection::testing::frame;

// A record of `type` whose serial and counter come from `n` (distinct delete keys).
inline std::string record(char type, int n)
{
    std::string text = std::string(1, type) + "3000000";
    char id[5];
    std::snprintf(id, sizeof id, "%04X", n);
    text += id;
    return text + std::string(78 - text.size(), '0');
}

// The central's answers as it sends them, with their checksums: a registration's status, a
// count, a record.
inline std::string statusAnswer(int code)
{
    char text[9];
    std::snprintf(text, sizeof text, "004300%02X", code);
    return text;
}
inline std::string countAnswer(int count)
{
    char text[9];
    std::snprintf(text, sizeof text, "0007%04X", count);
    return text;
}
inline std::string recordAnswer(const std::string& record)
{
    return "0046" + record;
}

// What the job told of its progress.
struct Told : ProgressView {
    void progress(const Progress& p) override { seen.push_back(p); }
    std::vector<Progress> seen;
};

class JobsTest : public connection::testing::SessionTest {
protected:
    void SetUp() override { connect(); }
    // A new connection: nothing of the last one waits any more.
    void reconnect()
    {
        session.disconnect();
        connect();
    }

    // Frames, each with its checksum, that arrive in one read.
    void receiveTogether(const std::vector<std::string>& texts)
    {
        protocol::Bytes chunk;
        for (const std::string& text : texts) {
            const protocol::Bytes one = frame(text);
            chunk.insert(chunk.end(), one.begin(), one.end());
        }
        receive(chunk);
    }
    void receiveOne(const std::string& text) { receive(frame(text)); }
    // The central sends this list, each answer alone in its read.
    void sendList(const std::vector<std::string>& records)
    {
        receiveOne(countAnswer(int(records.size())));
        for (const std::string& r : records)
            receiveOne(recordAnswer(r));
    }
    // The central closes the connection.
    void loseLink()
    {
        link.connected = false;
        session.linkLost();
    }
    // Frames sent since the last call.
    std::vector<std::string> sentSince()
    {
        std::vector<std::string> texts = sent();
        link.writes.clear();
        return texts;
    }

    static std::string registration(const std::string& record)
    {
        return protocol::toFrameText(frame("004300" + record));
    }
};

} // namespace brevast::jobs::testing
