/* zig-aarch64-windows-stdio.c - which C library serves the launchers of the
   ARM64 build. They are compiled against msvcrt's stdio (MinGW's own scanf and
   strtoull are not linked), but whatever takes a va_list goes to MinGW's own
   printf: msvcrt's reads a va_list as the Windows ARM64 convention makes it,
   and Wine for ARM64 Linux, which the tests run on, reads it as AAPCS64 does
   and faults, so the program the tests run would not be the one shipped. The
   MinGW builds bind these names with the linker (--defsym). */
#include <stdarg.h>
#include <stddef.h>

typedef struct _iobuf FILE;
int __mingw_vsnprintf(char *buffer, size_t size, const char *format, va_list args);
int __mingw_vfprintf(FILE *stream, const char *format, va_list args);
unsigned long long __cdecl _strtoui64(const char *text, char **end, int base);

/* snprintf and vsnprintf of msvcrt's headers come here. */
int __ms_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    return __mingw_vsnprintf(buffer, size, format, args);
}

int vfprintf(FILE *stream, const char *format, va_list args)
{
    return __mingw_vfprintf(stream, format, args);
}

/* msvcrt's _strtoui64 reads a number as C99's strtoull does. */
unsigned long long strtoull(const char *text, char **end, int base)
{
    return _strtoui64(text, end, base);
}
