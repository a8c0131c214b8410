// The WIA interfaces the driver remotes, the callback interfaces it
// implements, and their identifiers and classes. Methods are in the order
// and with the signatures of the Windows SDK, so that an object written
// against these declarations has the vtable the SDK's callers expect.
#pragma once
#include "objidl.h"
#include "propidl.h"

// These declarations describe two parallel generations of WIA objects. A device manager enumerates
// devices as property storages, and a device ID read from one opens a root item. IWiaDevMgr leads
// to IWiaItem, IWiaDataTransfer and IWiaDataCallback, while IWiaDevMgr2 leads to IWiaItem2,
// IWiaTransfer and IWiaTransferCallback. Callers program an item through its property storage
// first, then start the transfer, which reports back through the callback object they supply.
// Pointers are used for the records, so their full definitions are needed only where they are
// allocated or read.
struct _WIA_FORMAT_INFO;
struct _WIA_DATA_TRANSFER_INFO;
struct _WIA_EXTENDED_TRANSFER_INFO;
struct _WiaTransferParams;
struct tagSTGMEDIUM;

// Declared ahead because the interfaces refer to each other: IWiaItem hands out an IEnumWiaItem,
// whose Next in turn fills IWiaItem pointers.
struct IWiaItem;
struct IWiaItem2;
struct IWiaPropertyStorage;
struct IEnumWIA_FORMAT_INFO;
struct IEnumWiaItem;
struct IEnumWiaItem2;
// Named by methods that are never carried out; their bodies are not needed.
struct IEnumWIA_DEV_CAPS;
struct IWiaPreview;

using FMTID = GUID;

// Filled by IWiaPropertyStorage::Stat. The times stand here as modification, creation, access,
// which is not the argument order of SetTimes.
struct tagSTATPROPSETSTG {
  FMTID fmtid;
  CLSID clsid;
  DWORD grfFlags;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD dwOSVersion;
};
using STATPROPSETSTG = tagSTATPROPSETSTG;

struct IEnumSTATPROPSTG : IUnknown {
  // Follows the COM enumerator contract: S_OK when all celt records were delivered, S_FALSE when
  // fewer were. Asking for 10 with 3 left gives S_FALSE and a fetched count of 3. The caller frees
  // each returned lpwstrName with CoTaskMemFree.
  STDMETHOD(Next)(ULONG celt, STATPROPSTG* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATPROPSTG** ppenum) PURE;

 protected:
  ~IEnumSTATPROPSTG() = default;
};

// The methods of IPropertyStorage, then WIA's own; it derives from IUnknown.
struct IWiaPropertyStorage : IUnknown {
  // The two arrays run in parallel: rgpropvar[i] answers rgpspec[i], whose ulKind says whether the
  // identifier or the name is valid. The caller releases each returned value with
  // PropVariantClear.
  STDMETHOD(ReadMultiple)(ULONG cpspec, const PROPSPEC rgpspec[], PROPVARIANT rgpropvar[]) PURE;
  // propidNameFirst matters only for properties addressed by a name that has no identifier yet: it
  // is the lowest identifier that may be assigned to them.
  STDMETHOD(WriteMultiple)(ULONG cpspec, const PROPSPEC rgpspec[], const PROPVARIANT rgpropvar[],
                           PROPID propidNameFirst) PURE;
  STDMETHOD(DeleteMultiple)(ULONG cpspec, const PROPSPEC rgpspec[]) PURE;
  // The returned strings belong to the caller, who frees each with CoTaskMemFree.
  STDMETHOD(ReadPropertyNames)(ULONG cpropid, const PROPID rgpropid[], LPOLESTR rglpwstrName[]) PURE;
  STDMETHOD(WritePropertyNames)(ULONG cpropid, const PROPID rgpropid[], const LPOLESTR rglpwstrName[]) PURE;
  STDMETHOD(DeletePropertyNames)(ULONG cpropid, const PROPID rgpropid[]) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(Enum)(IEnumSTATPROPSTG** ppenum) PURE;
  // Creation, access, modification, in that order. All three have the same type, so the compiler
  // does not notice a swap.
  STDMETHOD(SetTimes)(const FILETIME* pctime, const FILETIME* patime, const FILETIME* pmtime) PURE;
  STDMETHOD(SetClass)(REFCLSID clsid) PURE;
  STDMETHOD(Stat)(STATPROPSETSTG* pstatpsstg) PURE;
  // First of WIA's own methods, at vtable index 15 after three IUnknown and twelve
  // IPropertyStorage slots. rgflags[i] tells how to read rgpropvar[i]: flags of 0x13 mean read,
  // write and range (0x01 + 0x02 + 0x10), so element WIA_RANGE_STEP, index 3, holds the step.
  STDMETHOD(GetPropertyAttributes)(ULONG cpspec, PROPSPEC rgpspec[], ULONG rgflags[], PROPVARIANT rgpropvar[]) PURE;
  STDMETHOD(GetCount)(ULONG* pulNumProps) PURE;
  STDMETHOD(GetPropertyStream)(GUID* pCompatibilityId, IStream** ppIStream) PURE;
  STDMETHOD(SetPropertyStream)(GUID* pCompatibilityId, IStream* pIStream) PURE;

