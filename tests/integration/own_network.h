#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <unistd.h>

// A network namespace of a test's own, for link health: the thread that makes it, the
// sockets it makes and the programs it starts live there, and nftables drops or refuses a
// port's packets there. Root only.
namespace brevast::netns {

// Runs a program to its end; the empty text when it succeeded, else why not.
inline std::string run(const QString& program, const QStringList& arguments,
                       const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return program.toStdString() + ": " + process.errorString().toStdString();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program.toStdString() + " " + arguments.join(u' ').toStdString() + ": " +
               process.readAllStandardError().toStdString();
    return {};
}

// While it lives, the calling thread works in a new network namespace with its loopback up:
// the sockets it makes and the programs it starts belong to that namespace. The namespace
// has no name, so nothing can be left behind: it goes away with its last socket, however
// the test ends. Afterwards the thread is back where it was.
class OwnNetwork {
public:
    OwnNetwork() : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        if (m_home < 0) {
            m_failure = std::string("/proc/thread-self/ns/net: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            m_failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            return;
        }
        m_entered = true;
        m_failure = run(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    }
    ~OwnNetwork()
    {
        if (m_entered) {
            EXPECT_EQ(::setns(m_home, CLONE_NEWNET), 0) << std::strerror(errno);
        }
        if (m_home >= 0)
            ::close(m_home);
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;

    // Why the namespace could not be made; empty when it was.
    const std::string& failure() const { return m_failure; }

    // Every packet to or from the port is dropped on arrival: the other end seems gone.
    std::string dropPort(std::uint16_t port)
    {
        const QByteArray p = QByteArray::number(port);
        return nft(kTable + "add rule inet brevast_link_health input tcp dport " + p + " drop\n" +
                   "add rule inet brevast_link_health input tcp sport " + p + " drop\n");
    }
    // Every packet to the port is answered with `verdict` ("reject with ...").
    std::string turnDownPort(std::uint16_t port, const char* verdict)
    {
        return nft(kTable + "add rule inet brevast_link_health input tcp dport " +
                   QByteArray::number(port) + " " + verdict + "\n");
    }
    std::string stopDropping() { return nft("delete table inet brevast_link_health\n"); }

private:
    static inline const QByteArray kTable = "add table inet brevast_link_health\n"
                                            "add chain inet brevast_link_health input"
                                            " { type filter hook input priority 0; }\n";

    static std::string nft(const QByteArray& script)
    {
        return run(QStringLiteral("nft"), {"-f", "-"}, script);
    }

    int m_home;
    bool m_entered = false;
    std::string m_failure;
};

} // namespace brevast::netns
