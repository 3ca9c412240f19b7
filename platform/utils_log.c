/*
 * Host stand-in for the platform's logging library.
 *
 * One line per message on standard error: "[level] step: text".  The levels
 * shown are chosen by the environment variable EIS_LOG_LEVEL (error, info,
 * debug or trace; default info); a message of a level above the chosen one is
 * dropped.  A message whose text does not end in a line feed gets one, so
 * every message stays on its own line.
 */
#include "utils_log.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { LEVEL_ERROR = 0, LEVEL_INFO = 1, LEVEL_DEBUG = 2, LEVEL_TRACE = 3 };

static const char *const level_names[] = {"error", "info", "debug", "trace"};

static int configured_level = -1;
static pthread_once_t level_once = PTHREAD_ONCE_INIT;
static pthread_mutex_t output_lock = PTHREAD_MUTEX_INITIALIZER;

static void read_level(void) {
    const char *env = getenv("EIS_LOG_LEVEL");
    configured_level = LEVEL_INFO;
    if (env == NULL) return;
    for (int i = LEVEL_ERROR; i <= LEVEL_TRACE; ++i) {
        if (strcmp(env, level_names[i]) == 0) configured_level = i;
    }
}

static void emit(int level, const char *func, const char *fmt, va_list ap) {
    pthread_once(&level_once, read_level);
    if (level > configured_level) return;

    char text[1024];
    vsnprintf(text, sizeof text, fmt, ap);
    size_t len = strlen(text);
    const char *newline = (len > 0 && text[len - 1] == '\n') ? "" : "\n";

    /* One write per message, so lines of several threads never interleave. */
    pthread_mutex_lock(&output_lock);
    fprintf(stderr, "[%s] %s: %s%s", level_names[level], func ? func : "?", text, newline);
    pthread_mutex_unlock(&output_lock);
}

#define DEFINE_LOG_FUNCTION(name, level)                \
    void name(const char *func, const char *fmt, ...) { \
        va_list ap;                                     \
        va_start(ap, fmt);                              \
        emit(level, func, fmt, ap);                     \
        va_end(ap);                                     \
    }

DEFINE_LOG_FUNCTION(log_error, LEVEL_ERROR)
DEFINE_LOG_FUNCTION(log_info, LEVEL_INFO)
DEFINE_LOG_FUNCTION(log_debug, LEVEL_DEBUG)
DEFINE_LOG_FUNCTION(log_trace, LEVEL_TRACE)
