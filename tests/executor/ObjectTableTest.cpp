// The object table: ids, ownership of the streams, and the marshalled
// objects' lifetime, also with two workers at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "remoting/COMObjectTable.h"
#include "support/TestUnknown.h"

#if !defined(_WIN32)
#include "qor/comtest.h"
#endif

using namespace dromel;

namespace {

// Hands back a stream with one reference, which the tests pass on by registering it instead of
// releasing it themselves. TRUE lets the stream free its memory block on its last release.
IStream* NewStream() {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  return s;
}

// Every test's ids follow the earlier tests' in this process: ids are
// compared with the counter's value, never with fixed numbers.
TEST(COMObjectTable, IdsAreNeverReused) {
  const LONG first = RegisterCOMObject(NewStream());
  const LONG second = RegisterCOMObject(NewStream());
  EXPECT_EQ(second, first + 1);
  // Counts are compared with this value and not with fixed numbers, so entries that other tests
  // left in the table would not matter.
  const size_t count = COMObjectCount();
  ReleaseCOMObject(first);
  EXPECT_EQ(COMObjectCount(), count - 1);
  StreamRef found;
  EXPECT_FALSE(FindCOMObject(first, found));
  // The first id is free by now and still must not come back: with first = 7 and second = 8 the
  // third is 9, not 7.
  const LONG third = RegisterCOMObject(NewStream());
  EXPECT_EQ(third, second + 1);
  ReleaseCOMObject(first);  // a second release does nothing
  // One entry went with the first id and one came with the third. If the repeated release took
  // anything away, this would be one less.
  EXPECT_EQ(COMObjectCount(), count - 1 + 1);
  ReleaseCOMObject(second);
  ReleaseCOMObject(third);
}

// A null stream still takes an id, so it is the result of FindCOMObject, not the pointer it fills
// in, that tells whether an id exists.
TEST(COMObjectTable, EntryWithoutStreamIsFoundAndNeverTouched) {
  const LONG id = RegisterCOMObject(nullptr);
  StreamRef found;
  ASSERT_TRUE(FindCOMObject(id, found));
  EXPECT_EQ(found.get(), nullptr);
  // A non-null start value, never dereferenced, makes the null check below prove that the failing
  // call wrote the out parameter.
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_TRUE(FAILED(UnmarshalInterfaceFromStream(IID_IUnknown, found.get(), &out)));
  EXPECT_EQ(out, nullptr);
  ReleaseCOMObject(id);
}

TEST(COMObjectTable, RacingRegistrationsGetDistinctIds) {
  constexpr int kThreads = 2, kEach = 500;
  // Both vectors exist before the threads start and each thread appends only to its own, so the
  // test needs no lock and the registrations are all that race.
  std::vector<std::vector<LONG>> ids(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(RegisterCOMObject(nullptr));
    });
  for (auto& w : workers) w.join();
  std::vector<LONG> all;
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // Equal ids would be neighbours after the sort, so finding no equal pair means that all 1000 ids
  // differ.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (LONG id : all) {
    StreamRef s;
    EXPECT_TRUE(FindCOMObject(id, s));
    ReleaseCOMObject(id);
  }
}

// A block's streams sit under consecutive ids in their order while the
// other worker registers one object after another.
TEST(COMObjectTable, BlockGetsConsecutiveIdsWhileTheOtherWorkerRegisters) {
  // Both sides register 600 objects, 200 blocks of 3 against 600 singles, so that neither is done
  // long before the other.
  constexpr int kBlocks = 200, kBlockSize = 3, kSingles = 600;
  // Holds the other worker back until the blocks are about to start; without it the singles could
  // be finished before the first block is registered.
  std::atomic<bool> go{false};
  std::vector<std::vector<IStream*>> blocks(kBlocks);
  std::vector<LONG> firsts;
  std::vector<LONG> singles;
  std::thread other([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kSingles; ++i) singles.push_back(RegisterCOMObject(nullptr));
  });
  go = true;
  for (auto& block : blocks) {
    for (int i = 0; i < kBlockSize; ++i) block.push_back(NewStream());
    // Only the first id of a block is returned. The others follow from it: a block that answers 40
    // must have its streams under 40, 41 and 42.
    firsts.push_back(RegisterCOMObjects(block));
  }
  // The vector of singles has no lock, so it may be read only after the other worker has ended.
  other.join();
  std::vector<LONG> all = singles;
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kBlockSize; ++i) {
      const LONG id = firsts[b] + i;
      all.push_back(id);
      StreamRef found;
      ASSERT_TRUE(FindCOMObject(id, found));
      // Comparing the pointers checks the order within the block too. They are still valid because
      // no id is released before the loop at the end.
      EXPECT_EQ(found.get(), blocks[b][i]) << "block " << b << " element " << i;
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no id twice";
  for (LONG id : all) ReleaseCOMObject(id);
}