 protected:
  ~IWiaPropertyStorage() = default;
};

// The elements are property storages, not items, so a device can be described before it is opened.
// Read WIA_DIP_DEV_ID from one and pass it to CreateDevice; release each storage afterwards.
struct IEnumWIA_DEV_INFO : IUnknown {
  STDMETHOD(Next)(ULONG celt, IWiaPropertyStorage** rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumWIA_DEV_INFO** ppIEnum) PURE;
  STDMETHOD(GetCount)(ULONG* celt) PURE;

 protected:
  ~IEnumWIA_DEV_INFO() = default;
};

struct IEnumWIA_FORMAT_INFO : IUnknown {
  // Copies plain records into the caller's array, so unlike the item enumerators there is no
  // reference to release per element.
  STDMETHOD(Next)(ULONG celt, _WIA_FORMAT_INFO* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumWIA_FORMAT_INFO** ppIEnum) PURE;
  STDMETHOD(GetCount)(ULONG* pcelt) PURE;

 protected:
  ~IEnumWIA_FORMAT_INFO() = default;
};

struct IEnumWiaItem : IUnknown {
  // Each pointer delivered carries a reference that the caller must release.
  STDMETHOD(Next)(ULONG celt, IWiaItem** ppIWiaItem, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumWiaItem** ppIEnum) PURE;
  STDMETHOD(GetCount)(ULONG* celt) PURE;

 protected:
  ~IEnumWiaItem() = default;
};

struct IEnumWiaItem2 : IUnknown {
  STDMETHOD(Next)(ULONG cElt, IWiaItem2** ppIWiaItem2, ULONG* pcEltFetched) PURE;
  STDMETHOD(Skip)(ULONG cElt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumWiaItem2** ppIEnum) PURE;
  STDMETHOD(GetCount)(ULONG* cElt) PURE;

 protected:
  ~IEnumWiaItem2() = default;
};

// Implemented by the receiver of events. The strings and the event GUID are input arguments that
// remain the caller's, so copy whatever must outlive the call.
struct IWiaEventCallback : IUnknown {
  STDMETHOD(ImageEventCallback)(const GUID* pEventGUID, BSTR bstrEventDescription, BSTR bstrDeviceID,
                                BSTR bstrDeviceDescription, DWORD dwDeviceType, BSTR bstrFullItemName,
                                ULONG* pulEventType, ULONG ulReserved) PURE;

 protected:
  ~IWiaEventCallback() = default;
};

struct IWiaDataCallback : IUnknown {
  // lMessage selects the meaning of the rest. With IT_MSG_DATA_HEADER the buffer holds a
  // _WIA_DATA_CALLBACK_HEADER; with IT_MSG_DATA it holds lLength bytes belonging at lOffset, so
  // offset 65536 with length 32768 ends at 98304. The buffer is the caller's and must be copied
  // before returning.
  STDMETHOD(BandedDataCallback)(LONG lMessage, LONG lStatus, LONG lPercentComplete, LONG lOffset, LONG lLength,
                                LONG lReserved, LONG lResLength, BYTE* pbBuffer) PURE;

 protected:
  ~IWiaDataCallback() = default;
};

struct IWiaTransferCallback : IUnknown {
  STDMETHOD(TransferCallback)(LONG lFlags, _WiaTransferParams* pWiaTransferParams) PURE;
  // The receiver supplies the destination: it returns a stream through ppDestination with a
  // reference that the caller of this method takes over.
  STDMETHOD(GetNextStream)(LONG lFlags, BSTR bstrItemName, BSTR bstrFullItemName, IStream** ppDestination) PURE;

 protected:
  ~IWiaTransferCallback() = default;
};

