// What the three engines share: the callback counter that injects the
// failing callback, the references a transfer holds, and the log.
#pragma once

#include <vector>

#include "WiaTransfer.h"

namespace testbed::wia::transfer {

void AppendTransferRecord(TransferRecord record);

// Counts the callbacks a transfer is about to make.
class CallbackGate {
 public:
  explicit CallbackGate(const TransferOptions& options) : options_(options) {}
  // S_OK to make the call; the injected failure in place of the Nth one.
  HRESULT Next() { return ++calls_ == options_.failCallback ? options_.failWith : S_OK; }

 private:
  const TransferOptions& options_;
  ULONG calls_ = 0;
};

// The references a transfer holds, let go when it ends: at once on the
// calling thread, or late from another thread.
class References {
 public:
  explicit References(const TransferOptions& options) : options_(options) {}
  ~References();
  References(const References&) = delete;
  References& operator=(const References&) = delete;

  // Takes one more reference (the caller's callback) unless the options say not to.
  void Borrow(IUnknown* object);
  // Takes over a reference already owned (a stream from GetNextStream).
  void Adopt(IUnknown* object);
  // Lets go of an adopted one now, unless they all go late.
  void Drop(IUnknown* object);

 private:
  const TransferOptions& options_;
  std::vector<IUnknown*> held_;
};

// Percent of done in total, 100 for an empty total.
inline LONG Percent(ULONGLONG done, ULONGLONG total) {
  return total ? static_cast<LONG>(done * 100 / total) : 100;
}

}  // namespace testbed::wia::transfer
