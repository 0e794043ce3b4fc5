#include "api/export_table.h"

#include "core/module.h"
#include "core/nid.h"
#include "vornax.h"

namespace {

// Forces the digest to be taken while compiling: a NID is never computed
// at run time, nor typed by hand.
consteval uint32_t nid(const char* name) { return nid_of(name); }

#define EXPORT_FUNCTION(function) \
  ExportedFunction { nid(#function), #function, reinterpret_cast<void (*)()>(&function) }

// Slot order is part of the library's interface: importers bind by NID, but
// the loader lists the functions in this order.
const ExportedFunction VORNAX_FUNCTIONS[] = {
    EXPORT_FUNCTION(player_get_status),
    EXPORT_FUNCTION(player_play_file),
    EXPORT_FUNCTION(player_play_folder),
    EXPORT_FUNCTION(player_stop),
    EXPORT_FUNCTION(player_set_pause),
    EXPORT_FUNCTION(player_reopen),
    EXPORT_FUNCTION(player_release),
    EXPORT_FUNCTION(player_set_volume),
    EXPORT_FUNCTION(player_next),
    EXPORT_FUNCTION(player_reserved),
    EXPORT_FUNCTION(player_get_resume_info),
    EXPORT_FUNCTION(player_shutdown),
};

const ExportedFunction SYSTEM_FUNCTIONS[] = {
    EXPORT_FUNCTION(module_start),
    EXPORT_FUNCTION(module_stop),
};

const ExportedVariable SYSTEM_VARIABLES[] = {
    {nid("module_info"), "module_info", &module_info},
};

#undef EXPORT_FUNCTION

template <class T, int N>
constexpr uint16_t count_of(const T (&)[N]) {
  return static_cast<uint16_t>(N);
}

}  // namespace

const ExportedLibrary vornax_library = {
    "vornax",
    0,
    LIBRARY_ATTR_SYSCALL_EXPORT | LIBRARY_ATTR_AUTO_EXPORT,
    count_of(VORNAX_FUNCTIONS),
    VORNAX_FUNCTIONS,
    0,
    nullptr,
};

const ExportedLibrary system_library = {
    nullptr,
    0,
    LIBRARY_ATTR_SYSTEM,
    count_of(SYSTEM_FUNCTIONS),
    SYSTEM_FUNCTIONS,
    count_of(SYSTEM_VARIABLES),
    SYSTEM_VARIABLES,
};