struct IWiaDataTransfer : IUnknown {
  // Format and medium are not arguments: they come from the item's WIA_IPA_FORMAT and
  // WIA_IPA_TYMED properties, which must be set beforehand. The caller frees the resulting medium
  // with ReleaseStgMedium.
  STDMETHOD(idtGetData)(tagSTGMEDIUM* pMedium, IWiaDataCallback* pIWiaDataCallback) PURE;
  // The caller sets ulSize to the record's size first: seven 4-byte fields, 28 bytes.
  STDMETHOD(idtGetBandedData)(_WIA_DATA_TRANSFER_INFO* pWiaDataTransInfo, IWiaDataCallback* pIWiaDataCallback) PURE;
  STDMETHOD(idtQueryGetData)(_WIA_FORMAT_INFO* pfe) PURE;
  STDMETHOD(idtEnumWIA_FORMAT_INFO)(IEnumWIA_FORMAT_INFO** ppEnum) PURE;
  STDMETHOD(idtGetExtendedTransferInfo)(_WIA_EXTENDED_TRANSFER_INFO* pExtendedTransferInfo) PURE;

 protected:
  ~IWiaDataTransfer() = default;
};

struct IWiaTransfer : IUnknown {
  // Takes no destination, because the streams come from the callback's GetNextStream. The call
  // returns only when the transfer has ended, so progress and cancellation have to be handled from
  // the callback or another thread.
  STDMETHOD(Download)(LONG lFlags, IWiaTransferCallback* pIWiaTransferCallback) PURE;
  STDMETHOD(Upload)(LONG lFlags, IStream* pSource, IWiaTransferCallback* pIWiaTransferCallback) PURE;
  STDMETHOD(Cancel)() PURE;
  STDMETHOD(EnumWIA_FORMAT_INFO)(IEnumWIA_FORMAT_INFO** ppEnum) PURE;

 protected:
  ~IWiaTransfer() = default;
};

struct IWiaItem : IUnknown {
  // Yields a combination of WiaItemType flags, so test bits rather than compare: an image file has
  // 0x1 | 0x2 = 0x3. WiaItemTypeFree is 0 and cannot be found with a bit test.
  STDMETHOD(GetItemType)(LONG* pItemType) PURE;
  STDMETHOD(AnalyzeItem)(LONG lFlags) PURE;
  STDMETHOD(EnumChildItems)(IEnumWiaItem** ppIEnumWiaItem) PURE;
  STDMETHOD(DeleteItem)(LONG lFlags) PURE;
  STDMETHOD(CreateChildItem)(LONG lFlags, BSTR bstrItemName, BSTR bstrFullItemName, IWiaItem** ppIWiaItem) PURE;
  STDMETHOD(EnumRegisterEventInfo)(LONG lFlags, const GUID* pEventGUID, IEnumWIA_DEV_CAPS** ppIEnum) PURE;
  STDMETHOD(FindItemByName)(LONG lFlags, BSTR bstrFullItemName, IWiaItem** ppIWiaItem) PURE;
  // Returns an array of item pointers. The caller releases each of the *plItemCount items, then
  // frees the array itself with CoTaskMemFree.
  STDMETHOD(DeviceDlg)(HWND hwndParent, LONG lFlags, LONG lIntent, LONG* plItemCount, IWiaItem*** ppIWiaItem) PURE;
  STDMETHOD(DeviceCommand)(LONG lFlags, const GUID* pCmdGUID, IWiaItem** pIWiaItem) PURE;
  STDMETHOD(GetRootItem)(IWiaItem** ppIWiaItem) PURE;
  STDMETHOD(EnumDeviceCapabilities)(LONG lFlags, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) PURE;
  STDMETHOD(DumpItemData)(BSTR* bstrData) PURE;
  STDMETHOD(DumpDrvItemData)(BSTR* bstrData) PURE;
  STDMETHOD(DumpTreeItemData)(BSTR* bstrData) PURE;
  STDMETHOD(Diagnostic)(ULONG ulSize, BYTE* pBuffer) PURE;

 protected:
  ~IWiaItem() = default;
};

