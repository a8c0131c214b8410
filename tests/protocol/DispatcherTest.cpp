#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommandNames.h"
#include "protocol/WIACommandDispatcher.h"
#include "protocol/WIACommandDispatcherFactory.h"
#include "support/DispatcherHarness.h"
#include "support/Packets.h"
#include "support/RecordingListener.h"

using namespace dromel;
using namespace protocoltest;
using namespace std::chrono_literals;

namespace {

std::string BusyWarning(const std::string& name, ULONG sequence) {
  return "DEVICES-TORVE-WIA: Could not process the command because all the processing queues are busy, please try "
         "to resend the command again after a while. command is: " +
         name + ", seq number is " + std::to_string(static_cast<int>(sequence));
}

std::string RoutingFailure(const std::string& name, ULONG sequence, const std::string& what) {
  return "DEVICES-TORVE-WIA: failed to process command from virtual channel, command is: " + name +
         ", seq number is " + std::to_string(static_cast<int>(sequence)) + ", exception caught: " + what +
         ". WIA scanning application might behave unexpectedly.";
}

std::string WorkerFailure(const std::string& what) {
  return "DEVICES-TORVE-WIA: processing cmd from virtual channel failed, exception caught: " + what +
         ". WIA scanning application might behave unexpectedly.";
}

std::vector<std::string> Messages(const std::vector<testsupport::LogLine>& lines, int logClass) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.logClass == logClass) out.push_back(l.message);
  return out;
}

Bytes Truncated(Bytes packet, size_t size) {
  packet.resize(size);
  return packet;
}

// Markers (creates or replies with tags of their own) show that a queue has
// dealt with everything routed to it before them.
constexpr ULONG kMarkerTag = 0x4D000000;

// One dispatcher with its listener, a gate that hooks can wait on, and the
// views the tests read.
class Rig {
 public:
  Rig() { dispatcher.AddListener(&listener); }
  ~Rig() { gate.Open(); }  // before the dispatcher joins its workers

  void Send(const Bytes& packet, ULONG tag = 0) { dispatcher.Send(&channel, packet, tag); }

  // Waits until the request queue that serves this sequence number (one must)
  // has handled everything routed to it so far.
  void Flush(ULONG sequence) { SendMarker(Create(sequence)); }
  void FlushReplies() { SendMarker(ReplyEnd(0)); }

  int QueueOf(const HandledCommand& c) const { return dispatcher.QueueOf(c.thread); }

  // "code/sequence" of each non-marker command handled on the queue, in order.
  std::vector<std::string> HandledOn(int queue) const {
    std::vector<std::string> out;
    for (const auto& c : listener.Calls())
      if (QueueOf(c) == queue && !IsMarker(c))
        out.push_back(std::to_string(c.header.code) + "/" + std::to_string(c.header.sequence));
    return out;
  }
  size_t Handled() const {
    const auto calls = listener.Calls();
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return !IsMarker(c); }));
  }

  Gate gate;
  NullChannel channel;
  RecordingListener listener;
  LocalDispatcher dispatcher;

 private:
  static bool IsMarker(const HandledCommand& c) { return (c.tag & 0xFF000000) == kMarkerTag; }

  void SendMarker(const Bytes& packet) {
    const ULONG tag = kMarkerTag + ++markers_;
    Send(packet, tag);
    ASSERT_TRUE(listener.WaitUntil([tag](const auto& calls) {
      return std::any_of(calls.begin(), calls.end(), [tag](const auto& c) { return c.tag == tag; });
    })) << "marker not handled";
  }

  ULONG markers_ = 0;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { StartDriverLog(); }
};

