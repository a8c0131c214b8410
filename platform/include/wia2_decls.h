// WIA 2 declarations that Debian's MinGW-w64 headers (which stop at WIA 1)
// lack. A Windows SDK whose wia.h brings its own wia_lh.h wins: everything
// here stands behind that header's include guard, and each interface also
// behind the guard macro that MIDL-generated headers define for it, so that
// whichever header comes first declares it once.
#pragma once

#ifdef _WIN32
#include <sti.h>

#ifndef __wia_lh_h__

// 20 bytes of fields and 4 of tail padding, from the 8-byte alignment of
// the byte count.
typedef struct _WiaTransferParams {
  // The two LONGs take offsets 0 to 7, so the byte count lands on 8 and the status on 16. WIA
  // passes this structure by pointer, so the order and width of the fields are a binary contract.
  LONG lMessage;
  LONG lPercentComplete;
  // 64 bits wide, so the count does not wrap at 4 GB as a ULONG would.
  ULONG64 ulTransferredBytes;
  HRESULT hrErrorStatus;
} WiaTransferParams;

// MinGW's wiadef.h has the second only.
#ifndef WIA_DEVINFO_ENUM_ALL
#define WIA_DEVINFO_ENUM_ALL 0x0000000F
#endif
#ifndef WIA_DEVINFO_ENUM_LOCAL
#define WIA_DEVINFO_ENUM_LOCAL 0x00000010
#endif

#ifndef WIA_TRANSFER_MSG_STATUS
// The first name guards all five, so a header that defines it is taken to define the rest. These
// are plain numbers, not flags: 0x3 is end of transfer, not status combined with end of stream, so
// compare them with ==.
#define WIA_TRANSFER_MSG_STATUS 0x00001
#define WIA_TRANSFER_MSG_END_OF_STREAM 0x00002
#define WIA_TRANSFER_MSG_END_OF_TRANSFER 0x00003
#define WIA_TRANSFER_MSG_DEVICE_STATUS 0x00005
#define WIA_TRANSFER_MSG_NEW_PAGE 0x00006
#endif

#ifndef WIA_IPA_ITEM_CATEGORY
#define WIA_IPA_ITEM_CATEGORY 4125
#endif
#ifndef WIA_IPS_PAGES
// The item names are aliases of the WIA 1 device names and so carry the same property numbers.
// Both stand behind the guard of WIA_IPS_PAGES, and the WIA_DPS names need to be defined only
// where an alias is used.
#define WIA_IPS_DOCUMENT_HANDLING_SELECT WIA_DPS_DOCUMENT_HANDLING_SELECT
#define WIA_IPS_PAGES WIA_DPS_PAGES
#endif
#ifndef WiaItemTypeProgrammableDataSource
// A single bit of the mask that GetItemType reports, to be tested with & because an item can carry
// several type bits.
#define WiaItemTypeProgrammableDataSource 0x00020000
#endif

// Being inline constexpr, the GUIDs here can be included in many source files without duplicate
// symbols and need no import library to define them.
inline constexpr GUID WIA_CATEGORY_FINISHED_FILE = {0xFF2B77CA, 0xCF84, 0x432B,
                                                    {0xA7, 0x35, 0x3A, 0x13, 0x0D, 0xDE, 0x2A, 0x88}};
// Categories are compared by value with what GetItemCategory writes, or passed by address to
// EnumChildItems as a filter.
inline constexpr GUID WIA_CATEGORY_FLATBED = {0xFB607B1F, 0x43F3, 0x488B, {0x85, 0x5B, 0xFB, 0x70, 0x3E, 0xC3, 0x42, 0xA6}};
inline constexpr GUID WIA_CATEGORY_FEEDER = {0xFE131934, 0xF84C, 0x42AD, {0x8D, 0xA4, 0x61, 0x29, 0xCD, 0xDD, 0x72, 0x88}};
inline constexpr GUID WIA_CATEGORY_ROOT = {0xF193526F, 0x59B8, 0x4A26, {0x98, 0x88, 0xE1, 0x6E, 0x4F, 0x97, 0xCE, 0x10}};
inline constexpr GUID WIA_CATEGORY_FOLDER = {0xC692A446, 0x6F5A, 0x481D, {0x85, 0xBB, 0x92, 0xE2, 0xE8, 0x6F, 0xD3, 0x0A}};

struct IWiaPreview;  // named by a method that is never carried out
// The enumerator and the item name each other in their signatures, so both must be declared before
// either is defined. Pointers to an incomplete type are enough for that.
struct IEnumWiaItem2;
struct IWiaItem2;