TEST(COMObjectTable, EmptyBlockTakesNoId) {
  const LONG before = RegisterCOMObject(nullptr);
  // There is no first element whose id could be used, so the result is ignored. If the call moved
  // the counter, the next id would be before + 2.
  RegisterCOMObjects({});
  EXPECT_EQ(RegisterCOMObject(nullptr), before + 1);
  ReleaseCOMObject(before);
  ReleaseCOMObject(before + 1);
}

// Starts with the one reference of its creator. The counter goes up in the constructor and down in
// the private destructor, so Release is the only way to end the object and the tests can read from
// the counter whether it still lives.
class Counted final : public IUnknown {
 public:
  explicit Counted(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    // The comma expression clears the out pointer before it returns the failure, as COM requires.
    // The query for IClassFactory in the failed unmarshal test ends here.
    if (!IsEqualIID(riid, IID_IUnknown)) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The result is kept in a local because refs_ must not be read after the delete. The atomic
    // decrement lets just one thread see zero.
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  ~Counted() { --alive_; }
  std::atomic<ULONG> refs_{1};
  std::atomic<int>& alive_;
};

// Seeking by zero from the current position moves nothing and reports where the stream stands.
ULONGLONG Position(IStream* stream) {
  LARGE_INTEGER here{};
  ULARGE_INTEGER position{};
  EXPECT_EQ(stream->Seek(here, STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

// An object whose own marshaller writes part of its data and then fails, so
// that the runtime answers the failure with bytes already in the stream.
// This platform's runtime does not ask objects to marshal themselves, and
// the same fault is injected there instead.
class HalfMarshalled final : public IMarshal {
 public:
  // Used both by MarshalInterface and by the injected fault, so the test expects the same result
  // on every platform.
  static constexpr HRESULT kFailure = E_UNEXPECTED;

  explicit HalfMarshalled(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    // Answering IMarshal is what makes COM call the object's own marshaller. Counted refuses that
    // interface and gets the standard one.
    return testsupport::AnswerQuery(this, riid, out, {{&IID_IMarshal, static_cast<IMarshal*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* clsid) override {
    *clsid = {0x6d1f4c2a, 0x93b0, 0x4c51, {0x8e, 0x2d, 0x71, 0x0a, 0x5b, 0x3c, 0x9f, 0x04}};
    return S_OK;
  }
  STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* size) override {
    *size = 8;
    return S_OK;
  }
  // The result of Write is ignored: the call fails in any case, and the four bytes are there to
  // move the stream off its start.
  STDMETHODIMP MarshalInterface(IStream* stream, REFIID, void*, DWORD, void*, DWORD) override {
    const std::uint8_t part[4] = {1, 2, 3, 4};
    stream->Write(part, sizeof(part), nullptr);
    return kFailure;
  }
  STDMETHODIMP UnmarshalInterface(IStream*, REFIID, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP DisconnectObject(DWORD) override { return E_NOTIMPL; }

 private:
  ~HalfMarshalled() { --alive_; }
  std::atomic<ULONG> refs_{1};
  std::atomic<int>& alive_;
};

class StreamPosition : public ::testing::Test {
 protected:
  // COM is initialised per thread, so this runs on the test's own thread. SUCCEEDED also accepts
  // S_FALSE, which needs its CoUninitialize just as S_OK does.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
  std::atomic<int> alive_{0};
};

TEST_F(StreamPosition, AFailedMarshalStillHandsBackItsStreamAtTheStart) {
  auto* object = new HalfMarshalled(alive_);
#if !defined(_WIN32)
  qorplat::QorFailNextMarshals(1, HalfMarshalled::kFailure);
#endif
  IStream* stream = nullptr;
  EXPECT_EQ(MarshalInterfaceToStream(IID_IUnknown, &stream, object), HalfMarshalled::kFailure);
  ASSERT_NE(stream, nullptr) << "the caller registers the stream whatever marshalling answered";
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  // Without leftover bytes the position check below would prove nothing, as an untouched stream is
  // at its start anyway.
  EXPECT_GT(stat.cbSize.QuadPart, 0u) << "the fault left bytes behind";
  EXPECT_EQ(Position(stream), 0u);
  // This stream never enters the table, so the test has to release it itself.
  stream->Release();
  object->Release();
  EXPECT_EQ(alive_, 0) << "a failed marshal keeps no reference";
}

// The object lacks the interface asked for, which the runtime finds only
// after it has read the marshal data.
TEST_F(StreamPosition, AFailedUnmarshalLeavesTheTablesStreamAtTheStart) {
  auto* object = new Counted(alive_);
  IStream* stream = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IUnknown, &stream, object), S_OK);
  object->Release();
  const LONG id = RegisterCOMObject(stream);
  StreamRef found;
  ASSERT_TRUE(FindCOMObject(id, found));
  IClassFactory* wrong = reinterpret_cast<IClassFactory*>(0x1);
  EXPECT_EQ(UnmarshalInterfaceFromStream(IID_IClassFactory, found.get(), &wrong), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_EQ(Position(found.get()), 0u);
  IUnknown* target = nullptr;
  ASSERT_EQ(UnmarshalInterfaceFromStream(IID_IUnknown, found.get(), &target), S_OK)
      << "the next call reads the same marshal data";
  target->Release();
  EXPECT_EQ(Position(found.get()), 0u);
  found = StreamRef();  // the call is done
  // The table's reference is the last one now that found is empty, so the object goes here and not
  // at the end of the scope.
  ReleaseCOMObject(id);
  EXPECT_EQ(alive_, 0);
}

#if !defined(_WIN32)

class MarshalledObject : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
  std::atomic<int> alive_{0};
};

TEST_F(MarshalledObject, LivesUntilItsIdIsReleased) {
  auto* object = new Counted(alive_);
  IStream* stream = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IUnknown, &stream, object), S_OK);
  object->Release();  // the caller's reference; the marshal data keeps the object
  const LONG id = RegisterCOMObject(stream);
  for (int call = 0; call < 3; ++call) {  // every call unmarshals afresh
    StreamRef found;
    ASSERT_TRUE(FindCOMObject(id, found));
    IUnknown* target = nullptr;
    ASSERT_EQ(UnmarshalInterfaceFromStream(IID_IUnknown, found.get(), &target), S_OK);
    target->Release();
    ULARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    found.get()->Seek(zero, STREAM_SEEK_CUR, &position);
    EXPECT_EQ(position.QuadPart, 0u) << "the table's stream stays at its start";
  }
  // Three rounds also show that the marshal data can be read repeatedly; data good for a single
  // unmarshal would fail in the second.
  EXPECT_EQ(alive_, 1);
  ReleaseCOMObject(id);
  EXPECT_EQ(alive_, 0) << "releasing the id gives back what marshalling took";
}

TEST_F(MarshalledObject, ADestroyDuringARunningCallGivesTheObjectBackWhenTheCallIsDone) {
  auto* object = new Counted(alive_);
  IStream* stream = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IUnknown, &stream, object), S_OK);
  object->Release();
  const LONG id = RegisterCOMObject(stream);
  {
    StreamRef running;
    ASSERT_TRUE(FindCOMObject(id, running));
    StreamRef second;  // the other worker's call on the same id
    ASSERT_TRUE(FindCOMObject(id, second));
    ReleaseCOMObject(id);  // the host destroys the id on the other worker
    StreamRef late;
    EXPECT_FALSE(FindCOMObject(id, late)) << "the id is gone at once";
    // Dropping one of two running references must not give the marshal data back yet, or the
    // unmarshal below would fail.
    second = StreamRef();
    IUnknown* target = nullptr;
    ASSERT_EQ(UnmarshalInterfaceFromStream(IID_IUnknown, running.get(), &target), S_OK)
        << "a call that found the id still reaches its object";
    target->Release();
    EXPECT_EQ(alive_, 1) << "the marshal data is the running call's until it is done";
  }
  EXPECT_EQ(alive_, 0) << "the last call gave back what marshalling took";
  // The id left the table earlier, so this release must find nothing; giving back twice would
  // touch a deleted object.
  ReleaseCOMObject(id);
  EXPECT_EQ(alive_, 0);
}

TEST_F(MarshalledObject, TwoWorkersCallOneObjectAtOnce) {
  auto* object = new Counted(alive_);
  IStream* stream = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IUnknown, &stream, object), S_OK);
  object->Release();
  const LONG id = RegisterCOMObject(stream);
  std::atomic<int> ok{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&] {
      // Each worker needs its own initialisation, since the one in SetUp covers only the test's
      // thread.
      CoInitialize(nullptr);
      for (int i = 0; i < 300; ++i) {
        StreamRef found;
        // A miss or a failed unmarshal does not stop the worker; it shows as a total below 2 * 300
        // = 600. Both workers read the same stream, so an unmarshal that moved a shared position
        // could make the other read from the wrong place.
        if (!FindCOMObject(id, found)) continue;
        IUnknown* target = nullptr;
        if (UnmarshalInterfaceFromStream(IID_IUnknown, found.get(), &target) == S_OK) {
          ++ok;
          target->Release();
        }
      }
      CoUninitialize();
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(ok, 600);
  ReleaseCOMObject(id);
  EXPECT_EQ(alive_, 0);
}

#endif

}  // namespace