TEST_F(DispatcherTest, EachCodeTakesTheQueueOfTheRoutingTable) {
  // Queue of a fresh dispatcher's first packet; -1: dropped, since the rest
  // of a dispatch joins only the queue that took its BEGIN.
  const int expected[14] = {-1, 0, 0, 0, 0, 2, 0, 2, 0, -1, -1, 2, 2, 2};
  ForEachCommandType([&]<class T>() {
    SCOPED_TRACE(T::kTypeName);
    RecordingListener seen;
    auto rig = std::make_unique<Rig>();
    rig->dispatcher.AddListener(&seen);
    TakeDriverLog();
    rig->Send(Minimal<T>(100));
    const int queue = expected[T::kCode];
    if (queue >= 0) {
      ASSERT_TRUE(seen.WaitForCount(1));
      EXPECT_EQ(rig->QueueOf(seen.Calls()[0]), queue);
      return;
    }
    if (testsupport::kCanObserveTraces) {
      EXPECT_EQ(Messages(TakeDriverLog(), kLogWarning),
                std::vector<std::string>{BusyWarning(GetCommandName(T::kCode), 100)});
    }
    rig.reset();  // the workers finish what their queues hold
    EXPECT_TRUE(seen.Calls().empty());
  });
}

TEST_F(DispatcherTest, AnExchangeStaysOnItsQueueAndTheNextDispatchTakesTheOther) {
  Rig rig;
  rig.Send(Begin(7));
  ASSERT_TRUE(rig.listener.WaitForCount(1));
  rig.Send(Begin(9));
  for (BYTE i = 0; i < 3; ++i) rig.Send(Data(7, {i}));
  rig.Send(End(7));
  rig.Send(Data(9, {9}));
  rig.Send(End(9));
  ASSERT_TRUE(rig.listener.WaitForCount(8));
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"8/7", "9/7", "9/7", "9/7", "10/7"}));
  EXPECT_EQ(rig.HandledOn(1), (std::vector<std::string>{"8/9", "9/9", "10/9"}));
  std::vector<BYTE> chunks;
  for (const auto& c : rig.listener.Calls())
    if (c.header.code == 9 && c.header.sequence == 7) chunks.push_back(c.tail.at(0));
  EXPECT_EQ(chunks, (std::vector<BYTE>{0, 1, 2}));
}

TEST_F(DispatcherTest, ADispatchRoutedButNotYetHandledKeepsItsQueue) {
  // Worker 0 is held inside a create while a BEGIN queues up behind it: the
  // next exchange must not take that queue over, or the first dispatch's
  // remaining packets would go to the other queue, ahead of their BEGIN.
  Rig rig;
  rig.listener.SetHook([&](const HandledCommand& c) {
    if (c.header.code == 4 && c.header.sequence == 5) rig.gate.Wait();
  });
  rig.Send(Create(5));
  ASSERT_TRUE(rig.listener.WaitForCount(1));
  rig.Send(Begin(7));
  rig.Send(Begin(9));
  rig.Send(Data(7, {1}));
  rig.Send(End(7));
  rig.gate.Open();
  ASSERT_TRUE(rig.listener.WaitForCount(5));
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"4/5", "8/7", "9/7", "10/7"}));
  EXPECT_EQ(rig.HandledOn(1), (std::vector<std::string>{"8/9"}));
}

TEST_F(DispatcherTest, WithBothRequestQueuesInsideDispatchesRequestsAreDroppedAndRepliesStillHandled) {
  Rig rig;
  rig.Send(Begin(7));
  rig.Send(Begin(9));
  TakeDriverLog();
  rig.Send(Create(11));
  if (testsupport::kCanObserveTraces) {
    const auto lines = TakeDriverLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logClass, kLogWarning);
    EXPECT_EQ(lines[0].message, BusyWarning("create WIA device manager", 11));
  }
  rig.Send(ReplyEnd(11));
  rig.FlushReplies();
  rig.Flush(7);
  rig.Flush(9);
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"8/7"}));
  EXPECT_EQ(rig.HandledOn(1), (std::vector<std::string>{"8/9"}));
  EXPECT_EQ(rig.HandledOn(2), (std::vector<std::string>{"13/11"}));
}

