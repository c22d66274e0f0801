// Handles for new logins, real plays and clients. Some device libraries hand
// out a handle that ended again, the lowest free one first; others never
// hand out one twice. Each device's configuration says which it does.
#pragma once

#include <algorithm>

namespace standin {

template <class Handle>
class HandleCounter {
 public:
  // A handle that is no key of inUse: the lowest such when reuse is on, else
  // one above every handle this counter answered so far.
  template <class Map>
  Handle Next(const Map &inUse, bool reuse) {
    Handle handle = highest_ + 1;
    if (reuse)
      for (handle = 1; inUse.count(handle) != 0; ++handle) {
      }
    highest_ = std::max(highest_, handle);
    return handle;
  }

 private:
  Handle highest_ = 0;
};

}  // namespace standin
