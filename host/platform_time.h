// Local wall-clock time, as the Windows call GetLocalTime gives it.
#pragma once

struct LocalTime {
    int year;
    int month;  // 1..12
    int day;
    int hour;
    int minute;
    int second;
    int milliseconds;
};

LocalTime get_local_time();
