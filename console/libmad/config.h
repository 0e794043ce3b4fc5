/* libmad's configuration for the console image: written by this project in
   place of the output of libmad's configure script, which cannot run for a
   freestanding target. The fixed-point variant (FPM_64BIT) and NDEBUG come
   from the compiler's command line. */

/* The console's int and long are 32 bits (-mlong32). */
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8

/* CHAR_BIT comes from <limits.h>; <assert.h> is left out, so with NDEBUG
   libmad's own assert expands to nothing and nothing aborts. */
#define HAVE_LIMITS_H 1

#define PACKAGE "libmad"
#define VERSION "0.15.1b"
