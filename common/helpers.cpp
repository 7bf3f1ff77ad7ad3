// Small helpers shared by the three programs.
#include <cstdio>
#include <cstring>

#include "common/address.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "platform/sys.h"

char hex_digit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

void hex_format(unsigned value, char* buffer, int width) {
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = hex_digit(static_cast<int>(value & 0xF));
        value >>= 4;
    }
    buffer[width] = '\0';
}

long hex_parse(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return -1;
    long value = 0;
    for (char c : digits) {
        c = ascii_upper(c);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void capitalise_words(char* text) {
    for (char* p = text; *p; ++p) {
        bool starts_word = (p == text) || p[-1] == ' ';
        *p = starts_word ? ascii_upper(*p) : ascii_lower(*p);
    }
}

void file_flush_all() {
    // exit() closes every stream; what matters before it is that buffered
    // data (the log above all) reaches the files.
    fflush(nullptr);
}

void wait_seconds(unsigned seconds) {
    // Whole seconds as the time of day gives them: a wait of 2 lasts between
    // two and three seconds. Sleeps between readings instead of spinning.
    time_t start = sys_time();
    while (sys_time() <= start + static_cast<time_t>(seconds)) sys_sleep(50);
}
