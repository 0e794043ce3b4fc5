# Cross build for a 32-bit little-endian MIPS CPU, the console's kind: Debian's
# mipsel-linux-gnu compiler, with every built program run under qemu's
# user-mode emulator (tests, and GoogleTest's test discovery at build time).
#
#   scripts/install.sh cross     installs the compiler, qemu and the libraries
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-toolchain.cmake
#
# libmad is built from its source (libmad/libmad.cmake). The other mipsel
# libraries (libpng, zlib, GoogleTest) are looked for in the sysroot the
# installer unpacks them into, then in Debian's multiarch
# paths (/usr/lib/mipsel-linux-gnu), where an `apt-get install ...:mipsel`
# puts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(VORNAX_MIPSEL_TRIPLET mipsel-linux-gnu)
if(NOT DEFINED VORNAX_MIPSEL_SYSROOT)
  if(DEFINED ENV{VORNAX_MIPSEL_SYSROOT})
    set(VORNAX_MIPSEL_SYSROOT "$ENV{VORNAX_MIPSEL_SYSROOT}")
  else()
    set(VORNAX_MIPSEL_SYSROOT /opt/vornax-mipsel)
  endif()
endif()
set(VORNAX_MIPSEL_SYSROOT "${VORNAX_MIPSEL_SYSROOT}" CACHE PATH "mipsel libraries unpacked by scripts/install.sh cross")
# try_compile projects get the toolchain file again, with the cache variable.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORNAX_MIPSEL_SYSROOT)

set(CMAKE_C_COMPILER ${VORNAX_MIPSEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORNAX_MIPSEL_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORNAX_MIPSEL_TRIPLET})

# Libraries, headers and packages come from the target's trees only; programs
# (pkg-config, qemu) from the host.
set(CMAKE_FIND_ROOT_PATH "${VORNAX_MIPSEL_SYSROOT}" /usr/${VORNAX_MIPSEL_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the mipsel .pc files only; paths in the sysroot's files
# (prefix=/usr) are moved into the sysroot.
set(_vornax_pc_dirs
  "${VORNAX_MIPSEL_SYSROOT}/usr/lib/${VORNAX_MIPSEL_TRIPLET}/pkgconfig"
  "${VORNAX_MIPSEL_SYSROOT}/usr/share/pkgconfig")
if(EXISTS "${VORNAX_MIPSEL_SYSROOT}/usr/lib/${VORNAX_MIPSEL_TRIPLET}/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VORNAX_MIPSEL_SYSROOT}")
else()
  set(_vornax_pc_dirs /usr/lib/${VORNAX_MIPSEL_TRIPLET}/pkgconfig /usr/share/pkgconfig)
  unset(ENV{PKG_CONFIG_SYSROOT_DIR})
endif()
string(REPLACE ";" ":" _vornax_pc_path "${_vornax_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_vornax_pc_path}")
unset(ENV{PKG_CONFIG_PATH})

# The sysroot's shared libraries (libpng needs libz) are found by the linker
# through -rpath-link, and by the emulated loader through LD_LIBRARY_PATH.
set(_vornax_lib_dirs
  "${VORNAX_MIPSEL_SYSROOT}/usr/lib/${VORNAX_MIPSEL_TRIPLET}"
  "${VORNAX_MIPSEL_SYSROOT}/lib/${VORNAX_MIPSEL_TRIPLET}")
string(REPLACE ";" ":" _vornax_lib_path "${_vornax_lib_dirs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_vornax_lib_path}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_vornax_lib_path}")

find_program(VORNAX_QEMU_MIPSEL qemu-mipsel REQUIRED)
# -L: the emulated loader finds ld.so.1, libc and libstdc++ of the cross
# toolchain under /usr/mipsel-linux-gnu.
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${VORNAX_QEMU_MIPSEL};-L;/usr/${VORNAX_MIPSEL_TRIPLET};-E;LD_LIBRARY_PATH=${_vornax_lib_path}")
