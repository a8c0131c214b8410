// idtGetData with TYMED_FILE: the BMP file written row by row.
#include <cstring>
#include <fstream>
#include <system_error>

#include "Engine.h"

namespace testbed::wia::transfer {
namespace {

namespace fs = std::filesystem;

// Both branches yield 16-bit units, matching the OLECHAR text that TaskMemCopy copies.
OleString OleName(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return path.u16string();
#endif
}

// The serial grows with each call, so names do not repeat within a process: process 42 gets
// wia-42-1.bmp, then wia-42-2.bmp. If the temporary folder cannot be determined, the folder is
// empty and the name is relative to the current directory.
fs::path NewFilePath(const TransferOptions& options) {
  static std::atomic<unsigned> serial{0};
  std::error_code error;
  fs::path folder = options.folder.empty() ? fs::temp_directory_path(error) : options.folder;
  // The process id keeps test processes running side by side apart.
  const std::string name = "wia-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + ".bmp";
  if (options.unopenableFile) folder /= "no-such-folder-" + std::to_string(serial.load());
  return folder / name;
}

// Allocated with CoTaskMemAlloc because the caller frees the name through COM, as ReleaseStgMedium
// does. The extra element is the terminator; null means out of memory.
LPOLESTR TaskMemCopy(const OleString& text) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return copy;
}

}  // namespace

HRESULT FileTransfer(const ImageSpec& spec, STGMEDIUM* medium, IWiaDataCallback* callback,
                     const TransferOptions& options) {
  if (!medium || medium->tymed != TYMED_FILE || !IsValidSpec(spec) || options.writeSize == 0) return E_INVALIDARG;
  References references(options);
  references.Borrow(callback);
  CallbackGate gate(options);
  ImageReader reader(spec, ImageLayout::BmpFile);
  // Every return after the argument check passes through here, so each such transfer logs one
  // record. The offset counts bytes read, including a chunk whose write failed.
  auto finish = [&](HRESULT hr) {
    AppendTransferRecord({TransferKind::File, spec.device, spec.item, spec.page, reader.Offset(),
                          reader.ChecksumSoFar(), hr});
    return hr;
  };
  auto status = [&](LONG message, LONG percent) -> HRESULT {
    // Without a callback the gate is not advanced, so failCallback has no effect.
    if (!callback) return S_OK;
    const HRESULT injected = gate.Next();
    if (FAILED(injected)) return injected;
    return callback->BandedDataCallback(message, IT_STATUS_TRANSFER_TO_CLIENT, percent, 0, 0, 0, 0, nullptr);
  };

  // Remembered now because lpszFileName may be overwritten below. A name from the caller also
  // takes precedence over the unopenableFile and noFileName options.
  const bool named = medium->lpszFileName != nullptr;
  const fs::path path = named ? fs::path(OleString(medium->lpszFileName)) : NewFilePath(options);
  if (options.unopenableFile && !named) {
    // The name of a file that was never made: opening it is the caller's failure.
    medium->lpszFileName = TaskMemCopy(OleName(path));
    medium->pUnkForRelease = nullptr;
    return finish(medium->lpszFileName ? S_OK : E_OUTOFMEMORY);
  }

  HRESULT hr = S_OK;
  {
    // Truncates an existing file of that name. The enclosing block closes the stream before the
    // removals below, since Windows refuses to delete a file that is open this way.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return finish(E_ACCESSDENIED);
    std::vector<BYTE> buffer(options.writeSize);
    while (hr == S_OK) {
      const ULONG n = reader.Read(buffer.data(), options.writeSize);
      if (n == 0) break;
      if (!file.write(reinterpret_cast<const char*>(buffer.data()), n)) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      // For 1000 bytes written 400 at a time this reports 40, 80 and 100 percent; with
      // statusPerPage only the single 100 after the loop is sent.
      if (!options.statusPerPage) hr = status(IT_MSG_STATUS, Percent(reader.Offset(), reader.Size()));
    }
    if (hr == S_OK && options.statusPerPage) hr = status(IT_MSG_STATUS, 100);
    if (hr == S_OK && !options.endEarly) hr = status(IT_MSG_TERMINATION, 100);
    if (hr == S_OK) {
      // Buffered bytes may fail to reach the disk only now, and the error must show before success
      // is reported.
      file.flush();
      if (!file) hr = STG_E_MEDIUMFULL;
    }
  }
  // Compared with S_OK instead of using FAILED, because S_FALSE from the callback is a success
  // code that still means cancel.
  if (hr != S_OK) {
    // Cancelled or failed: nothing of the image is left behind.
    std::error_code ignored;
    fs::remove(path, ignored);
    return finish(hr);
  }
  if (!named) {
    medium->lpszFileName = options.noFileName ? nullptr : TaskMemCopy(OleName(path));
    // The caller gets S_OK without a name, so nobody could find the finished file later; it is
    // removed here.
    if (options.noFileName) {
      std::error_code ignored;
      fs::remove(path, ignored);
    } else if (!medium->lpszFileName) {
      std::error_code ignored;
      fs::remove(path, ignored);
      return finish(E_OUTOFMEMORY);
    }
  }
  // Null makes the receiver the owner of the medium: ReleaseStgMedium then deletes the file and
  // frees its name.
  medium->pUnkForRelease = nullptr;
  return finish(S_OK);
}

}  // namespace testbed::wia::transfer
