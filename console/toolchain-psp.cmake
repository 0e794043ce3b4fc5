# Cross toolchain for the console image: Debian's mipsel GCC with the
# console's calling convention (EABI, eight argument registers, 32-bit
# longs), the CPU's MIPS II instruction set without the MIPS32 additions it
# encodes differently, soft float, and no runtime of the host's.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(VORNAX_CROSS_PREFIX mipsel-linux-gnu- CACHE STRING "Prefix of the cross tools")
set(CMAKE_C_COMPILER ${VORNAX_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${VORNAX_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${VORNAX_CROSS_PREFIX}gcc)
set(CMAKE_LINKER ${VORNAX_CROSS_PREFIX}ld CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${VORNAX_CROSS_PREFIX}objdump CACHE FILEPATH "")
set(CMAKE_READELF ${VORNAX_CROSS_PREFIX}readelf CACHE FILEPATH "")

# -mdivide-breaks: a division by zero is caught by `break`; the trap
# instructions GCC uses by default are not understood by the CPU's emulators.
#
# -mtune: chosen by counting the instructions the player runs on the
# console's instruction set (the bench's console-CPU counter, 128 kbit/s
# stereo, M instructions per audio second): GCC's default for MIPS II 22.1,
# r4000 21.9, r5000 21.3, r4650 21.2, r8000 22.2, 74kc 23.9, r10000 23.5;
# r4650 also reads the fewest multiply results right after the multiply.
# Scheduling only: the samples are bit-identical whatever the tuning.
set(VORNAX_CONSOLE_TUNE r4650 CACHE STRING "GCC -mtune for the console's CPU")
set(VORNAX_CONSOLE_ABI_FLAGS
    "-mabi=eabi -march=mips2 -mtune=${VORNAX_CONSOLE_TUNE} -msoft-float -mdivide-breaks -mgp32 -mlong32 -mno-abicalls -fno-pic -G0 -mno-gpopt")
set(VORNAX_CONSOLE_FREESTANDING_FLAGS "-ffreestanding -fno-asynchronous-unwind-tables -nostdlib")

set(CMAKE_C_FLAGS_INIT "${VORNAX_CONSOLE_ABI_FLAGS} ${VORNAX_CONSOLE_FREESTANDING_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT
    "${VORNAX_CONSOLE_ABI_FLAGS} ${VORNAX_CONSOLE_FREESTANDING_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${VORNAX_CONSOLE_ABI_FLAGS}")

# Nothing of the host is linked; the compiler checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