// A dropped request with a reply of its own is handed to the listeners on
// the reply queue, so the host hears of it at once; a dispatch once, at its
// BEGIN. Every dropped packet still has its warning, and nothing dropped
// reaches the listeners' command operations.
TEST_F(DispatcherTest, DroppedRequestsThatHaveAReplyKindAreHandedOverOnceOnTheReplyQueue) {
  Rig rig;
  rig.Send(Begin(7));
  rig.Send(Begin(9));
  TakeDriverLog();
  const struct {
    Bytes packet;
    const char* name;
  } dropped[] = {
      {Create(11), "create WIA device manager"},
      {Minimal<_WIA_COMDESTROY>(13), "destroy WIA device manager"},
      {Begin(15), "prepare to receive command data from virtual channel"},
      {Data(15, {1}), "receive data of command from virtual channel"},
      {Data(15, {2}), "receive data of command from virtual channel"},
      {End(15), "execute the command"},
      {Minimal<_WIA_BIND_REQ>(17), "bind request"},
      {Minimal<_WIA_BIND_COM>(19), "bind commit"},
      {Truncated(Create(21), 38), "create WIA device manager"},  // refused on the reply queue: no answer
  };
  std::vector<std::string> warnings;
  for (const auto& d : dropped) {
    rig.Send(d.packet, 5);
    warnings.push_back(BusyWarning(d.name, d.packet[1]));
  }
  rig.FlushReplies();
  rig.Flush(7);
  rig.Flush(9);
  const auto handedOver = rig.listener.Dropped();
  std::vector<std::string> got;
  for (const auto& r : handedOver) {
    got.push_back(std::to_string(r.code) + "/" + std::to_string(r.sequence));
    EXPECT_EQ(rig.dispatcher.QueueOf(r.thread), 2);
    EXPECT_EQ(r.channel, &rig.channel);
    EXPECT_EQ(r.tag, 5u);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"4/11", "6/13", "8/15"}));
  EXPECT_EQ(rig.Handled(), 2u) << "only the two BEGINs that opened the dispatches";
  if (testsupport::kCanObserveTraces) {
    const auto log = TakeDriverLog();
    EXPECT_EQ(Messages(log, kLogWarning), warnings);
    const std::string refusal = "Malformatted struct _WIA_COMCREATE command! Expected 39 byte(s), got 38 byte(s)!";
    EXPECT_EQ(Messages(log, kLogFailure),
              (std::vector<std::string>{"DEVICES-TORVE-WIA: " + refusal, WorkerFailure(refusal)}));
  }
}

TEST_F(DispatcherTest, UnknownCodesAreDroppedAtRouting) {
  Rig rig;
  for (int code : {0, 14, 200, 255}) {
    SCOPED_TRACE(code);
    Bytes packet = Create(5);
    packet[0] = static_cast<BYTE>(code);
    rig.Send(packet);
    if (testsupport::kCanObserveTraces) {
      EXPECT_EQ(Messages(TakeDriverLog(), kLogFailure),
                std::vector<std::string>{RoutingFailure("Invalid command code", 5,
                                                        "no route for command code " + std::to_string(code))});
    }
  }
  rig.Flush(5);
  EXPECT_EQ(rig.Handled(), 0u);
  EXPECT_EQ(rig.listener.UnknownCalls(), 0);
}