#ifndef __IWiaTransferCallback_INTERFACE_DEFINED__
#define __IWiaTransferCallback_INTERFACE_DEFINED__
// The IID stands inside the interface's guard, so both are skipped together when another header
// has already defined the interface.
inline constexpr IID IID_IWiaTransferCallback = {0x27D4EAAF, 0x28A6, 0x4CA5,
                                                 {0x9A, 0xAB, 0xE6, 0x78, 0x16, 0x8B, 0x95, 0x27}};
// The application implements this one and WIA calls it. IUnknown fills vtable slots 0 to 2, so
// TransferCallback is slot 3 and GetNextStream slot 4; swapping them would compile and then run
// the wrong method.
struct IWiaTransferCallback : public IUnknown {
  // Called repeatedly during a transfer; lMessage in the structure tells progress from the end of
  // one stream and the end of the whole transfer.
  virtual HRESULT STDMETHODCALLTYPE TransferCallback(LONG lFlags, WiaTransferParams* pWiaTransferParams) = 0;
  // The implementer supplies the stream that receives an item's data. By COM's rule for out
  // parameters it is returned with a reference that the caller releases.
  virtual HRESULT STDMETHODCALLTYPE GetNextStream(LONG lFlags, BSTR bstrItemName, BSTR bstrFullItemName,
                                                  IStream** ppDestination) = 0;
};
#endif

