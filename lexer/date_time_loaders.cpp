// Loaders of the time! and date! literals. Each token is parsed completely
// before anything is made, so a check-only pass and a loading pass agree.
#include "lexer/date_time_loaders.hpp"

#include <cstdlib>
#include <cstring>

#include "datatypes/date.hpp"
#include "datatypes/float_text.hpp"
#include "datatypes/time.hpp"
#include "lexer/loaders.hpp"

namespace qel::lexer::loaders {

namespace {

// A read position p and an end e over one token's bytes. peek answers -1 at the end, so a
// comparison with any character fails there, and take moves past a character only when it matches.
struct Cursor {
    const uint8_t* p;
    const uint8_t* e;
    bool at_end() const { return p >= e; }
    int peek() const { return p < e ? *p : -1; }
    bool take(int c) {
        if (peek() != c) return false;
        p++;
        return true;
    }
};

inline bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A run of 1 to max decimal digits (apostrophes allowed between them when
// quotes is set), stopping after max; count gets the digits read.
bool number(Cursor& c, int max, int64_t& v, int& count, bool quotes = false) {
    // The digits are read greedily. With quotes set, an apostrophe is skipped only between two
    // digits: "1'000" gives 1000 with count 4, while "1''0" stops at the first apostrophe. The
    // callers allow at most 9 digits, so v cannot overflow.
    v = 0;
    count = 0;
    while (!c.at_end()) {
        const int b = c.peek();
        if (is_digit(b)) {
            // Reading stops at max and leaves the extra digit in place, and the caller's next
            // check rejects it. For example, "123:45" with max 2 reads 12, and then take(':')
            // fails on the '3'.
            if (count == max) break;
            count++;
            v = v * 10 + (b - '0');
            c.p++;
        } else if (quotes && b == '\'' && count > 0 && c.p + 1 < c.e && is_digit(c.p[1])) {
            c.p++;
        } else {
            break;
        }
    }
    return count > 0;
}

// Seconds with an optional fraction (. or ,) from c: digits of the whole
// part (1 to max), then the fraction.
bool seconds(Cursor& c, int max, double& out) {
    // The digits are copied into buf, with '.' written in place of a '.' or ',' separator, so
    // float_text::parse sees one form: "07,5" becomes "07.5", which gives 7.5. max limits only the
    // whole part. The fraction is limited only by the 63-character buffer.
    char buf[64];
    size_t k = 0;
    int n = 0;
    while (!c.at_end() && is_digit(c.peek())) {
        if (++n > max || k >= sizeof buf - 1) return false;
        buf[k++] = static_cast<char>(*c.p++);
    }
    if (n == 0) return false;
    if (c.peek() == '.' || c.peek() == ',') {
        c.p++;
        buf[k++] = '.';
        int f = 0;
        while (!c.at_end() && is_digit(c.peek())) {
            if (k >= sizeof buf - 1) return false;
            buf[k++] = static_cast<char>(*c.p++);
            f++;
        }
        // A separator with no digit after it, as in "5.", is rejected.
        if (f == 0) return false;
    }
    size_t unparsed = 0;
    out = float_text::parse(buf, buf + k, 0, &unparsed);
    // The text counts only when parse consumed every byte of buf.
    return unparsed == 0;
}

// The names are lowercase because month_name compares them against letters folded with | 0x20.
constexpr const char* MONTH_NAMES[12] = {"january", "february", "march",     "april",   "may",      "june",
                                         "july",    "august",   "september", "october", "november", "december"};

// A month name of 3 to 9 letters: a prefix of the full name, any case.
int32_t month_name(Cursor& c) {
    // The whole run of letters is read before matching. The first name in table order that the run
    // is a prefix of wins: "SEP" gives 9, and "mar" gives 3 rather than may. No two names share
    // their first three letters, so at most one can match.
    const uint8_t* a = c.p;
    while (!c.at_end() && is_letter(c.peek())) c.p++;
    const size_t n = static_cast<size_t>(c.p - a);
    if (n < 3 || n > 9) return 0;
    for (int32_t m = 0; m < 12; m++) {
        const char* name = MONTH_NAMES[m];
        if (std::strlen(name) < n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; i++) same = (a[i] | 0x20) == name[i];
        if (same) return m + 1;
    }
    return 0;
}

// Years of one or two digits are windowed: 0 to 49 become 2000 to 2049, and 50 to 99 become 1950
// to 1999. For example, "24" gives 2024 and "7" gives 2007. A year of three or more digits stays
// as written, so "024" gives 24.
int64_t full_year(int64_t y, int digits) {
    if (digits <= 2) return y > 49 ? 1900 + y : 2000 + y;
    return y;
}

// Filled in by parse_date or parse_year_day. A nonzero week or yearday selects that form, and
// load_date then ignores month and day. zone_hours carries the sign, but zone_negative also keeps
// it, so a zone such as "-00:30" keeps its sign.
struct DateText {
    int64_t year = 0;
    int32_t month = 1, day = 1;
    int32_t week = 0, weekday = 0, yearday = 0;  // the ISO week and day-of-year forms
    bool with_time = false;
    double time = 0;
    int32_t zone_hours = 0, zone_minutes = 0;
    bool zone_negative = false;
};

// h[h]:m[m][:s[s][.f]] then Z or a zone +hh[[:]mm]: hours and minutes take
// one or two digits each.
bool time_part(Cursor& c, DateText& d) {
    // For example, "10:30:15.5+05:30" gives time 37815.5, zone_hours 5 and zone_minutes 30.
    int64_t h, m;
    int n;
    if (!number(c, 2, h, n) || !c.take(':') || !number(c, 2, m, n)) return false;
    if (h > 23 || m > 59) return false;
    double s = 0;
    if (c.take(':') && !seconds(c, 2, s)) return false;
    // Written as !(s < 60) so that 60 and above are rejected, and so is a NaN.
    if (!(s < 60)) return false;
    d.with_time = true;
    d.time = static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + s;
    if (c.take('Z')) return true;
    const int sign = c.peek();
    // Text left after the time here is rejected by the caller's end check.
    if (sign != '+' && sign != '-') return true;
    c.p++;
    int64_t zh, zm = 0;
    if (!number(c, 2, zh, n) || zh > 15) return false;
    c.take(':');
    // Zone minutes are read only when text remains, and then they must be exactly two digits.
    // "+0530" and "+05:30" give 5:30, "+5" gives 5:00, and "+05:3" fails.
    if (!c.at_end() && (!number(c, 2, zm, n) || n != 2 || zm > 59)) return false;
    d.zone_negative = sign == '-';
    d.zone_hours = static_cast<int32_t>(d.zone_negative ? -zh : zh);
    d.zone_minutes = static_cast<int32_t>(zm);
    return true;
}

bool parse_date(const uint8_t* start, const uint8_t* end, DateText& d) {
    Cursor c{start, end};
    int64_t a;
    int an;
    // The first field (up to 6 digits) is either the year or the day. Which one is decided only
    // after the third field is read.
    if (!number(c, 6, a, an)) return false;
    const int sep = c.peek();
    if (sep != '-' && sep != '/') return false;
    c.p++;

    // The ISO week form, such as "2024-W05-3", is taken only after '-'. Its weekday defaults to 1.
    if (sep == '-' && (c.peek() == 'W' || c.peek() == 'w')) {
        // yyyy-Www[-d]
        c.p++;
        int64_t w, wd = 1;
        int n;
        if (!number(c, 2, w, n) || w < 1 || w > 53) return false;
        if (c.take('-') && (!number(c, 1, wd, n) || wd < 1 || wd > 7)) return false;
        d.year = full_year(a, an);
        d.week = static_cast<int32_t>(w);
        d.weekday = static_cast<int32_t>(wd);
    } else {
        int32_t month = 0;
        if (is_letter(c.peek())) {
            month = month_name(c);
            if (!month) return false;
        } else {
            int64_t b;
            int bn;
            if (!number(c, 2, b, bn)) return false;
            month = static_cast<int32_t>(b);
        }
        if (!c.take(sep)) return false;
        // A '-' right after the second '/' marks the year as negative and forces the day-first
        // reading.
        const bool negative_year = sep == '/' && c.take('-');
        int64_t third;
        int tn;
        if (!number(c, 6, third, tn)) return false;
        int64_t year, day;
        int yn;
        // The year comes first only when the first field is over 99 and the third could be a day.
        // "2024-03-05" gives year 2024 and day 5. "05-03-2024" gives day 5 and year 2024.
        // "05-03-24" gives day 5 and year 2024 through full_year.
        if (!negative_year && a > 99 && third <= 31) {
            year = a;
            yn = an;
            day = third;
        } else {
            year = third;
            yn = tn;
            day = a;
        }
        year = full_year(year, yn);
        if (negative_year) year = -year;
        d.year = year;
        d.month = month;
        if (day < 1 || day > 31) return false;
        d.day = static_cast<int32_t>(day);
    }
    if (c.take('/') || c.take('T')) {
        if (!time_part(c, d)) return false;
    }
    if (!c.at_end()) return false;
    // The year range and a numeric month are only checked here, after the whole token has parsed.
    // The day is checked against its month's length only in the non-week forms, which leave day at
    // 1 when a week is set.
    if (d.year < -9999 || d.year > 9999 || d.month < 1 || d.month > 12) return false;
    if (!d.week && d.day > date::days_in_month(d.year, d.month)) return false;
    // Week 53 only in a year that has one (28 December always lies in the
    // last week of its year).
    if (d.week == 53 && date::isoweek_of(date::pack(static_cast<int32_t>(d.year), 12, 28)) != 53) return false;
    return true;
}

// yyyy-ddd: the day of the year, exactly three digits.
bool parse_year_day(const uint8_t* start, const uint8_t* end, DateText& d) {
    Cursor c{start, end};
    int64_t y, n;
    int yn, nn;
    // Requiring at least three year digits keeps a short date such as "24-100" out of this form. A
    // text like "2024-060" reaches here because parse_date reads month 06 and then fails to find
    // the second '-'.
    if (!number(c, 6, y, yn) || yn < 3 || !c.take('-') || !number(c, 3, n, nn) || nn != 3) return false;
    if (c.take('/') || c.take('T')) {
        if (!time_part(c, d)) return false;
    }
    if (!c.at_end() || y > 9999 || n < 1 || n > (date::leap_year(y) ? 366 : 365)) return false;
    d.year = y;
    d.yearday = static_cast<int32_t>(n);
    return true;
}

}  // namespace

bool time_of(const uint8_t* start, const uint8_t* end, double& out) {
    Cursor c{start, end};
    bool negative = false;
    // A leading sign applies to the whole time: "-1:30" gives -5400.
    if (c.peek() == '+' || c.peek() == '-') negative = *c.p++ == '-';
    int64_t h, m;
    int n;
    if (!number(c, 9, h, n, true) || !c.take(':')) return false;
    double s = 0;
    // The second field's start is saved so that, when that field turns out to have a fraction,
    // seconds can read it again as a float.
    const uint8_t* second_field = c.p;
    if (!number(c, 9, m, n)) return false;
    if (c.peek() == '.' || c.peek() == ',') {
        // minutes:seconds.fraction
        c.p = second_field;
        if (!seconds(c, 9, s)) return false;
        // A fraction in the second field makes the two fields minutes:seconds: "4:30.5" gives 4*60
        // + 30.5 = 270.5. Minutes and seconds are not limited to 59 here, so "1:75" gives 8100.
        m = h;
        h = 0;
    } else if (c.take(':')) {
        if (!seconds(c, 9, s)) return false;
    }
    if (!c.at_end()) return false;
    const double t = static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + s;
    out = negative ? -t : t;
    return true;
}

void load_time(State& s, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    double t;
    // The text is parsed whether or not load is set, so a check-only pass and a loading pass
    // reject the same tokens.
    if (!time_of(start, end, t)) error_invalid(s, TYPE_TIME, start);
    if (load) {
        Cell c{0, 0, 0, 0};
        push_value(s, *time_type::make_at(t, &c));
    }
}

void load_date(State& s, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    DateText d;
    if (!parse_date(start, end, d)) {
        // d is reset because a failed parse_date may already have filled some fields.
        d = DateText{};
        if (!parse_year_day(start, end, d)) error_invalid(s, TYPE_DATE, start);
    }
    if (!load) return;
    Cell c{0, 0, 0, 0};
    const int32_t year = static_cast<int32_t>(d.year);
    // The week and year-day forms are first made at 1 January of their year and then moved to
    // their day by set_week and set_weekday, or by set_year_day.
    date::make_at_from_fields(&c, year, d.week || d.yearday ? 1 : d.month, d.week || d.yearday ? 1 : d.day,
                              d.time, d.zone_hours, d.zone_minutes, d.zone_negative, d.with_time);
    if (d.week) date_packed(c) = date::set_weekday(date::set_week(date_packed(c), d.week), d.weekday);
    else if (d.yearday) date_packed(c) = date::set_year_day(date_packed(c), d.yearday);
    push_value(s, c);
}

}  // namespace qel::lexer::loaders
