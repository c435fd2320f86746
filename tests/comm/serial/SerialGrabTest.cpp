// Handing a serial port over between participants: within one program and between programs
// (the other program is tests/comm/serial/GrabPeer.cpp), with a participant killed on the way.
#include "ChildProcess.h"
#include "SerialTestSupport.h"
#include "FakeSerialPort.h"
#include "comm/serial/TVQSComm32.h"


#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace qel::comm;
using qel::test::PtyPair;
using qel::test::Settle;
using qel::test::WaitUntil;

// A participant in this program.
struct Local
{
    Local(const std::string &port, VQelCommGrabCommand grab)
    {
        // AutoReconnect goes off before the port is set, so only SetGrab or StartComm opens the
        // port.
        comm.SetAutoReconnect(false);
        comm.SetCommPort(port);
        // The state handler is attached before SetGrab, so the states caused by the grab are
        // recorded.
        comm.SetOnStateChange([this](qel::util::TComponent *, TCommState s) { states.push_back(s); });
        comm.SetGrab(grab);
        // SetGrab may already connect. The StartComm result is ignored because a participant that
        // has to wait stays unconnected.
        if (!comm.Connected())
            (void)comm.StartComm();
    }
    TVQSComm32 comm;
    std::vector<TCommState> states;
};

