// The libraries the module exports, as the loader reads them: each function
// under its NID (the first four bytes of the SHA-1 of its name, computed at
// compile time), in slot order.
#pragma once

#include <stdint.h>

struct ExportedFunction {
  uint32_t nid;
  const char* name;
  void (*address)();  // cast back to the function's own type by the caller
};

struct ExportedVariable {
  uint32_t nid;
  const char* name;
  const void* address;
};

struct ExportedLibrary {
  const char* name;  // null for the system library
  uint16_t version;
  uint16_t attributes;
  uint16_t function_count;
  const ExportedFunction* functions;
  uint16_t variable_count;
  const ExportedVariable* variables;
};

// Library attributes: registered when the module loads; callable from user
// mode through system calls; the system library of a module.
constexpr uint16_t LIBRARY_ATTR_AUTO_EXPORT = 0x0001;
constexpr uint16_t LIBRARY_ATTR_SYSCALL_EXPORT = 0x4000;
constexpr uint16_t LIBRARY_ATTR_SYSTEM = 0x8000;

// "vornax": version 0, attributes 0x4001, the twelve functions in slot order.
extern const ExportedLibrary vornax_library;
// The system library: module_start and module_stop, and module_info as its variable.
extern const ExportedLibrary system_library;
