// Memory streams: one growable block shared by a stream and its clones, each
// with a seek pointer of its own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "qor/combaseapi.h"

namespace {

// The bytes of a stream and its clones. Grown with realloc, which moves a
// large block's pages instead of copying them, and by doubling, so that a
// stream written a piece at a time (a page a scanner writes into it) costs
// each byte about once; never zeroed where a write is about to land.
class Block {
 public:
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(data_); }

  std::mutex mutex;

  std::uint8_t* data() { return data_; }
  ULONGLONG size() const { return size_; }

  // The size set to `n`, what it grows by zeroed; false when there is no
  // memory for it, the bytes unchanged.
  bool Resize(ULONGLONG n) {
    if (n > size_) return Extend(n, n);
    size_ = static_cast<std::size_t>(n);
    return true;
  }
  // Room for a write of [from, end): what lies between the old end and
  // `from` is zeroed, the rest left for the write.
  bool Extend(ULONGLONG from, ULONGLONG end) {
    if (end <= size_) return true;
    if (end > kLargest) return false;
    if (end > capacity_) {
      const std::size_t doubled = std::min(kLargest, capacity_ * 2);
      const std::size_t capacity = std::max(static_cast<std::size_t>(end), doubled);
      void* grown = std::realloc(data_, capacity);
      if (!grown) return false;
      data_ = static_cast<std::uint8_t*>(grown);
      capacity_ = capacity;
    }
    const std::size_t gapEnd = static_cast<std::size_t>(std::min(from, end));
    if (gapEnd > size_) std::memset(data_ + size_, 0, gapEnd - size_);
    size_ = static_cast<std::size_t>(end);
    return true;
  }

 private:
  static constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max() / 2;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class MemoryStream final : public IStream {
 public:
  explicit MemoryStream(std::shared_ptr<Block> block, ULONGLONG position = 0)
      : block_(std::move(block)), position_(position) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(block_->mutex);
    const ULONGLONG available = position_ < block_->size() ? block_->size() - position_ : 0;
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(size, available));
    if (n) std::memcpy(buffer, block_->data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return S_OK;  // as the system's memory streams: a short read is no failure
  }
  STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(block_->mutex);
    if (position_ > std::numeric_limits<ULONGLONG>::max() - size || !block_->Extend(position_, position_ + size)) {
      if (written) *written = 0;
      return STG_E_MEDIUMFULL;
    }
    if (size) std::memcpy(block_->data() + position_, buffer, size);
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard lock(block_->mutex);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(block_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER newSize) override {
    std::lock_guard lock(block_->mutex);
    return block_->Resize(newSize.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    std::vector<std::uint8_t> chunk;
    {
      std::lock_guard lock(block_->mutex);
      const ULONGLONG available = position_ < block_->size() ? block_->size() - position_ : 0;
      const ULONGLONG n = std::min<ULONGLONG>(size.QuadPart, available);
      chunk.assign(block_->data() + position_, block_->data() + position_ + n);
      position_ += n;
    }
    ULONG done = 0;
    const HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &done);
    if (read) read->QuadPart = chunk.size();
    if (written) written->QuadPart = done;
    return hr;
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(block_->mutex);
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = block_->size();
    return S_OK;
  }
  STDMETHODIMP Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    ULONGLONG position;
    {
      std::lock_guard lock(block_->mutex);
      position = position_;
    }
    *clone = new (std::nothrow) MemoryStream(block_, position);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~MemoryStream() = default;

  std::atomic<ULONG> references_{1};
  std::shared_ptr<Block> block_;
  ULONGLONG position_;  // guarded by the block's mutex, which its clones share
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (memory) return E_INVALIDARG;  // the layer has no global memory blocks to wrap
  try {
    *stream = new MemoryStream(std::make_shared<Block>());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  try {
    auto block = std::make_shared<Block>();
    if (data && size) {
      if (!block->Extend(0, size)) return nullptr;  // all of it written below: nothing to zero
      std::memcpy(block->data(), data, size);
    }
    return new MemoryStream(std::move(block));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
