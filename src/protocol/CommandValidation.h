// The checks every received packet passes before its command is read. A
// refused packet is logged (always-on, failure) and raises std::logic_error
// with the same text; the checks keep no state.
#pragma once

#include "protocol/WIACommands.h"
#include "win32.h"

namespace dromel {

// Accepts a packet of at least minimum bytes whose total length field equals
// size; reads that field only when the packet is long enough to hold it.
void CheckCommandLength(const char* typeName, USHORT minimum, const BYTE* data, USHORT size);
// Accepts a data packet whose size is 9 bytes plus its chunk length.
void CheckDataChunk(const char* typeName, const BYTE* data, USHORT size);

template <class T>
void ValidateCommand(const BYTE* data, USHORT size) {
  CheckCommandLength(T::kTypeName, T::kLength, data, size);
}

template <class T>
  requires(T::kCarriesChunk)
void ValidateDataCommand(const BYTE* data, USHORT size) {
  ValidateCommand<T>(data, size);
  CheckDataChunk(T::kTypeName, data, size);
}

}  // namespace dromel
