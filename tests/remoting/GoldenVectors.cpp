/*
 * Builds the table that pairs wire bytes, written as hex text, with the values that produce them
 * and the values they read back as. Values are held as makers, functions that build a parameter
 * list in an arena the running test supplies, so the table itself holds no strings or variants.
 * Small helpers wrap a property value or a name record into a one-entry list, which is where the
 * tests look for it with at(0). The table is built on the first request and shared from then on,
 * so its entries must stay unchanged.
 */
#include "GoldenVectors.h"

#include <cstring>

namespace testsupport {

using namespace dromel;

namespace {

using Maker = std::function<ParamList(TestArena&)>;

// Built without writing: some of these values (VT_UI1) cannot be written.
template <class... P>
ParamList List(const P&... params) {
  // The comma fold appends from left to right, so the arguments stand in the list in the order
  // their bytes appear on the wire.
  ParamList list;
  (AppendParam(params, list), ...);
  return list;
}

// Defers make until a test calls the maker with its own arena. The tests keep that arena alive
// until they have finished with the list, and a maker can run more than once because each call
// builds a new value.
Maker Value(std::function<PROPVARIANT(TestArena&)> make) {
  return [make](TestArena& a) { return List(in_param<tagPROPVARIANT>(make(a))); };
}

// The lambda copies the name pointer, not the text, so pass a string literal or null: the maker
// runs long after this call returns. With VT_EMPTY the id and name do not reach the wire. The row
// that sends id 5 and "Foo" expects four zero bytes and reads back id 0 and a null name.
Maker Name(VARTYPE vt, PROPID id, const OLECHAR* name) {
  return [=](TestArena& a) { return List(in_param<tagSTATPROPSTG>(a.Stat(vt, id, name))); };
}

constexpr GUID kGuid = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
// A VT_CLSID property travels as this text, not as 16 raw bytes. The braces, hyphens and digits
// make 38 characters, or 76 bytes in UTF-16, which is the length 4C in that row; no terminating
// zero is counted.
const std::string kGuidText = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
// The same GUID in the wire's field order.
const std::string kGuidHex = "C6 1F DD 6B 0F 81 D0 11 BE C7 08 00 2B E2 09 2F";

WiaTransferParams TransferParams() {
  WiaTransferParams p;
  // Clears the members not set below too, since the expected bytes end in four zeros after the
  // status. The 64-bit count has eight different bytes, so a wrong byte order or a cut to 32 bits
  // would show: it is written 08 07 06 05 04 03 02 01.
  std::memset(&p, 0, sizeof(p));
  p.lMessage = 1;
  p.lPercentComplete = 50;
  p.ulTransferredBytes = 0x0102030405060708ull;
  p.hrErrorStatus = static_cast<HRESULT>(0x80004005u);
  return p;
}

// Each row gives a name, the form, the bytes, the maker of the values to write and the maker of
// the values expected from reading. A null write maker skips the writing test, as for the single
// VT_UI1. The two makers differ where reading does not restore what was sent, such as a null
// string that comes back empty. In a parameter list, a bar in the hex separates two parameters; a
// cut there must read as a shorter list, while a cut inside a parameter must throw.
std::vector<Golden> MakeGoldenVectors() {
  // A string parameter counts UTF-16 units, so "AB" has length 2, while the same string in a
  // property record counts bytes and has length 4. This maker serves the writing side only,
  // because the reader adds a zero unit.
  const auto strAB = [](TestArena& a) { return List(in_param<OLECHAR*>(a.Bstr(OLESTR("AB")))); };
  const auto foo = [](TestArena& a) { return a.Stat(VT_I4, 4098, OLESTR("Foo")); };
  // Type 3 (VT_I4), a name length of 6 bytes for three UTF-16 units, the name, then id 4098, which
  // is 0x1002 and so written 02 10 00 00.
  const std::string fooRecord = "03 00 00 00 06 00 00 00 46 00 6F 00 6F 00 02 10 00 00";

  return {
      // Property records.
      {"VT_EMPTY", Form::Property, "00 00 00 00", Value([](TestArena& a) { return a.Empty(); }),
       Value([](TestArena& a) { return a.Empty(); })},
      {"VT_I4 5", Form::Property, "03 00 00 00 05 00 00 00", Value([](TestArena& a) { return a.I4(5); }),
       Value([](TestArena& a) { return a.I4(5); })},
      {"VT_I4 -1", Form::Property, "03 00 00 00 FF FF FF FF", Value([](TestArena& a) { return a.I4(-1); }),
       Value([](TestArena& a) { return a.I4(-1); })},
      {"VT_UI4 260", Form::Property, "13 00 00 00 04 01 00 00", Value([](TestArena& a) { return a.UI4(260); }),
       Value([](TestArena& a) { return a.UI4(260); })},
      {"VT_BSTR AB", Form::Property, "08 00 00 00 04 00 00 00 41 00 42 00",
       Value([](TestArena& a) { return a.BstrValue(OLESTR("AB")); }),
       Value([](TestArena& a) { return a.BstrValue(OLESTR("AB")); })},
      {"VT_BSTR with an embedded zero unit", Form::Property, "08 00 00 00 06 00 00 00 41 00 00 00 42 00",
       Value([](TestArena& a) { return a.BstrValue(WideString(OLESTR("A\0B"), 3)); }),
       Value([](TestArena& a) { return a.BstrValue(WideString(OLESTR("A\0B"), 3)); })},
      {"VT_BSTR null, read back empty", Form::Property, "08 00 00 00 00 00 00 00",
       Value([](TestArena& a) { return a.NullBstrValue(); }),
       Value([](TestArena& a) { return a.BstrValue(OLESTR("")); })},
      {"VT_BSTR empty", Form::Property, "08 00 00 00 00 00 00 00",
       Value([](TestArena& a) { return a.BstrValue(OLESTR("")); }),
       Value([](TestArena& a) { return a.BstrValue(OLESTR("")); })},
      {"VT_CLSID", Form::Property, "48 00 00 00 4C 00 00 00 " + Utf16Hex(kGuidText),
       Value([](TestArena& a) { return a.Clsid(kGuid); }), Value([](TestArena& a) { return a.Clsid(kGuid); })},
      {"VT_VECTOR|VT_UI2 1 2", Form::Property, "12 10 00 00 04 00 00 00 01 00 02 00",
       Value([](TestArena& a) { return a.VectorUI2({1, 2}); }),
       Value([](TestArena& a) { return a.VectorUI2({1, 2}); })},
      {"VT_VECTOR|VT_UI1 empty", Form::Property, "11 10 00 00 00 00 00 00",
       Value([](TestArena& a) { return a.VectorUI1({}); }), Value([](TestArena& a) { return a.VectorUI1({}); })},
      {"VT_VECTOR|VT_UI1 1 2 3", Form::Property, "11 10 00 00 03 00 00 00 01 02 03",
       Value([](TestArena& a) { return a.VectorUI1({1, 2, 3}); }),
       Value([](TestArena& a) { return a.VectorUI1({1, 2, 3}); })},
      {"VT_VECTOR|VT_I4 -1 7", Form::Property, "03 10 00 00 08 00 00 00 FF FF FF FF 07 00 00 00",
       Value([](TestArena& a) { return a.VectorI4({-1, 7}); }),
       Value([](TestArena& a) { return a.VectorI4({-1, 7}); })},
      {"VT_UI1 7, received only", Form::Property, "11 00 00 00 07", nullptr,
       Value([](TestArena& a) { return a.UI1(7); })},

      // Name records.
      {"name Foo, id 4098, VT_I4", Form::Name, fooRecord, Name(VT_I4, 4098, OLESTR("Foo")),
       Name(VT_I4, 4098, OLESTR("Foo"))},
      {"VT_EMPTY name record carries neither name nor id", Form::Name, "00 00 00 00", Name(VT_EMPTY, 5, OLESTR("Foo")),
       Name(VT_EMPTY, 0, nullptr)},
      {"null name, read back empty", Form::Name, "08 00 00 00 00 00 00 00 07 00 00 00", Name(VT_BSTR, 7, nullptr),
       Name(VT_BSTR, 7, OLESTR(""))},
      {"VT_VECTOR|VT_I4 name record", Form::Name, "03 10 00 00 02 00 00 00 41 00 01 00 00 00",
       Name(VT_VECTOR | VT_I4, 1, OLESTR("A")), Name(VT_VECTOR | VT_I4, 1, OLESTR("A"))},

      // Parameter lists.
      {"empty list", Form::Params, "", [](TestArena&) { return ParamList{}; }, [](TestArena&) { return ParamList{}; }},
      {"method 1, int 5", Form::Params, "08 01 | 00 05 00 00 00",
       [](TestArena&) { return List(in_param<rCOMMethods>(rCOMMethods::QorWiaDevMgr_CreateDevice), in_param<int>(5)); },
       [](TestArena&) { return List(in_param<rCOMMethods>(rCOMMethods::QorWiaDevMgr_CreateDevice), in_param<int>(5)); }},
      {"string AB, read with a zero unit added", Form::Params, "01 02 00 00 00 41 00 42 00", strAB,
       [](TestArena& a) { return List(in_param<OLECHAR*>(a.Bstr(WideString(OLESTR("AB\0"), 3)))); }},
      {"null string, read as one zero unit", Form::Params, "01 00 00 00 00",
       [](TestArena&) { return List(in_param<OLECHAR*>(nullptr)); },
       [](TestArena& a) { return List(in_param<OLECHAR*>(a.Bstr(WideString(1, OLECHAR(0))))); }},
      {"byte array 1 2 3", Form::Params, "0E 03 00 00 00 01 02 03",
       [](TestArena&) {
         // After the one-byte tag comes the element count, 3 in four bytes, and then the elements.
         const unsigned char b[] = {1, 2, 3};
         return List(in_array<unsigned char>(3, b));
       },
       [](TestArena&) {
         const unsigned char b[] = {1, 2, 3};
         return List(in_array<unsigned char>(3, b));
       }},
      {"GetRootItem reply, object id 7", Form::Params, "00 07 00 00 00", [](TestArena&) { return List(in_param<int>(7)); },
       [](TestArena&) { return List(in_param<int>(7)); }},
      {"IWiaItem2 GetItemType reply, type 5", Form::Params, "08 43 | 02 05 00 00 00",
       [](TestArena&) { return List(in_param<rCOMMethods>(rCOMMethods::QorWiaItem2_GetItemType), in_param<long>(5)); },
       [](TestArena&) { return List(in_param<rCOMMethods>(rCOMMethods::QorWiaItem2_GetItemType), in_param<long>(5)); }},
      {"long -2, unsigned long 0xFFFFFFFF", Form::Params, "02 FE FF FF FF | 03 FF FF FF FF",
       [](TestArena&) { return List(in_param<long>(-2), in_param<unsigned long>(0xFFFFFFFFul)); },
       [](TestArena&) { return List(in_param<long>(-2), in_param<unsigned long>(0xFFFFFFFFul)); }},
      {"GUID in field order", Form::Params, "04 " + kGuidHex, [](TestArena&) { return List(in_param<_GUID>(kGuid)); },
       [](TestArena&) { return List(in_param<_GUID>(kGuid)); }},
      {"property specification by id", Form::Params, "05 01 00 00 00 0A 10 00 00",
       [](TestArena&) {
         // The kind comes first, 1 for PRSPEC_PROPID, then the id: 4106 is 0x100A, written 0A 10
         // 00 00.
         PROPSPEC s{};
         s.ulKind = PRSPEC_PROPID;
         s.propid = 4106;
         return List(in_param<tagPROPSPEC>(s));
       },
       [](TestArena&) {
         PROPSPEC s{};
         s.ulKind = PRSPEC_PROPID;
         s.propid = 4106;
         return List(in_param<tagPROPSPEC>(s));
       }},
      {"VARENUM", Form::Params, "06 03 10 00 00",
       [](TestArena&) { return List(in_param<VARENUM>(static_cast<VARENUM>(VT_VECTOR | VT_I4))); },
       [](TestArena&) { return List(in_param<VARENUM>(static_cast<VARENUM>(VT_VECTOR | VT_I4))); }},
      {"one property value", Form::Params, "07 03 00 00 00 05 00 00 00",
       [](TestArena& a) { return List(in_param<tagPROPVARIANT>(a.I4(5))); },
       [](TestArena& a) { return List(in_param<tagPROPVARIANT>(a.I4(5))); }},
      {"format info, 21 bytes", Form::Params, "09 " + kGuidHex + " 80 00 00 00",
       [](TestArena&) { return List(in_param<_WIA_FORMAT_INFO>(WIA_FORMAT_INFO{kGuid, 128})); },
       [](TestArena&) { return List(in_param<_WIA_FORMAT_INFO>(WIA_FORMAT_INFO{kGuid, 128})); }},
      {"transfer params, 25 bytes", Form::Params, "0A 01 00 00 00 32 00 00 00 08 07 06 05 04 03 02 01 05 40 00 80 00 00 00 00",
       [](TestArena&) { return List(in_param<_WiaTransferParams>(TransferParams())); },
       [](TestArena&) { return List(in_param<_WiaTransferParams>(TransferParams())); }},
      {"EnumSTATPROPSTG Next reply", Form::Params, "08 5F | 0B " + fooRecord + " | 03 01 00 00 00",
       [foo](TestArena& a) {
         // The lambda captures foo by value because it runs after MakeGoldenVectors has returned
         // and its locals are gone. The order matters: the method, the record, then the number of
         // records fetched, here 1.
         return List(in_param<rCOMMethods>(rCOMMethods::QorEnumSTATPROPSTG_Next), in_param<tagSTATPROPSTG>(foo(a)),
                     in_param<unsigned long>(1ul));
       },
       [foo](TestArena& a) {
         // The name is expected back exactly as sent, unlike a string parameter, which gains a
         // zero unit.
         return List(in_param<rCOMMethods>(rCOMMethods::QorEnumSTATPROPSTG_Next), in_param<tagSTATPROPSTG>(foo(a)),
                     in_param<unsigned long>(1ul));
       }},
      {"data transfer info, 29 bytes", Form::Params,
       "0C 1C 00 00 00 01 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       [](TestArena&) { return List(in_param<_WIA_DATA_TRANSFER_INFO>(WIA_DATA_TRANSFER_INFO{28, 1, 65536, TRUE, 0, 0, 0})); },
       [](TestArena&) { return List(in_param<_WIA_DATA_TRANSFER_INFO>(WIA_DATA_TRANSFER_INFO{28, 1, 65536, TRUE, 0, 0, 0})); }},
      {"int array", Form::Params, "0D 02 00 00 00 FF FF FF FF 02 00 00 00",
       [](TestArena&) {
         // The length 2 counts elements, whereas a VT_VECTOR property counts bytes: its two VT_I4
         // values have length 8.
         const int v[] = {-1, 2};
         return List(in_array<int>(2, v));
       },
       [](TestArena&) {
         const int v[] = {-1, 2};
         return List(in_array<int>(2, v));
       }},
      {"unsigned long array", Form::Params, "0F 01 00 00 00 2A 00 00 00",
       [](TestArena&) {
         // One element: 42 is 0x2A, written in four bytes like a single unsigned long parameter.
         const unsigned long v[] = {42};
         return List(in_array<unsigned long>(1, v));
       },
       [](TestArena&) {
         const unsigned long v[] = {42};
         return List(in_array<unsigned long>(1, v));
       }},
      {"property specification array", Form::Params, "10 02 00 00 00 01 00 00 00 02 10 00 00 01 00 00 00 03 10 00 00",
       [](TestArena&) {
         // The tag stands once, before the count; the elements follow without tags of their own,
         // eight bytes each. Two different ids, 0x1002 and 0x1003, make a swapped or repeated
         // element visible.
         PROPSPEC s[2] = {};
         s[0].ulKind = s[1].ulKind = PRSPEC_PROPID;
         s[0].propid = 4098;
         s[1].propid = 4099;
         return List(in_array<tagPROPSPEC>(2, s));
       },
       [](TestArena&) {
         PROPSPEC s[2] = {};
         s[0].ulKind = s[1].ulKind = PRSPEC_PROPID;
         s[0].propid = 4098;
         s[1].propid = 4099;
         return List(in_array<tagPROPSPEC>(2, s));
       }},
      {"property value array", Form::Params, "11 02 00 00 00 03 00 00 00 05 00 00 00 08 00 00 00 04 00 00 00 41 00 42 00",
       [](TestArena& a) {
         // The elements differ in size, 8 bytes for the integer and 12 for the string, and the
         // count 2 says nothing about bytes. A reader finds the second element only by decoding
         // the first completely.
         const PROPVARIANT v[] = {a.I4(5), a.BstrValue(OLESTR("AB"))};
         return List(in_array<tagPROPVARIANT>(2, v));
       },
       [](TestArena& a) {
         const PROPVARIANT v[] = {a.I4(5), a.BstrValue(OLESTR("AB"))};
         return List(in_array<tagPROPVARIANT>(2, v));
       }},
      {"format info array", Form::Params, "12 01 00 00 00 " + kGuidHex + " 02 00 00 00",
       [](TestArena&) {
         // Each element takes 20 bytes, the GUID's 16 and a four-byte number, without the tag that
         // makes a single format info 21.
         const WIA_FORMAT_INFO f[] = {{kGuid, 2}};
         return List(in_array<_WIA_FORMAT_INFO>(1, f));
       },
       [](TestArena&) {
         const WIA_FORMAT_INFO f[] = {{kGuid, 2}};
         return List(in_array<_WIA_FORMAT_INFO>(1, f));
       }},
  };
}

}  // namespace

// The local static is built once, on the first call, and the reference stays valid until the
// program's static objects are destroyed. Building it reads kGuidText and kGuidHex, which are
// themselves initialised at run time, so do not call this from another file's static initialiser,
// where they may not exist yet.
const std::vector<Golden>& GoldenVectors() {
  static const std::vector<Golden> vectors = MakeGoldenVectors();
  return vectors;
}

}  // namespace testsupport
