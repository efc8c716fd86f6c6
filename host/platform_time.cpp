/*
 * Gives the local wall-clock time as a LocalTime, from GetLocalTime on Windows and from
 * gettimeofday with localtime_r elsewhere.
 */
#include "platform_time.h"

#ifdef _WIN32
#include <windows.h>

LocalTime get_local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                     now.wMilliseconds};
}

#else
#include <sys/time.h>
#include <time.h>

LocalTime get_local_time() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0: 126 and 0 become 2026 and 1.
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000)};
}
#endif