// Not an extension of IWiaItem, and the slots differ: GetItemType is at index 3 there and at 8
// here. Casting one pointer to the other would call the wrong method.
struct IWiaItem2 : IUnknown {
  STDMETHOD(CreateChildItem)(LONG lItemFlags, LONG lCreationFlags, BSTR bstrItemName, IWiaItem2** ppIWiaItem2) PURE;
  STDMETHOD(DeleteItem)(LONG lFlags) PURE;
  STDMETHOD(EnumChildItems)(const GUID* pCategoryGUID, IEnumWiaItem2** ppIEnumWiaItem2) PURE;
  STDMETHOD(FindItemByName)(LONG lFlags, BSTR bstrFullItemName, IWiaItem2** ppIWiaItem2) PURE;
  STDMETHOD(GetItemCategory)(GUID* pItemCategoryGUID) PURE;
  STDMETHOD(GetItemType)(LONG* pItemType) PURE;
  // Flags come before the window here, the reverse of IWiaItem::DeviceDlg. The result is a list of
  // file paths: free each BSTR with SysFreeString and the array with CoTaskMemFree.
  STDMETHOD(DeviceDlg)(LONG lFlags, HWND hwndParent, BSTR bstrFolderName, BSTR bstrFilename, LONG* plNumFiles,
                       BSTR** ppbstrFilePaths, IWiaItem2** ppItem) PURE;
  STDMETHOD(DeviceCommand)(LONG lFlags, const GUID* pCmdGUID, IWiaItem2** ppIWiaItem2) PURE;
  STDMETHOD(EnumDeviceCapabilities)(LONG lFlags, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) PURE;
  STDMETHOD(CheckExtension)(LONG lFlags, BSTR bstrName, REFIID riidExtensionInterface, BOOL* pbExtensionExists) PURE;
  // ppOut receives a pointer of the interface type named by riidExtensionInterface, so the two
  // must match, as with QueryInterface.
  STDMETHOD(GetExtension)(LONG lFlags, BSTR bstrName, REFIID riidExtensionInterface, void** ppOut) PURE;
  STDMETHOD(GetParentItem)(IWiaItem2** ppIWiaItem2) PURE;
  STDMETHOD(GetRootItem)(IWiaItem2** ppIWiaItem2) PURE;
  STDMETHOD(GetPreviewComponent)(LONG lFlags, IWiaPreview** ppWiaPreview) PURE;
  STDMETHOD(EnumRegisterEventInfo)(LONG lFlags, const GUID* pEventGUID, IEnumWIA_DEV_CAPS** ppIEnum) PURE;
  STDMETHOD(Diagnostic)(ULONG ulSize, BYTE* pBuffer) PURE;

 protected:
  ~IWiaItem2() = default;
};

struct IWiaDevMgr : IUnknown {
  STDMETHOD(EnumDeviceInfo)(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) PURE;
  STDMETHOD(CreateDevice)(BSTR bstrDeviceID, IWiaItem** ppWiaItemRoot) PURE;
  // Gives back both the chosen device's ID and its opened root item. The caller frees the string
  // and releases the item.
  STDMETHOD(SelectDeviceDlg)(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                             IWiaItem** ppItemRoot) PURE;
  STDMETHOD(SelectDeviceDlgID)(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) PURE;
  STDMETHOD(GetImageDlg)(HWND hwndParent, LONG lDeviceType, LONG lFlags, LONG lIntent, IWiaItem* pItemRoot,
                         BSTR bstrFilename, GUID* pguidFormat) PURE;
  STDMETHOD(RegisterEventCallbackProgram)(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                          BSTR bstrCommandline, BSTR bstrName, BSTR bstrDescription,
                                          BSTR bstrIcon) PURE;
  // The registration lives as long as the object returned in pEventObject: keep that pointer while
  // events are wanted, and release it to unregister.
  STDMETHOD(RegisterEventCallbackInterface)(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                            IWiaEventCallback* pIWiaEventCallback, IUnknown** pEventObject) PURE;
  STDMETHOD(RegisterEventCallbackCLSID)(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID, const GUID* pClsID,
                                        BSTR bstrName, BSTR bstrDescription, BSTR bstrIcon) PURE;
  STDMETHOD(AddDeviceDlg)(HWND hwndParent, LONG lFlags) PURE;

 protected:
  ~IWiaDevMgr() = default;
};

// Not IWiaDevMgr's order: the event registrations come before the image
// dialog here.
struct IWiaDevMgr2 : IUnknown {
  STDMETHOD(EnumDeviceInfo)(LONG lFlags, IEnumWIA_DEV_INFO** ppIEnum) PURE;
  // Takes a leading flags argument that IWiaDevMgr::CreateDevice lacks, and yields an IWiaItem2
  // root.
  STDMETHOD(CreateDevice)(LONG lFlags, BSTR bstrDeviceID, IWiaItem2** ppWiaItem2Root) PURE;
  STDMETHOD(SelectDeviceDlg)(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                             IWiaItem2** ppItemRoot) PURE;
  STDMETHOD(SelectDeviceDlgID)(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) PURE;
  STDMETHOD(RegisterEventCallbackInterface)(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                            IWiaEventCallback* pIWiaEventCallback, IUnknown** pEventObject) PURE;
  STDMETHOD(RegisterEventCallbackProgram)(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                          BSTR bstrFullAppName, BSTR bstrCommandLineArg, BSTR bstrName,
                                          BSTR bstrDescription, BSTR bstrIcon) PURE;
  STDMETHOD(RegisterEventCallbackCLSID)(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID, const GUID* pClsID,
                                        BSTR bstrName, BSTR bstrDescription, BSTR bstrIcon) PURE;
  // Names the device by ID instead of taking an opened root item, and returns file paths under the
  // same ownership rules as IWiaItem2::DeviceDlg.
  STDMETHOD(GetImageDlg)(LONG lFlags, BSTR bstrDeviceID, HWND hwndParent, BSTR bstrFolderName, BSTR bstrFilename,
                         LONG* plNumFiles, BSTR** ppbstrFilePaths, IWiaItem2** ppItem) PURE;

