// IWiaTransfer of a WIA 2 item: the formats it offers, the checks before a
// download (a callback; paper in a feeder), which TransferBridge carries
// out, and Cancel, which any thread may call while the download runs.
#pragma once

#include <atomic>

#include "DataTransfer.h"

namespace testbed::wia {

class TransferBase : public IWiaTransfer {
 public:
  STDMETHODIMP Download(LONG lFlags, IWiaTransferCallback* pIWiaTransferCallback) override;
  // Uploads are not offered: no item takes data.
  STDMETHODIMP Upload(LONG lFlags, IStream* pSource, IWiaTransferCallback* pIWiaTransferCallback) override;
  STDMETHODIMP Cancel() override;
  STDMETHODIMP EnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO** ppEnum) override;

 protected:
  TransferBase() = default;
  ~TransferBase() = default;
  virtual const ItemRef& Ref() const = 0;

 private:
  std::atomic<bool> cancel_{false};
};

template <>
inline const IID& IidOf<TransferBase>() { return IID_IWiaTransfer; }

}  // namespace testbed::wia
