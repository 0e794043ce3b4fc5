/* libmad's configuration, written by this project in place of the output of
   libmad's configure script, which cannot run for a freestanding target; the
   same file serves every build (console, host, 32-bit MIPS). The fixed-point
   variant and NDEBUG come from the compiler's command line. */

/* The console's int and long are 32 bits (-mlong32); a 64-bit host's long is
   64. libmad's types depend only on int being at least 32 bits. */
#define SIZEOF_INT __SIZEOF_INT__
#define SIZEOF_LONG __SIZEOF_LONG__
#define SIZEOF_LONG_LONG __SIZEOF_LONG_LONG__

/* CHAR_BIT comes from <limits.h>; <assert.h> is left out, so with NDEBUG
   libmad's own assert expands to nothing and nothing aborts. */
#define HAVE_LIMITS_H 1

#define PACKAGE "libmad"
#define VERSION "0.15.1b"
