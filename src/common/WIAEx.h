// The system's own exception: a standard exception with a status code.
#pragma once

#include <exception>
#include <string>

namespace dromel {

class WIAEx : public std::exception {
 public:
  WIAEx(std::string message, int code) : message_(std::move(message)), code_(code) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int Code() const noexcept { return code_; }

 private:
  std::string message_;
  int code_;
};

}  // namespace dromel
