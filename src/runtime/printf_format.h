#pragma once
// VORELIX_PRINTF_FORMAT(format_index, first_arg_index): checks a printf-like function's format
// against the C library that formats it. mingw-w64 builds format with its C99 printf
// (__USE_MINGW_ANSI_STDIO), which g++ calls gnu_printf there; plain "printf" would mean the
// older Microsoft runtime and refuse %zu.

#if defined(__MINGW32__) && !defined(__clang__)
#define VORELIX_PRINTF_FORMAT(format_index, first_arg_index) \
    __attribute__((format(gnu_printf, format_index, first_arg_index)))
#else
#define VORELIX_PRINTF_FORMAT(format_index, first_arg_index) \
    __attribute__((format(printf, format_index, first_arg_index)))
#endif