TEST_F(DispatcherTest, PacketsTooShortToRouteAreDroppedAndTooShortToReadAreRefused) {
  Rig rig;
  const Bytes create = Create(5);
  for (size_t size = 0; size <= 6; ++size) {
    SCOPED_TRACE(size);
    auto exact = std::make_unique<BYTE[]>(size);  // a read beyond it is caught by the address sanitizer
    std::copy(create.begin(), create.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
    rig.dispatcher.OnDataReceived(&rig.channel, exact.get(), static_cast<USHORT>(size), 0);
    if (size >= 5) rig.Flush(5);
    const auto lines = TakeDriverLog();
    if (!testsupport::kCanObserveTraces) continue;
    const std::string n = std::to_string(size);
    if (size < 5) {
      EXPECT_EQ(Messages(lines, kLogFailure),
                std::vector<std::string>{RoutingFailure(
                    size == 0 ? "Invalid command code" : "create WIA device manager", 0,
                    "packet of " + n + " byte(s) is shorter than the 5 bytes that routing reads")});
    } else {
      const std::string refusal =
          "Malformatted struct _WIA_COMCREATE command! Expected 39 byte(s), got " + n + " byte(s)!";
      EXPECT_EQ(Messages(lines, kLogFailure),
                (std::vector<std::string>{"DEVICES-TORVE-WIA: " + refusal, WorkerFailure(refusal)}));
    }
  }
  EXPECT_EQ(rig.Handled(), 0u);
}

TEST_F(DispatcherTest, ARefusedDataPacketLeavesTheDispatchOpenAndTheQueueGoesOn) {
  Rig rig;
  rig.Send(Begin(7));
  Bytes bad = Data(7, {1, 2, 3});
  bad[7] = 2;
  TakeDriverLog();
  rig.Send(bad);
  rig.Send(Data(7, {4}));
  rig.Flush(7);
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"8/7", "9/7"}));
  EXPECT_TRUE(rig.dispatcher.Queue(0).IsBusy());
  EXPECT_EQ(rig.listener.Abandoned(), std::vector<ULONG>{7}) << "a dispatch that lost a chunk cannot be carried out";
  if (testsupport::kCanObserveTraces) {
    const std::string refusal =
        "Malformatted struct _WIA_COMDISPATCHDATA command! Total length: 12, Metadata length: 9, Buffer length: 2.";
    EXPECT_EQ(Messages(TakeDriverLog(), kLogFailure),
              (std::vector<std::string>{"DEVICES-TORVE-WIA: " + refusal, WorkerFailure(refusal)}));
  }
}

// Both data commands are checked against their chunk length before a
// listener sees them: a chunk length beyond the packet would have the
// listener read past its end, one short of it would lose bytes unseen.
TEST_F(DispatcherTest, DataCommandsWhoseChunkLengthDisagreesWithTheirSizeAreRefused) {
  const struct Case {
    const char* what;
    Bytes packet;
    const char* text;
  } cases[] = {
      {"request data claiming more", [] { Bytes b = Data(7, {1, 2}); b[7] = 200; return b; }(),
       "Malformatted struct _WIA_COMDISPATCHDATA command! Total length: 11, Metadata length: 9, Buffer length: 200."},
      {"reply data claiming more", [] { Bytes b = Data<_WIA_COMDISPATCHREPLYDATA>(7, {1, 2}); b[8] = 1; return b; }(),
       "Malformatted struct _WIA_COMDISPATCHREPLYDATA command! Total length: 11, Metadata length: 9, Buffer length: "
       "258."},
      {"reply data claiming less", [] { Bytes b = Data<_WIA_COMDISPATCHREPLYDATA>(7, {1, 2}); b[7] = 1; return b; }(),
       "Malformatted struct _WIA_COMDISPATCHREPLYDATA command! Total length: 11, Metadata length: 9, Buffer length: 1."},
  };
  Rig rig;
  rig.Send(Begin(7));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TakeDriverLog();
    rig.Send(c.packet);
    rig.Flush(7);
    rig.FlushReplies();
    EXPECT_EQ(rig.Handled(), 1u) << "only the BEGIN";
    if (testsupport::kCanObserveTraces) {
      EXPECT_EQ(Messages(TakeDriverLog(), kLogFailure),
                (std::vector<std::string>{"DEVICES-TORVE-WIA: " + std::string(c.text), WorkerFailure(c.text)}));
    }
  }
}

