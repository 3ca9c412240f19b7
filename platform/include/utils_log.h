/*
 * Logging interface of the platform's utility library (libutils.so.0).
 *
 * libeis calls these four functions as ordinary undefined symbols, resolved
 * when it is loaded: on the camera the platform's own library provides them,
 * on a host the small stand-in in this folder does, and a test program may
 * define them itself to receive every message.
 *
 * Every call passes the name of the emitting step first, then a printf-style
 * format and its arguments.
 */
#ifndef UTILS_LOG_H
#define UTILS_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define UTILS_LOG_FORMAT __attribute__((format(printf, 2, 3)))
#define UTILS_LOG_API __attribute__((visibility("default")))
#else
#define UTILS_LOG_FORMAT
#define UTILS_LOG_API
#endif

UTILS_LOG_API void log_error(const char *func, const char *fmt, ...) UTILS_LOG_FORMAT;
UTILS_LOG_API void log_info(const char *func, const char *fmt, ...) UTILS_LOG_FORMAT;
UTILS_LOG_API void log_debug(const char *func, const char *fmt, ...) UTILS_LOG_FORMAT;
UTILS_LOG_API void log_trace(const char *func, const char *fmt, ...) UTILS_LOG_FORMAT;

#ifdef __cplusplus
}
#endif

#endif /* UTILS_LOG_H */
