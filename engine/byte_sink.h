// Where the bytes of a file go, in order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaro {

// Takes bytes in order. Once a write has failed the sink ignores the rest and failed() is true,
// so a producer can stop early.
class ByteSink {
 public:
  virtual void Write(const std::uint8_t* data, std::size_t n) = 0;
  virtual bool failed() const = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace kelvaro