// And a dispatch that ends without its END being handled is abandoned
// through the listeners, which drop what they collected for it.
TEST_F(DispatcherTest, AQueueLeavesItsDispatchWhenTheDispatchEndsOrCannotHaveOpened) {
  const struct Case {
    const char* what;
    std::function<void(Rig&)> act;
    bool stillInside;
    std::vector<ULONG> abandoned;
  } cases[] = {
      {"end handled",
       [](Rig& r) {
         r.Send(Begin(7));
         r.Send(End(7));
       },
       false,
       {}},
      {"end refused",
       [](Rig& r) {
         r.Send(Begin(7));
         r.Send(WithTotalLength(End(7), 8));
       },
       false,
       {7}},
      {"end raising",
       [](Rig& r) {
         r.listener.SetHook([](const HandledCommand& c) {
           if (c.header.code == 10) throw std::runtime_error("end failed");
         });
         r.Send(Begin(7));
         r.Send(End(7));
       },
       false,
       {7}},
      {"begin refused", [](Rig& r) { r.Send(WithTotalLength(Truncated(Begin(7), 18), 18)); }, false, {}},
      {"begin raising",
       [](Rig& r) {
         r.listener.SetHook([](const HandledCommand& c) {
           if (c.header.code == 8) throw std::runtime_error("begin failed");
         });
         r.Send(Begin(7));
       },
       true,
       {}},
      {"data handled",
       [](Rig& r) {
         r.Send(Begin(7));
         r.Send(Data(7, {1}));
       },
       true,
       {}},
      {"data refused",
       [](Rig& r) {
         r.Send(Begin(7));
         r.Send(WithTotalLength(Data(7, {1}), 11));
       },
       true,
       {7}},
      {"end without a begin on the queue",
       [](Rig& r) {
         r.Send(Create(7));
         r.Send(WithTotalLength(End(7), 8));
       },
       false,
       {}},
      {"reset",
       [](Rig& r) {
         r.Send(Begin(7));
         r.Flush(7);  // BEGIN handled: the queue's dispatch is open
         r.dispatcher.ResetDispatchState();
       },
       false,
       {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    c.act(rig);
    rig.Flush(7);
    EXPECT_EQ(rig.dispatcher.Queue(0).IsBusy(), c.stillInside);
    EXPECT_EQ(rig.listener.Abandoned(), c.abandoned);
    rig.Send(Begin(21));
    ASSERT_TRUE(rig.listener.WaitUntil([](const auto& calls) {
      return std::any_of(calls.begin(), calls.end(), [](const auto& h) { return h.header.sequence == 21; });
    }));
    for (const auto& h : rig.listener.Calls())
      if (h.header.sequence == 21) {
        EXPECT_EQ(rig.QueueOf(h), c.stillInside ? 1 : 0);
      }
  }
  TakeDriverLog();
}

TEST_F(DispatcherTest, AnOlderEndAfterAResetDoesNotEndTheNewerDispatch) {
  Rig rig;
  rig.listener.SetHook([&](const HandledCommand& c) {
    if (c.header.code == 4 && c.header.sequence == 5) rig.gate.Wait();
  });
  rig.Send(Create(5));
  ASSERT_TRUE(rig.listener.WaitForCount(1));
  rig.Send(Begin(7));
  rig.Send(End(7));  // queued behind the held create
  rig.dispatcher.ResetDispatchState();
  rig.Send(Begin(11));  // takes queue 0 again, behind END 7
  rig.gate.Open();
  rig.Flush(11);
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"4/5", "8/7", "10/7", "8/11"}));
  EXPECT_TRUE(rig.dispatcher.Queue(0).IsBusy());
  rig.Send(Begin(13));
  rig.Flush(13);
  EXPECT_EQ(rig.HandledOn(1), (std::vector<std::string>{"8/13"}));
}

