// The COM runtime semantics the driver relies on: memory streams with their
// clones, class activation by context, and the marshal flag rules.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/TestUnknown.h"
#include "win32.h"
#if !defined(_WIN32)
#include "qor/combaseapi.h"
#endif

namespace {

// Checks streams through Read, Write, Seek, SetSize and Clone, then, outside Windows, marshals a
// Counted object through such a stream and activates one through a registered Factory. Counted
// raises a counter owned by the test while it exists, so a test can drop its own reference and see
// from alive_ whether marshal data still holds the object. ComTest enters an apartment for the
// thread of its tests, and further threads must enter their own. A stream has one seek pointer for
// reading and writing, so the tests rewind before they read back what was written.
LARGE_INTEGER Offset(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

// A seek by zero from the current position moves nothing and only reports where the stream stands.
ULONGLONG Position(IStream* s) {
  ULARGE_INTEGER pos{};
  s->Seek(Offset(0), STREAM_SEEK_CUR, &pos);
  return pos.QuadPart;
}

TEST(MemoryStream, SHCreateMemStreamHoldsACopy) {
  BYTE data[] = {1, 2, 3};
  IStream* s = SHCreateMemStream(data, sizeof(data));
  ASSERT_NE(s, nullptr);
  // Changes the source after the stream exists; the first byte read back must still be 1.
  data[0] = 9;
  BYTE out[3] = {};
  ULONG n = 0;
  EXPECT_EQ(s->Read(out, 3, &n), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out[0], 1);
  s->Release();
}

TEST(MemoryStream, WriteSeekReadStat) {
  IStream* s = nullptr;
  // The null handle lets the stream allocate its own memory, and TRUE makes it free that memory
  // with its last reference.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ULONG n = 0;
  EXPECT_EQ(s->Write("abcdef", 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(Position(s), 6u);
  STATSTG stat{};
  EXPECT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 6u);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  // Four back from the end of 6 bytes is position 2, so the read of 8 below finds only "cdef".
  ASSERT_EQ(s->Seek(Offset(-4), STREAM_SEEK_END, nullptr), S_OK);
  // The zeroes beyond the four bytes read terminate the string for EXPECT_STREQ.
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8, &n), S_OK) << "a short read is no failure";
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_NE(s->Seek(Offset(-1), STREAM_SEEK_SET, nullptr), S_OK) << "before the start";
  s->Release();
}

#if !defined(_WIN32)
// A stream written a piece at a time grows many times over: what was
// written stays, a gap a seek left reads as zeroes, and a write no memory can
// hold fails whole.
TEST(MemoryStream, GrowingKeepsTheBytesAndZeroesOnlyTheGaps) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  std::vector<BYTE> expected;
  // Pieces grow from 1000 to 3093 bytes, 613950 in all, each filled with the low eight bits of its
  // number so that a block lost or moved while growing shows up in the comparison.
  for (int piece = 0; piece < 300; ++piece) {
    std::vector<BYTE> bytes(1000 + piece * 7, static_cast<BYTE>(piece));
    ULONG n = 0;
    ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n), S_OK);
    ASSERT_EQ(n, bytes.size());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  // Past the end: the gap reads as zeroes.
  ASSERT_EQ(s->Seek(Offset(100), STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(s->Write("xy", 2, nullptr), S_OK);
  expected.insert(expected.end(), 100, 0);
  expected.insert(expected.end(), {'x', 'y'});
  // Shrunk, then grown again: what comes back is zeroes, not the old bytes.
  ULARGE_INTEGER size{};
  // The 50 bytes cut off are the last 48 of the gap and the "xy" after it, so those two letters
  // are what would betray old bytes coming back.
  size.QuadPart = expected.size() - 50;
  ASSERT_EQ(s->SetSize(size), S_OK);
  size.QuadPart = expected.size();
  ASSERT_EQ(s->SetSize(size), S_OK);
  std::fill(expected.end() - 50, expected.end(), BYTE{0});

  ULONG n = 0;
  const BYTE one = 1;
  // A seek beyond the end is allowed by itself; it is the write there that fails, as one more byte
  // would end past the largest LONGLONG.
  ASSERT_EQ(s->Seek(Offset(std::numeric_limits<LONGLONG>::max()), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Write(&one, 1, &n), STG_E_MEDIUMFULL);
  EXPECT_EQ(n, 0u);

  // Ten bytes more than expected, so that n reveals a stream that is too long instead of stopping
  // at the buffer's end.
  std::vector<BYTE> read(expected.size() + 10);
  ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(s->Read(read.data(), static_cast<ULONG>(read.size()), &n), S_OK);
  ASSERT_EQ(n, expected.size()) << "the failed write left the size as it was";
  read.resize(n);
  EXPECT_EQ(read, expected);
  s->Release();
}
#endif

TEST(MemoryStream, CloneSharesBytesButNotPosition) {
  // Only the global-memory streams clone everywhere (Wine's SHCreateMemStream does not).
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
  s->Seek(Offset(3), STREAM_SEEK_SET, nullptr);
  IStream* c = nullptr;
  ASSERT_EQ(s->Clone(&c), S_OK);
  EXPECT_EQ(Position(c), 3u) << "a clone starts where its original stands";
  char buf[3] = {};
  c->Read(buf, 2, nullptr);
  EXPECT_STREQ(buf, "34");
  EXPECT_EQ(Position(s), 3u) << "reading the clone leaves the original's position";
  s->Release();
  c->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  c->Read(buf, 2, nullptr);
  EXPECT_STREQ(buf, "01") << "the clone keeps the bytes alive after the original goes";
  c->Release();
}

#if !defined(_WIN32)

// Two interfaces on one counted object, so that marshalling can be checked
// for the references it holds and hands out.
const IID IID_ITestA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
const IID IID_ITestB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
struct ITestA : IUnknown {
  virtual int A() = 0;
};
struct ITestB : IUnknown {
  virtual int B() = 0;
};

// Starts with one reference, which belongs to its creator, and deletes itself when the last is
// released, so it must be created with new; the private destructor enforces this. The counter
// passed in is held by reference and must outlive the object.
class Counted final : public ITestA, public ITestB {
 public:
  explicit Counted(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    // Each interface is a separate base with its own IUnknown, so the casts choose which base
    // pointer is handed out.
    return testsupport::AnswerQuery(this, riid, out, {{&IID_ITestA, static_cast<ITestA*>(this)}, {&IID_ITestB, static_cast<ITestB*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  int A() override { return 1; }
  int B() override { return 2; }
  ULONG Refs() const { return refs_; }

 private:
  ~Counted() { --alive_; }
  std::atomic<ULONG> refs_{1};
  std::atomic<int>& alive_;
};

class ComTest : public ::testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, a repeated entry on this thread, which needs its
  // CoUninitialize just as S_OK does.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
  // Returns a stream rewound to the start of the marshal data, ready for CoUnmarshalInterface or
  // CoReleaseMarshalData. The caller owns the stream and still owns its own reference to the
  // object.
  IStream* Marshalled(ITestA* object, DWORD flags) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    EXPECT_EQ(CoMarshalInterface(s, IID_ITestA, object, MSHCTX_LOCAL, nullptr, flags), S_OK);
    s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
    return s;
  }
  std::atomic<int> alive_{0};
};

TEST(ComApartments, AThreadOutsideAnyApartmentIsRefused) {
  // Apartments belong to threads, so a new thread is sure to have entered none, whatever earlier
  // tests did on the main one.
  std::thread([] {
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK) << "streams need no apartment";
    IUnknown* object = nullptr;
    const CLSID clsid = {0xABCDEF09, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoMarshalInterface(s, IID_IUnknown, s, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoUnmarshalInterface(s, IID_IUnknown, reinterpret_cast<void**>(&object)), CO_E_NOTINITIALIZED);
    s->Release();
  }).join();
}

TEST_F(ComTest, NormalDataUnmarshalsOnce) {
  auto* object = new Counted(alive_);
  IStream* s = Marshalled(object, MSHLFLAGS_NORMAL);
  // Gives up the creator's reference, so that from here only the marshal data can keep the object
  // alive.
  object->Release();
  EXPECT_EQ(alive_, 1) << "the marshal data holds the object";
  ITestB* b = nullptr;
  ASSERT_EQ(CoUnmarshalInterface(s, IID_ITestB, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(b->B(), 2) << "unmarshalling hands out the interface asked for";
  // Rewinds to the same data, so that the second attempt fails because the data is used up and not
  // because the stream is at its end.
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  ITestA* again = nullptr;
  EXPECT_EQ(CoUnmarshalInterface(s, IID_ITestA, reinterpret_cast<void**>(&again)), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(again, nullptr);
  b->Release();
  EXPECT_EQ(alive_, 0) << "the unmarshal consumed the data's reference";
  s->Release();
}

TEST_F(ComTest, TableStrongDataUnmarshalsUntilReleased) {
  auto* object = new Counted(alive_);
  IStream* s = Marshalled(object, MSHLFLAGS_TABLESTRONG);
  object->Release();
  for (int i = 0; i < 3; ++i) {
    ITestA* a = nullptr;
    ASSERT_EQ(CoUnmarshalInterface(s, IID_ITestA, reinterpret_cast<void**>(&a)), S_OK);
    EXPECT_EQ(a->A(), 1);
    a->Release();
    // Every unmarshal reads the stream forward; the rewind serves the next round and, after the
    // last, CoReleaseMarshalData.
    s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  }
  EXPECT_EQ(alive_, 1);
  EXPECT_EQ(CoReleaseMarshalData(s), S_OK);
  EXPECT_EQ(alive_, 0) << "releasing the data gives back its reference";
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  ITestA* a = nullptr;
  EXPECT_EQ(CoUnmarshalInterface(s, IID_ITestA, reinterpret_cast<void**>(&a)), CO_E_OBJNOTCONNECTED);
  // The refused unmarshal may have moved the position, and the release must be tried on the same
  // data again.
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(CoReleaseMarshalData(s), CO_E_OBJNOTCONNECTED) << "no double release";
  s->Release();
}

TEST_F(ComTest, TableStrongUnmarshalFromManyThreads) {
  auto* object = new Counted(alive_);
  IStream* s = Marshalled(object, MSHLFLAGS_TABLESTRONG);
  object->Release();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The apartment entered in SetUp covers the main thread only; without one of its own a
      // worker's unmarshal would be refused.
      CoInitialize(nullptr);
      for (int i = 0; i < 200; ++i) {
        IStream* mine = nullptr;  // each call reads its own clone: one seek pointer per reader
        if (s->Clone(&mine) != S_OK) continue;
        mine->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
        ITestA* a = nullptr;
        if (CoUnmarshalInterface(mine, IID_ITestA, reinterpret_cast<void**>(&a)) == S_OK) {
          // A() returns 1, so ok counts the successes: 4 threads of 200 rounds make 800, and a
          // failed clone or unmarshal lowers the sum.
          ok += a->A();
          a->Release();
        }
        mine->Release();
      }
      CoUninitialize();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 800);
  // Needs no rewind, as the workers moved only their clones and s still stands where Marshalled
  // left it. They are joined first, so none can still be unmarshalling.
  EXPECT_EQ(CoReleaseMarshalData(s), S_OK);
  EXPECT_EQ(alive_, 0);
  s->Release();
}

TEST_F(ComTest, MarshalRefusesAnInterfaceTheObjectLacks) {
  auto* object = new Counted(alive_);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  const IID other = {0x99, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  // The cast is needed because Counted reaches IUnknown through two bases and would not convert to
  // it unambiguously.
  EXPECT_EQ(CoMarshalInterface(s, other, static_cast<ITestA*>(object), MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL),
            E_NOINTERFACE);
  // Only the creator's reference remains, so the refused marshal kept none.
  EXPECT_EQ(object->Refs(), 1u);
  object->Release();
  s->Release();
}

// Hands out a new Counted per call, or the failure code given at construction. Its count starts at
// one for the test itself and is merely observed: reaching zero deletes nothing.
class Factory final : public IClassFactory {
 public:
  explicit Factory(std::atomic<int>& alive, HRESULT fail = S_OK) : alive_(alive), fail_(fail) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    return testsupport::AnswerQuery(this, riid, out, {{&IID_IClassFactory, static_cast<IClassFactory*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (FAILED(fail_)) return fail_;
    auto* object = new Counted(alive_);
    // A successful query adds the caller's reference before the creator's is dropped, leaving one.
    // If the query fails, the Release below destroys the object and the error is returned.
    const HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  ULONG Refs() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<int>& alive_;
  HRESULT fail_;
};

TEST_F(ComTest, ActivationHonoursTheRegisteredContext) {
  const CLSID clsid = {0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  Factory factory(alive_);
  DWORD cookie = 0;
  // Registered as a local server only: CLSCTX_ALL includes that context and finds the class, while
  // CLSCTX_INPROC_SERVER alone does not.
  ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  struct Case {
    DWORD context;
    HRESULT expected;
  } cases[] = {
      {CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_ALL, S_OK},
      {CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    ITestB* b = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, c.context, IID_ITestB, reinterpret_cast<void**>(&b)), c.expected);
    if (b) {
      EXPECT_EQ(b->B(), 2);
      b->Release();
    }
  }
  // Each object activated in the loop died with the single Release there, so activation kept no
  // reference of its own.
  EXPECT_EQ(alive_, 0);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.Refs(), 1u) << "revoking gives back the registration's reference";
  ITestA* a = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestA, reinterpret_cast<void**>(&a)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, FactoryFailurePassesThrough) {
  const CLSID clsid = {0xABCDEF02, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // With this code CreateInstance returns before it builds a Counted, and the activation must
  // report the same code rather than an unregistered class.
  Factory factory(alive_, E_ACCESSDENIED);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  ITestA* a = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestA, reinterpret_cast<void**>(&a)),
            E_ACCESSDENIED);
  EXPECT_EQ(a, nullptr);
  // The registration refers to a factory on the stack, so it has to end before the function
  // returns.
  CoRevokeClassObject(cookie);
}

#endif

}  // namespace