#ifndef __IWiaTransfer_INTERFACE_DEFINED__
#define __IWiaTransfer_INTERFACE_DEFINED__
inline constexpr IID IID_IWiaTransfer = {0xC39D6942, 0x2F4E, 0x4D04, {0x92, 0xFE, 0x4E, 0xF4, 0xD3, 0xA1, 0xDE, 0x5A}};
// Reached by QueryInterface on an item, not by activating a class of its own.
struct IWiaTransfer : public IUnknown {
  // Runs the transfer before it returns, so the callback's methods are entered while this call is
  // still on the stack.
  virtual HRESULT STDMETHODCALLTYPE Download(LONG lFlags, IWiaTransferCallback* pIWiaTransferCallback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Upload(LONG lFlags, IStream* pSource,
                                           IWiaTransferCallback* pIWiaTransferCallback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  // The enumerator is the WIA 1 type from the header included above, so it needs no declaration
  // here.
  virtual HRESULT STDMETHODCALLTYPE EnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO** ppEnum) = 0;
};
#endif

#ifndef __IEnumWiaItem2_INTERFACE_DEFINED__
#define __IEnumWiaItem2_INTERFACE_DEFINED__
inline constexpr IID IID_IEnumWiaItem2 = {0x59970AF4, 0xCD0D, 0x44D9,
                                          {0xAB, 0x24, 0x52, 0x29, 0x56, 0x30, 0xE5, 0x82}};
struct IEnumWiaItem2 : public IUnknown {
  // Follows the COM enumerator convention: S_FALSE when fewer than cElt items were left, which
  // SUCCEEDED() also accepts, so loops must test for S_OK or the fetched count. Each item returned
  // carries a reference to release.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cElt, IWiaItem2** ppIWiaItem2, ULONG* pcEltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cElt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumWiaItem2** ppIEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(ULONG* cElt) = 0;
};
#endif

#ifndef __IWiaItem2_INTERFACE_DEFINED__
#define __IWiaItem2_INTERFACE_DEFINED__
inline constexpr IID IID_IWiaItem2 = {0x6CBA0075, 0x1287, 0x407D, {0x9B, 0x77, 0xCF, 0x0E, 0x03, 0x04, 0x35, 0xCC}};
// Methods nobody calls must stay declared, because each one holds a vtable slot. GetItemType is
// slot 8 (three of IUnknown, then five before it); removing DeleteItem would make it slot 7 and
// call GetItemCategory's neighbour instead.
struct IWiaItem2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateChildItem(LONG lItemFlags, LONG lCreationFlags, BSTR bstrItemName,
                                                    IWiaItem2** ppIWiaItem2) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteItem(LONG lFlags) = 0;
  // A null category asks for all children; otherwise only those of the given category are
  // enumerated.
  virtual HRESULT STDMETHODCALLTYPE EnumChildItems(const GUID* pCategoryGUID, IEnumWiaItem2** ppIEnumWiaItem2) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindItemByName(LONG lFlags, BSTR bstrFullItemName, IWiaItem2** ppIWiaItem2) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemCategory(GUID* pItemCategoryGUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* pItemType) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeviceDlg(LONG lFlags, HWND hwndParent, BSTR bstrFolderName, BSTR bstrFilename,
                                              LONG* plNumFiles, BSTR** ppbstrFilePaths, IWiaItem2** ppItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeviceCommand(LONG lFlags, const GUID* pCmdGUID, IWiaItem2** ppIWiaItem2) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDeviceCapabilities(LONG lFlags, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckExtension(LONG lFlags, BSTR bstrName, REFIID riidExtensionInterface,
                                                   BOOL* pbExtensionExists) = 0;
  // The result is untyped, so the pointer passed must be of the interface that
  // riidExtensionInterface names.
  virtual HRESULT STDMETHODCALLTYPE GetExtension(LONG lFlags, BSTR bstrName, REFIID riidExtensionInterface,
                                                 void** ppOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParentItem(IWiaItem2** ppIWiaItem2) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootItem(IWiaItem2** ppIWiaItem2) = 0;
  // IWiaPreview stays incomplete: that is enough to keep the slot, but calling through the
  // returned pointer would need its full definition.
  virtual HRESULT STDMETHODCALLTYPE GetPreviewComponent(LONG lFlags, IWiaPreview** ppWiaPreview) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumRegisterEventInfo(LONG lFlags, const GUID* pEventGUID,
                                                          IEnumWIA_DEV_CAPS** ppIEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Diagnostic(ULONG ulSize, BYTE* pBuffer) = 0;
};
#endif

#ifndef __IWiaDevMgr2_INTERFACE_DEFINED__
#define __IWiaDevMgr2_INTERFACE_DEFINED__
inline constexpr IID IID_IWiaDevMgr2 = {0x79C07CF1, 0xCBDD, 0x41EE, {0x8E, 0xC3, 0xF0, 0x00, 0x80, 0xCA, 0xDA, 0x7A}};
// Not IWiaDevMgr's order: the event registrations come before the image
// dialog here.
struct IWiaDevMgr2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumDeviceInfo(LONG lFlags, IEnumWIA_DEV_INFO** ppIEnum) = 0;
  // Returns the root of the device's item tree; the other items are reached from it through
  // EnumChildItems or FindItemByName.
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(LONG lFlags, BSTR bstrDeviceID, IWiaItem2** ppWiaItem2Root) = 0;
  // S_FALSE means the user cancelled, so a SUCCEEDED() test alone does not prove that an item came
  // back.
  virtual HRESULT STDMETHODCALLTYPE SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags,
                                                    BSTR* pbstrDeviceID, IWiaItem2** ppItemRoot) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags,
                                                      BSTR* pbstrDeviceID) = 0;
  // The registration lasts as long as the object returned in pEventObject is held; releasing it
  // ends the callbacks.
  virtual HRESULT STDMETHODCALLTYPE RegisterEventCallbackInterface(LONG lFlags, BSTR bstrDeviceID,
                                                                   const GUID* pEventGUID,
                                                                   IWiaEventCallback* pIWiaEventCallback,
                                                                   IUnknown** pEventObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterEventCallbackProgram(LONG lFlags, BSTR bstrDeviceID,
                                                                 const GUID* pEventGUID, BSTR bstrFullAppName,
                                                                 BSTR bstrCommandLineArg, BSTR bstrName,
                                                                 BSTR bstrDescription, BSTR bstrIcon) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterEventCallbackCLSID(LONG lFlags, BSTR bstrDeviceID,
                                                               const GUID* pEventGUID, const GUID* pClsID,
                                                               BSTR bstrName, BSTR bstrDescription,
                                                               BSTR bstrIcon) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImageDlg(LONG lFlags, BSTR bstrDeviceID, HWND hwndParent,
                                                BSTR bstrFolderName, BSTR bstrFilename, LONG* plNumFiles,
                                                BSTR** ppbstrFilePaths, IWiaItem2** ppItem) = 0;
};
#endif

// The class to pass to CoCreateInstance together with IID_IWiaDevMgr2.
inline constexpr CLSID CLSID_WiaDevMgr2 = {0xB6C292BC, 0x7C88, 0x41EE,
                                           {0x8B, 0x54, 0x8E, 0xC9, 0x26, 0x17, 0xE5, 0x99}};

#endif  // __wia_lh_h__
#endif  // _WIN32