// A reset between a BEGIN's routing and its handling leaves that dispatch
// open on a queue that counts as free: the next dispatch the queue takes
// abandons it, so a queue holds at most one collection.
TEST_F(DispatcherTest, ADispatchAQueueLeavesOpenIsAbandonedByItsNextDispatch) {
  Rig rig;
  rig.listener.SetHook([&](const HandledCommand& c) {
    if (c.header.code == 4 && c.header.sequence == 5) rig.gate.Wait();
  });
  rig.Send(Create(5));
  ASSERT_TRUE(rig.listener.WaitForCount(1));
  rig.Send(Begin(7));  // queued behind the held create
  rig.dispatcher.ResetDispatchState();
  rig.Send(Begin(11));  // takes queue 0 again
  rig.gate.Open();
  rig.Flush(11);
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"4/5", "8/7", "8/11"}));
  EXPECT_EQ(rig.listener.Abandoned(), std::vector<ULONG>{7});
  rig.Send(End(11));
  rig.Flush(11);
  EXPECT_EQ(rig.listener.Abandoned(), std::vector<ULONG>{7}) << "a handled END abandons nothing";
}

// A dispatcher that serves run after run settles between them: whatever
// the last run left queued is handled before Settle returns, its open
// dispatches are abandoned, and the next run is routed as by a fresh one.
TEST_F(DispatcherTest, SettlingHandlesWhatIsQueuedAndRoutesTheNextRunAsAFreshDispatcher) {
  Rig rig;
  rig.listener.SetHook([&](const HandledCommand& c) {
    if (c.header.code == 4 && c.header.sequence == 5) rig.gate.Wait();
  });
  rig.Send(Create(5));
  ASSERT_TRUE(rig.listener.WaitForCount(1));
  rig.Send(Begin(7));   // behind the held create on queue 0
  rig.Send(Begin(9));   // queue 1, left open
  rig.Send(ReplyEnd(3));
  rig.gate.Open();
  rig.dispatcher.Settle();
  EXPECT_EQ(rig.Handled(), 4u) << "nothing queued is left for the next run";
  std::vector<ULONG> abandoned = rig.listener.Abandoned();
  std::sort(abandoned.begin(), abandoned.end());
  EXPECT_EQ(abandoned, (std::vector<ULONG>{7, 9}));
  for (std::size_t i = 0; i < LocalDispatcher::kQueueCount; ++i) {
    EXPECT_FALSE(rig.dispatcher.Queue(i).IsBusy()) << i;
    EXPECT_EQ(rig.dispatcher.Queue(i).GetSequence(), 0u) << i;
  }
  // A create under the number queue 1 served last run goes where a fresh
  // dispatcher sends it: the first request queue.
  rig.Send(Create(9), 1);
  rig.Flush(9);
  EXPECT_EQ(rig.HandledOn(0), (std::vector<std::string>{"4/5", "8/7", "4/9"}));
  EXPECT_EQ(rig.HandledOn(1), (std::vector<std::string>{"8/9"}));
}