// A participant in another program.
class Peer
{
public:
    Peer(const std::string &port, const char *mode) : m_process({QEL_GRAB_PEER, port, mode})
    {
        // The peer's first "id " line carries its participant id in the shared queue.
        const std::string line = WaitLine("id ");
        if (line.empty())
            throw std::runtime_error("peer did not start");
        id = static_cast<uint32_t>(std::stoul(line.substr(3)));
    }
    ~Peer()
    {
        // The destructor asks the peer to quit, gives it 3 seconds to exit, and kills it after
        // that.
        if (m_process.Pid() > 0) {
            m_process.Write("quit\n");
            if (!m_process.Reap(3000))
                m_process.Signal(SIGKILL);
        }
    }
    // The next line that starts with prefix, or "" after ms.
    std::string WaitLine(const std::string &prefix, int ms = 8000)
    {
        std::string found;
        (void)WaitUntil(
            [&] {
                std::string line;
                // Every available line is drained, and any "state " line updates lastState even
                // while another prefix is awaited, so no state report is lost.
                while (m_process.ReadLine(line)) {
                    if (line.rfind("state ", 0) == 0)
                        lastState = std::stoi(line.substr(6));
                    if (line.rfind(prefix, 0) == 0) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    bool WaitState(int state, int ms = 8000)
    {
        if (lastState == state)
            return true;
        (void)WaitUntil(
            [&] {
                (void)WaitLine("state ", 1);
                return lastState == state;
            },
            ms);
        return lastState == state;
    }
    void Command(const char *line)
    {
        // Waiting for "done" means the peer has finished the command before Command returns.
        m_process.Write(std::string(line) + "\n");
        (void)WaitLine("done");
    }
    void Kill()
    {
        // SIGKILL gives the peer no chance to leave the queue, so its entry has to be skipped by
        // the others.
        m_process.Signal(SIGKILL);
        m_process.Reap();
    }
    uint32_t id = 0;
    int lastState = -1;

private:
    qel::test::ChildProcess m_process;
};

TEST(SerialGrab, WithinOneProgramHardTakesOverAndNoneGivesBack)
{
    PtyPair pty;
    Local soft(pty.Path(), vqcgcSoft);
    ASSERT_TRUE(soft.comm.Connected());
    // The only owner is alone in the queue.
    EXPECT_EQ(soft.comm.GrabQueue(), std::vector<uint32_t>{soft.comm.GrabId()});

    Local hard(pty.Path(), vqcgcHard);
    EXPECT_TRUE(hard.comm.Connected()) << hard.comm.LastErrorText();
    EXPECT_FALSE(soft.comm.Connected());
    // Hard puts itself at the front, and soft waits behind it.
    EXPECT_EQ(hard.comm.GrabQueue(), (std::vector<uint32_t>{hard.comm.GrabId(), soft.comm.GrabId()}));
    // The soft one let go without failing.
    EXPECT_EQ(soft.comm.GetState(), CommStateDisconnected);

    // Grab none leaves the queue, and the port passes to the next participant, soft.
    hard.comm.SetGrab(vqcgcNone);
    EXPECT_FALSE(hard.comm.Connected());
    EXPECT_TRUE(soft.comm.Connected());
    EXPECT_EQ(soft.comm.GrabQueue(), std::vector<uint32_t>{soft.comm.GrabId()});
    pty.Send("back to soft");
    std::string got;
    soft.comm.SetOnReceiveData([&](VQelCommunicationComponent *, const char *b, uint16_t n) { got.append(b, n); });
    EXPECT_TRUE(WaitUntil([&] { return got == "back to soft"; }));
}

TEST(SerialGrab, OnceTakesOverWithoutBecomingTheSettingAndStopCommLeaves)
{
    PtyPair pty;
    Local first(pty.Path(), vqcgcSoft);
    Local second(pty.Path(), vqcgcSoft);
    ASSERT_TRUE(first.comm.Connected());
    EXPECT_FALSE(second.comm.Connected());
    // Once connects right away but does not become the grab setting, which stays soft.
    second.comm.SetGrab(vqcgcOnce);
    EXPECT_TRUE(second.comm.Connected());
    EXPECT_EQ(second.comm.Grab(), vqcgcSoft);
    // Leaving by StopComm hands the port to the one waiting.
    second.comm.StopComm();
    EXPECT_TRUE(first.comm.Connected());
    EXPECT_EQ(first.comm.GrabQueue(), std::vector<uint32_t>{first.comm.GrabId()});
}

TEST(SerialGrab, APortOutOfReachIsGivenBackToTheFormerOwner)
{
    PtyPair pty;
    Local owner(pty.Path(), vqcgcSoft);
    ASSERT_TRUE(owner.comm.Connected());
    TVQSComm32 taker;
    taker.SetAutoReconnect(false);
    auto refusing = std::make_shared<qel::test::FakeSerialPort>();
    // Every open of this fake port fails with EBUSY.
    refusing->openError = EBUSY;
    taker.SetPortFactory([&] { return refusing; });
    // A 1 ms pause between retries keeps the 100 attempts quick.
    taker.SetGrabRetryPause(1);
    taker.SetCommPort(pty.Path());
    taker.SetGrab(vqcgcHard);
    // Exactly 100 open attempts are made before the taker gives up.
    EXPECT_EQ(refusing->opens, 100);
    EXPECT_FALSE(taker.Connected());
    EXPECT_TRUE(owner.comm.Connected());
    // The former owner is back at the front of the queue and still connected.
    EXPECT_EQ(owner.comm.GrabQueue().front(), owner.comm.GrabId());
}

TEST(SerialGrab, BetweenProgramsSoftThenHardAndBack)
{
    PtyPair pty;
    Peer soft(pty.Path(), "soft");
    ASSERT_TRUE(soft.WaitState(CommStateConnected));

    Local hard(pty.Path(), vqcgcHard);
    EXPECT_TRUE(hard.comm.Connected()) << hard.comm.LastErrorText();
    EXPECT_TRUE(soft.WaitState(CommStateDisconnected));
    // The queue is shared between programs, so the peer's id sits behind the local hard
    // participant.
    EXPECT_EQ(hard.comm.GrabQueue(), (std::vector<uint32_t>{hard.comm.GrabId(), soft.id}));
    pty.Send("for hard");
    std::string got;
    hard.comm.SetOnReceiveData([&](VQelCommunicationComponent *, const char *b, uint16_t n) { got.append(b, n); });
    EXPECT_TRUE(WaitUntil([&] { return got == "for hard"; }));

    hard.comm.SetGrab(vqcgcNone);
    EXPECT_FALSE(hard.comm.Connected());
    EXPECT_TRUE(soft.WaitState(CommStateConnected));
}

TEST(SerialGrab, AKilledParticipantIsSkipped)
{
    PtyPair pty;
    Peer owner(pty.Path(), "soft");
    ASSERT_TRUE(owner.WaitState(CommStateConnected));
    Peer killed(pty.Path(), "soft");
    // The second soft peer cannot take the owned port, and its state is reported as Failed.
    ASSERT_TRUE(killed.WaitState(CommStateFailed));
    Local waiting(pty.Path(), vqcgcSoft);
    EXPECT_FALSE(waiting.comm.Connected());
    EXPECT_EQ(waiting.comm.GrabQueue(), (std::vector<uint32_t>{owner.id, killed.id, waiting.comm.GrabId()}));

    killed.Kill();
    // The killed peer's entry is gone as soon as Kill returns, with no wait.
    EXPECT_EQ(waiting.comm.GrabQueue(), (std::vector<uint32_t>{owner.id, waiting.comm.GrabId()}));
    // "none" makes the peer let go, like SetGrab(vqcgcNone) does locally.
    owner.Command("none");
    EXPECT_TRUE(owner.WaitState(CommStateDisconnected));
    // The hand-over crosses programs, so it gets up to 8 seconds.
    EXPECT_TRUE(WaitUntil([&] { return waiting.comm.Connected(); }, 8000));
    EXPECT_EQ(waiting.comm.GrabQueue(), std::vector<uint32_t>{waiting.comm.GrabId()});
}

} // namespace
