// Whether GTK is loaded in this process (the dialogs module brings it).
#pragma once

#include <link.h>

#include <cstring>

namespace dialogtest {

inline bool GtkLoaded() {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void*) {
               return info->dlpi_name && std::strstr(info->dlpi_name, "libgtk-3.so") ? 1 : 0;
             },
             nullptr) != 0;
}

}  // namespace dialogtest