 protected:
  ~IWiaDevMgr2() = default;
};

// Header-only definitions: every module that includes this header sees the
// same values without linking anything more.
inline constexpr IID IID_IWiaDevMgr = {0x5EB2502A, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr IID IID_IWiaDevMgr2 = {0x79C07CF1, 0xCBDD, 0x41EE, {0x8E, 0xC3, 0xF0, 0x00, 0x80, 0xCA, 0xDA, 0x7A}};
// Differs from IID_IWiaDevMgr only in its first field, so a comparison must cover all 16 bytes.
inline constexpr IID IID_IEnumWIA_DEV_INFO = {0x5E38B83C, 0x8CF1, 0x11D1,
                                              {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr IID IID_IWiaPropertyStorage = {0x98B5E8A0, 0x29CC, 0x491A,
                                                {0xAA, 0xC0, 0xE6, 0xDB, 0x4F, 0xDC, 0xCE, 0xB6}};
inline constexpr IID IID_IWiaItem = {0x4DB1AD10, 0x3391, 0x11D2, {0x9A, 0x33, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45}};
inline constexpr IID IID_IWiaItem2 = {0x6CBA0075, 0x1287, 0x407D, {0x9B, 0x77, 0xCF, 0x0E, 0x03, 0x04, 0x35, 0xCC}};
inline constexpr IID IID_IWiaDataTransfer = {0xA6CEF998, 0xA5B0, 0x11D2,
                                             {0xA0, 0x8F, 0x00, 0xC0, 0x4F, 0x72, 0xDC, 0x3C}};
inline constexpr IID IID_IWiaTransfer = {0xC39D6942, 0x2F4E, 0x4D04, {0x92, 0xFE, 0x4E, 0xF4, 0xD3, 0xA1, 0xDE, 0x5A}};
inline constexpr IID IID_IEnumWiaItem = {0x5E8383FC, 0x3391, 0x11D2, {0x9A, 0x33, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45}};
inline constexpr IID IID_IEnumWiaItem2 = {0x59970AF4, 0xCD0D, 0x44D9,
                                          {0xAB, 0x24, 0x52, 0x29, 0x56, 0x30, 0xE5, 0x82}};
inline constexpr IID IID_IEnumWIA_FORMAT_INFO = {0x81BEFC5B, 0x656D, 0x44F1,
                                                 {0xB2, 0x4C, 0xD4, 0x1D, 0x51, 0xB4, 0xDC, 0x81}};
inline constexpr IID IID_IEnumSTATPROPSTG = {0x00000139, 0x0000, 0x0000,
                                             {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IWiaDataCallback = {0xA558A866, 0xA5B0, 0x11D2,
                                             {0xA0, 0x8F, 0x00, 0xC0, 0x4F, 0x72, 0xDC, 0x3C}};
inline constexpr IID IID_IWiaTransferCallback = {0x27D4EAAF, 0x28A6, 0x4CA5,
                                                 {0x9A, 0xAB, 0xE6, 0x78, 0x16, 0x8B, 0x95, 0x27}};
inline constexpr IID IID_IWiaEventCallback = {0xAE6287B0, 0x0084, 0x11D2,
                                              {0x97, 0x3B, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0x2E}};

// Class identifiers for CoCreateInstance, each to be paired with its own generation's interface:
// this one with IID_IWiaDevMgr, the next with IID_IWiaDevMgr2.
inline constexpr CLSID CLSID_WiaDevMgr = {0xA1F4E726, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr CLSID CLSID_WiaDevMgr2 = {0xB6C292BC, 0x7C88, 0x41EE,
                                           {0x8B, 0x54, 0x8E, 0xC9, 0x26, 0x17, 0xE5, 0x99}};
