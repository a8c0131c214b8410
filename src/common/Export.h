// Marks the library's few exports; on Windows the module definition file
// lists them instead.
#pragma once

#if defined(_WIN32)
#define DROMEL_EXPORT extern "C"
#else
#define DROMEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
