// Every byte example of the parameter, property and name record formats,
// with the values they stand for.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TestValues.h"

namespace testsupport {

enum class Form {
  Params,    // a parameter list, read by DeserializeParams
  Property,  // one property record (the list holds its in_param<tagPROPVARIANT>)
  Name,      // one name record (the list holds its in_param<tagSTATPROPSTG>)
};

struct Golden {
  std::string name;
  Form form;
  std::string hex;  // '|' ends each record of a parameter list
  // The values that write these bytes; empty when this side does not write
  // them so.
  std::function<dromel::ParamList(TestArena&)> sent;
  // What reading the bytes gives; empty when the bytes are not read back as
  // given.
  std::function<dromel::ParamList(TestArena&)> received;
};

const std::vector<Golden>& GoldenVectors();

inline void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.name; }

}  // namespace testsupport