TEST_F(DispatcherTest, ListenersAreCalledOnceEachInRegistrationOrder) {
  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const char* who) {
    return [&, who](const HandledCommand&) {
      std::lock_guard lock(orderLock);
      order.push_back(who);
    };
  };
  RecordingListener second;
  {
    Rig rig;
    rig.listener.SetHook(note("first"));
    second.SetHook(note("second"));
    rig.dispatcher.AddListener(&second);
    rig.dispatcher.AddListener(&rig.listener);  // already registered: no second call
    rig.Send(Create(3));
    ASSERT_TRUE(second.WaitForCount(1));
  }  // the workers have finished their hooks
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DispatcherTest, CommandsReachTheListenerAsTheirStructuresWithChannelAndTag) {
  Rig rig;
  _WIA_COMCREATE create{};
  create.header.sequence = 3;
  create.clsid = {0xA1B2C3D4, 0xE5F6, 0x0718, {9, 8, 7, 6, 5, 4, 3, 2}};
  create.iid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  rig.Send(EncodeCommand(create), 77);
  ASSERT_TRUE(rig.listener.WaitForCount(1));
  const HandledCommand got = rig.listener.Calls().at(0);
  EXPECT_EQ(got.channel, &rig.channel);
  EXPECT_EQ(got.tag, 77u);
  EXPECT_EQ(got.header.code, 4);
  EXPECT_EQ(got.header.sequence, 3u);
  EXPECT_EQ(got.header.totalLength, 39);
  const auto& c = std::get<_WIA_COMCREATE>(got.command);
  EXPECT_TRUE(IsEqualGUID(c.clsid, create.clsid));
  EXPECT_TRUE(IsEqualGUID(c.iid, create.iid));

  const BYTE entries[] = {0, 3, 0, 2, 3, 0};
  _WIA_BIND_REQ bind{};
  bind.header.sequence = 3;
  bind.count = 2;
  bind.entries = entries;
  rig.Send(EncodeCommand(bind));
  rig.Send(Data(3, {5, 6, 7}));
  ASSERT_TRUE(rig.listener.WaitForCount(3));
  const auto calls = rig.listener.Calls();
  EXPECT_EQ(std::get<_WIA_BIND_REQ>(calls[1].command).count, 2);
  EXPECT_EQ(calls[1].tail, Bytes(std::begin(entries), std::end(entries)));
  EXPECT_EQ(std::get<_WIA_COMDISPATCHDATA>(calls[2].command).chunkLength, 3);
  EXPECT_EQ(calls[2].tail, (Bytes{5, 6, 7}));
}

TEST_F(DispatcherTest, EachWorkerRunsInASingleThreadedApartment) {
  std::mutex lock;
  std::vector<HRESULT> results;
  std::vector<int> queues;
  {
    Rig rig;
    rig.listener.SetHook([&](const HandledCommand&) {
      const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(hr)) CoUninitialize();
      std::lock_guard guard(lock);
      results.push_back(hr);
    });
    rig.Send(Begin(7));
    rig.Send(Create(9));  // queue 0 is inside a dispatch
    rig.Send(ReplyEnd(1));
    ASSERT_TRUE(rig.listener.WaitForCount(3));
    for (const auto& c : rig.listener.Calls()) queues.push_back(rig.QueueOf(c));
  }  // the workers have finished their hooks
  std::sort(queues.begin(), queues.end());
  EXPECT_EQ(queues, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(results, (std::vector<HRESULT>(3, RPC_E_CHANGED_MODE)));
}

TEST_F(DispatcherTest, AFullQueueHoldsTheEngineThreadUntilItsWorkerTakesOne) {
  Rig rig;
  rig.listener.SetHook([&](const HandledCommand&) { rig.gate.Wait(); });
  rig.Send(Create(5));
  ASSERT_TRUE(rig.listener.WaitForCount(1));  // held inside, its queue empty again
  for (ULONG i = 1; i <= WIACommandDispatcher::kQueueCapacity; ++i) rig.Send(Create(5), i);
  auto blocked = std::async(std::launch::async, [&] { rig.Send(Create(5), 17); });
  EXPECT_NE(blocked.wait_for(50ms), std::future_status::ready);
  rig.gate.Open();
  blocked.get();
  ASSERT_TRUE(rig.listener.WaitForCount(18));
  const auto calls = rig.listener.Calls();
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].tag, i) << "in arrival order";
}

