// Instance activation requests, as the running instance reads them from its
// socket: any bytes are either refused or read into a request that writes
// back to the same bytes.
#include <cstring>
#include <vector>

#include "support/FuzzSupport.h"
#include "win32/Win32Instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kp::platform::InstanceActivationRequest request;
  if (!kp::platform::ReadInstanceActivationRequest(data, size, &request)) return 0;
  if (request.className.size() > kp::platform::kInstanceRequestTextLimit ||
      request.windowName.size() > kp::platform::kInstanceRequestTextLimit)
    kpfuzz::Fail("text longer than the limit");
  const std::vector<uint8_t> again = kp::platform::WriteInstanceActivationRequest(request);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
    kpfuzz::Fail("a read request does not write back to its bytes");
  return 0;
}
