# libmad 0.15.1b, built by the project from Debian's source tarball with the
# project's patches (libmad/patches/), in the same configuration for every
# build: the console image, the simulator on the host, and the simulator on
# 32-bit MIPS. What the simulator plays is then what the console plays.
#
# The tarball is fetched by the installer (scripts/install.sh), never by a
# build; here it is only unpacked and patched, at configure time.
#
#   include(libmad/libmad.cmake)
#   vornax_add_libmad(TARGET OBJECT|STATIC)
#
# The fixed-point arithmetic, VORNAX_LIBMAD_ARITHMETIC:
#   MAC         libmad's FPM_MIPS with OPT_SPEED and its multiply-accumulate
#               form (HAVE_MADD_ASM, patch 0005): the synthesis and IMDCT
#               sums accumulate whole in 64 bits (HI/LO on MIPS) and are
#               scaled once, through the module's multiply-accumulate
#               arithmetic (src/platform/multiply_accumulate.h: the console's
#               madd in the image, MIPS32's under qemu, C elsewhere).
#   MIPS_SPEED  FPM_MIPS with OPT_SPEED alone, its product written in C
#               (patch 0004): one 32 x 32 -> 64-bit multiply a product, the
#               high word kept and each product scaled before it is added.
#   64BIT       FPM_64BIT: each product shifted as a 64-bit value.
# The bench measures each one's cost on the console's CPU and its distance
# from 64BIT. (The name is new with MAC, so that a build directory configured
# before does not keep MIPS_SPEED as its cached default.)
set(VORNAX_LIBMAD_ARITHMETIC MAC CACHE STRING "libmad's fixed-point arithmetic: MAC, MIPS_SPEED or 64BIT")
set_property(CACHE VORNAX_LIBMAD_ARITHMETIC PROPERTY STRINGS MAC MIPS_SPEED 64BIT)

if(DEFINED ENV{VORNAX_SOURCES})
  set(_vornax_sources_default "$ENV{VORNAX_SOURCES}")
else()
  set(_vornax_sources_default /opt/vornax-sources)
endif()
set(VORNAX_SOURCES "${_vornax_sources_default}" CACHE PATH "Source tarballs fetched by scripts/install.sh")

set(VORNAX_LIBMAD_ROOT ${CMAKE_CURRENT_LIST_DIR})

function(vornax_add_libmad target kind)
  set(tarball ${VORNAX_SOURCES}/libmad/libmad_0.15.1b.orig.tar.gz)
  if(NOT EXISTS ${tarball})
    message(FATAL_ERROR "${tarball} is missing: run `bash scripts/install.sh demo` first")
  endif()
  file(GLOB patches ${VORNAX_LIBMAD_ROOT}/patches/*.patch)
  list(SORT patches)
  set(work ${CMAKE_BINARY_DIR}/libmad)
  set(source ${work}/libmad-0.15.1b)

  # Unpacked and patched anew when the tarball or a patch changes.
  file(SHA256 ${tarball} sum)
  set(stamp_text "${sum}")
  foreach(p ${patches})
    file(SHA256 ${p} psum)
    string(APPEND stamp_text " ${psum}")
  endforeach()
  set(stamp ${source}/.vornax-stamp)
  set(current "")
  if(EXISTS ${stamp})
    file(READ ${stamp} current)
  endif()
  if(NOT current STREQUAL stamp_text)
    file(REMOVE_RECURSE ${work}/unpack ${source})
    file(MAKE_DIRECTORY ${work}/unpack)
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${work}/unpack)
    foreach(p ${patches})
      execute_process(COMMAND patch -d ${work}/unpack/libmad-0.15.1b -p1 -s --no-backup-if-mismatch -i ${p}
                      RESULT_VARIABLE patched)
      if(NOT patched EQUAL 0)
        message(FATAL_ERROR "libmad: ${p} does not apply")
      endif()
    endforeach()
    file(RENAME ${work}/unpack/libmad-0.15.1b ${source})
    file(REMOVE_RECURSE ${work}/unpack)
    file(WRITE ${stamp} "${stamp_text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tarball} ${patches})

  if(VORNAX_LIBMAD_ARITHMETIC STREQUAL "MAC")
    set(arithmetic FPM_MIPS OPT_SPEED HAVE_MADD_ASM)
  elseif(VORNAX_LIBMAD_ARITHMETIC STREQUAL "MIPS_SPEED")
    set(arithmetic FPM_MIPS OPT_SPEED)
  elseif(VORNAX_LIBMAD_ARITHMETIC STREQUAL "64BIT")
    set(arithmetic FPM_64BIT)
  else()
    message(FATAL_ERROR "VORNAX_LIBMAD_ARITHMETIC: MAC, MIPS_SPEED or 64BIT, not ${VORNAX_LIBMAD_ARITHMETIC}")
  endif()

  # The tarball's mad.h was generated for another machine (FPM_INTEL): the
  # header callers include names this build's arithmetic instead.
  file(READ ${source}/mad.h mad_h)
  string(FIND "${mad_h}" "# define FPM_INTEL\n" fpm_at)
  if(fpm_at LESS 0)
    message(FATAL_ERROR "unexpected mad.h in libmad's tarball")
  endif()
  set(defines "")
  foreach(d ${arithmetic})
    string(APPEND defines "# define ${d}\n")
  endforeach()
  string(REPLACE "# define FPM_INTEL\n" "${defines}" mad_h "${mad_h}")
  file(CONFIGURE OUTPUT ${work}/include/mad.h CONTENT "${mad_h}" @ONLY)

  add_library(${target} ${kind}
    ${source}/bit.c ${source}/fixed.c ${source}/frame.c ${source}/huffman.c ${source}/layer12.c
    ${source}/layer3.c ${source}/stream.c ${source}/synth.c ${source}/timer.c ${source}/version.c)
  target_compile_definitions(${target} PRIVATE HAVE_CONFIG_H ${arithmetic} NDEBUG)
  # The multiply-accumulate form includes platform/multiply_accumulate.h,
  # libmad's sources and mad.h's readers alike.
  target_include_directories(${target} PRIVATE ${VORNAX_LIBMAD_ROOT} ${source})
  target_include_directories(${target} PUBLIC ${VORNAX_LIBMAD_ROOT}/../src)
  target_include_directories(${target} INTERFACE ${work}/include)
  # -fno-strict-aliasing as libmad's own build uses; the stringop warning is
  # a known false alarm in its IMDCT.
  target_compile_options(${target} PRIVATE -O2 -fno-strict-aliasing -Wall -Wno-stringop-overflow -Wno-unused-but-set-variable)
  set(VORNAX_LIBMAD_INCLUDE ${work}/include PARENT_SCOPE)
endfunction()