// A dispatch of more chunks than a queue holds: the engine thread waits for
// room while the worker takes them, and never for a queue whose worker
// sleeps; every chunk is handled, in order, before the END.
TEST_F(DispatcherTest, ADispatchOfMoreChunksThanAQueueHoldsGoesThroughWholeAndInOrder) {
  auto rig = std::make_unique<Rig>();
  rig->Send(Begin(7));
  ASSERT_TRUE(rig->listener.WaitForCount(1));
  constexpr BYTE kChunks = 3 * WIACommandDispatcher::kQueueCapacity;
  auto sent = std::make_shared<std::promise<void>>();
  auto done = sent->get_future();
  std::thread([engine = rig.get(), sent] {
    for (BYTE i = 0; i < kChunks; ++i) engine->Send(Data(7, {i}));
    engine->Send(End(7));
    sent->set_value();
  }).detach();
  if (done.wait_for(20s) != std::future_status::ready) {
    rig.release();  // the engine thread is stuck inside it: left to the process's end
    FAIL() << "the engine thread waits for a full queue whose worker sleeps";
  }
  rig->Flush(7);
  std::vector<std::string> expected{"8/7"};
  expected.insert(expected.end(), kChunks, "9/7");
  expected.push_back("10/7");
  EXPECT_EQ(rig->HandledOn(0), expected);
  std::vector<BYTE> chunks;
  for (const auto& c : rig->listener.Calls())
    if (c.header.code == 9) chunks.push_back(c.tail.at(0));
  ASSERT_EQ(chunks.size(), kChunks);
  for (BYTE i = 0; i < kChunks; ++i) EXPECT_EQ(chunks[i], i);
  EXPECT_FALSE(rig->dispatcher.Queue(0).IsBusy()) << "the END was handled";
}

TEST_F(DispatcherTest, DestructionLetsTheWorkersFinishWhatTheirQueuesHold) {
  RecordingListener outside;
  auto rig = std::make_unique<Rig>();
  rig->dispatcher.AddListener(&outside);
  Gate* gate = &rig->gate;  // the hook still runs while the rig is being destroyed
  rig->listener.SetHook([gate](const HandledCommand& c) {
    if (c.header.code == 4) gate->Wait();
  });
  rig->Send(Create(5));
  ASSERT_TRUE(rig->listener.WaitForCount(1));
  for (ULONG tag = 1; tag <= 3; ++tag) rig->Send(Create(5), tag);
  rig->Send(ReplyEnd(5), 4);
  rig.reset();
  EXPECT_EQ(outside.Calls().size(), 5u) << "the held create, the three behind it and the reply";
}

TEST_F(DispatcherTest, AHandlerThatRaisesIsLoggedAndItsQueueGoesOn) {
  const struct Case {
    const char* what;
    std::function<void()> raise;
    const char* text;
  } cases[] = {
      {"standard exception", [] { throw std::runtime_error("listener failed"); }, "listener failed"},
      {"anything else", [] { throw 42; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.listener.SetHook([&](const HandledCommand& h) {
      if (h.tag == 1) c.raise();
    });
    TakeDriverLog();
    rig.Send(Create(5), 1);
    rig.Send(Create(5), 2);
    rig.Flush(5);
    EXPECT_EQ(rig.Handled(), 2u);
    if (testsupport::kCanObserveTraces) {
      EXPECT_EQ(Messages(TakeDriverLog(), kLogFailure), std::vector<std::string>{WorkerFailure(c.text)});
    }
  }
}

TEST_F(DispatcherTest, TheTablesHoldExactlyTheThirteenCodes) {
  Rig rig;
  for (int code = 0; code <= 255; ++code) {
    const bool known = code >= 1 && code <= 13;
    const auto b = static_cast<BYTE>(code);
    if (known) {
      EXPECT_TRUE(static_cast<bool>(rig.dispatcher.GetCommandValidator(b))) << code;
      EXPECT_TRUE(static_cast<bool>(rig.dispatcher.GetCommandHandler(b))) << code;
    } else {
      EXPECT_THROW(rig.dispatcher.GetCommandValidator(b), std::out_of_range) << code;
      EXPECT_THROW(rig.dispatcher.GetCommandHandler(b), std::out_of_range) << code;
    }
  }
}

TEST(DispatcherFactory, HandsOutTheOneProcessWideDispatcher) {
  IWIACommandDispatcher* first = WIACommandDispatcherFactory::GetInstance()->GetDispatcher();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WIACommandDispatcherFactory::GetInstance()->GetDispatcher(), first);
  EXPECT_EQ(first, static_cast<IWIACommandDispatcher*>(WIACommandDispatcher::GetInstance()));
}

}  // namespace
